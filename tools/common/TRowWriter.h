#pragma once

#include <cstdio>
#include <string>
#include <vector>

// Writes rows of text values as CSV (RFC 4180: quoted where a value holds a
// comma, a quote or a line break) or tab-separated (tabs, line breaks and
// backslashes escaped as \t, \n, \r and \\). Values are UTF-8. A null is
// told apart from an empty value: in CSV a null is written as nothing and an
// empty value as "", tab-separated a null is written as \N. Other control
// characters (a NUL byte among them) are written as \xHH in both formats, so
// a row always stays on one line and no byte of a value can end it early;
// a backslash is written \\ in both, so that such an escape and the same
// text in a value stay apart.
class TRowWriter {
public:
    enum class TFormat { Tabs, Csv };

    TRowWriter(std::FILE* out, TFormat format) : Out(out), Format(format) {}

    void Write(const std::vector<std::string>& values, const std::vector<bool>& nulls = {});
    // One value as Write writes it.
    std::string Escape(const std::string& value) const;

private:
    std::string EscapeCsv(const std::string& value) const;
    std::string EscapeTabs(const std::string& value) const;

    std::FILE* Out;
    TFormat Format;
};
