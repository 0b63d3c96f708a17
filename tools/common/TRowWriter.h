#pragma once

#include <cstdio>
#include <string>
#include <vector>

// Writes rows of text values, one row on each line, as CSV (quoted where a
// value holds a comma or a quote, a quote doubled) or tab-separated. Values
// are UTF-8. Both forms escape a value's bytes alike, so that a row always
// stays on one line and no byte of a value can end it or a field early: a
// tab, a line feed and a carriage return are written as \t, \n and \r,
// other control characters (a NUL byte among them, and U+0080 to U+009F as
// their number) as \xHH, and a backslash as \\, so that such an escape and
// the same text in a value stay apart. A null is told apart from an empty
// value: tab-separated a null is written as \N, in CSV as nothing and an
// empty value as "".
//
// A row that the output does not take raises EOutputError.
class TRowWriter {
public:
    enum class TFormat { Tabs, Csv };

    TRowWriter(std::FILE* out, TFormat format) : Out(out), Format(format) {}

    void Write(const std::vector<std::string>& values, const std::vector<bool>& nulls = {});
    // One value as Write writes it.
    std::string Escape(const std::string& value) const;

private:
    std::FILE* Out;
    TFormat Format;
};
