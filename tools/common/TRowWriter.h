#pragma once

#include <cstdio>
#include <string>
#include <vector>

// Writes rows of text values as CSV (RFC 4180: quoted where a value holds a
// comma, a quote or a line break) or tab-separated (tabs, line breaks and
// backslashes escaped as \t, \n, \r and \\). Values are UTF-8; a null is
// written as an empty value.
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
