/*
 * Builds one text line per row and passes it to WriteOutput, which raises EOutputError if the
 * stream does not take it. Escape rewrites each value byte by byte, and Write joins the escaped
 * values with the format's separator, putting the null marker where nulls flags a column.
 */
#include "tools/common/TRowWriter.h"

#include "tools/common/StandardOutput.h"

#include <cstdio>

namespace {

bool IsControl(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
}

std::string Hex(char c) {
    char text[8];
    std::snprintf(text, sizeof text, "\\x%02X", static_cast<unsigned char>(c));
    return text;
}

// Whether the UTF-8 text has a C1 control character (U+0080 to U+009F, the
// bytes C2 80 to C2 9F) at `i`.
bool IsC1Control(const std::string& text, std::size_t i) {
    // The i + 1 bound keeps a lone 0xC2 at a value's end from being read past; that byte is then
    // copied as is.
    return i + 1 < text.size() && static_cast<unsigned char>(text[i]) == 0xC2 &&
           static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
           static_cast<unsigned char>(text[i + 1]) <= 0x9F;
}

} // namespace

std::string TRowWriter::Escape(const std::string& value) const {
    const bool csv = Format == TFormat::Csv;
    std::string out;
    // An empty CSV value is quoted as "" so that it differs from a null, which Write leaves empty.
    bool quote = csv && value.empty();
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (IsC1Control(value, i)) {
            // As the code point's number, like the other control characters.
            out += Hex(value[++i]);
            continue;
        }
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
        case '"':
            out += csv ? "\"\"" : "\"";
            quote = csv;
            break;
        case ',':
            out += c;
            quote = csv;
            break;
        default:
            out += IsControl(c) ? Hex(c) : std::string(1, c);
        }
    }
    return quote ? "\"" + out + "\"" : out;
}

void TRowWriter::Write(const std::vector<std::string>& values, const std::vector<bool>& nulls) {
    std::string line;
    const char separator = Format == TFormat::Csv ? ',' : '\t';
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            line += separator;
        // nulls may be shorter than values or empty; columns past its end count as not null.
        if (i < nulls.size() && nulls[i])
            line += Format == TFormat::Csv ? "" : "\\N";
        else
            line += Escape(values[i]);
    }
    line += '\n';
    WriteOutput(Out, line);
}
