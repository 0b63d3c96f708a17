#include "tools/common/TRowWriter.h"

std::string TRowWriter::Escape(const std::string& value) const {
    std::string out;
    if (Format == TFormat::Csv) {
        if (value.find_first_of(",\"\r\n") == std::string::npos)
            return value;
        out = "\"";
        for (char c : value)
            out += c == '"' ? std::string("\"\"") : std::string(1, c);
        return out + "\"";
    }
    for (char c : value) {
        switch (c) {
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            out += c;
        }
    }
    return out;
}

void TRowWriter::Write(const std::vector<std::string>& values, const std::vector<bool>& nulls) {
    std::string line;
    const char separator = Format == TFormat::Csv ? ',' : '\t';
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            line += separator;
        if (i >= nulls.size() || !nulls[i])
            line += Escape(values[i]);
    }
    line += '\n';
    std::fputs(line.c_str(), Out);
}
