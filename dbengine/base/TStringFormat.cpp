/*
 * Keeps a process-wide map from format ID to format object, built with the formats compiled in
 * here on first use and extended by AddTextEncodings. EncodeText and DecodeText trim the input
 * length, look the format up, let its AcceptsInput refuse the input with an EStringFormat, and
 * only then call EncodeTo or DecodeFrom. WrapLines, RemoveLineBreaks and ShortFormatClassName are
 * standalone text helpers.
 */
#include "dbengine/base/TStringFormat.h"

#include "dbengine/base/TStringFormat_HEX.h"
#include "dbengine/base/TStringFormat_HEXL.h"
#include "dbengine/base/TStringFormat_MIME64.h"
#include "dbengine/base/TStringFormat_UU.h"
#include "dbengine/base/TStringFormat_XX.h"

#include <cstring>
#include <map>
#include <mutex>

namespace {

struct FormatRegistry {
    std::mutex lock;
    // Holds raw pointers and owns none of them, so a registered format must outlive every lookup.
    std::map<int, const TStringFormat*> formats;

    FormatRegistry() {
        // Function-local statics live for the whole program, so the pointers stored below never
        // dangle.
        static const TStringFormat copy;
        static const TStringFormat_HEX hex;
        static const TStringFormat_HEXL hexl;
        static const TStringFormat_MIME64 mime64;
        static const TStringFormat_UU uu;
        static const TStringFormat_XX xx;
        const TStringFormat* builtIn[] = {&copy, &hex, &hexl, &mime64, &uu, &xx};
        for (const TStringFormat* f : builtIn)
            formats[f->GetFormatID()] = f;
    }
};

FormatRegistry& Registry() {
    // Built on first use, so lookups work even from other static initialisers.
    static FormatRegistry registry;
    return registry;
}

std::size_t EffectiveLength(const std::string& s, std::int64_t length) {
    if (length < 0)
        return std::strlen(s.c_str());
    // A length past the end is cut to the string's size.
    return std::min<std::size_t>(std::size_t(length), s.size());
}

const TStringFormat& RequireFormat(int formatId) {
    const TStringFormat* format = FindTextFormat(formatId);
    if (!format)
        throw EStringFormat("String Format \"" + std::to_string(formatId) + "\" not exists.");
    return *format;
}

} // namespace

std::string TStringFormat::DecodeFrom(const char* text, std::size_t length) const {
    return std::string(text, length);
}

std::string TStringFormat::EncodeTo(const char* bytes, std::size_t length) const {
    return std::string(bytes, length);
}

bool TStringFormat::AcceptsInput(const char*, std::size_t, bool) const {
    return true;
}

void AddTextEncodings(const std::vector<const TStringFormat*>& formats) {
    auto& registry = Registry();
    std::lock_guard guard(registry.lock);
    for (const TStringFormat* f : formats)
        if (f)
            registry.formats[f->GetFormatID()] = f;
}

const TStringFormat* FindTextFormat(int id) {
    if (id == -1)
        id = DefaultTextFormat;
    auto& registry = Registry();
    // The lock covers only the lookup; the pointer it returns is used after the lock is released.
    std::lock_guard guard(registry.lock);
    auto it = registry.formats.find(id);
    return it == registry.formats.end() ? nullptr : it->second;
}

std::string EncodeText(const std::string& bytes, std::int64_t length, int formatId) {
    std::size_t n = EffectiveLength(bytes, length);
    // Returns before the lookup, so empty input or format 0 never throws, even for an unknown ID.
    if (n == 0 || formatId == 0)
        return {};
    const TStringFormat& format = RequireFormat(formatId);
    if (!format.AcceptsInput(bytes.data(), n, false))
        throw EStringFormat("Input can not be convert to " + format.GetFormatName() + " Format.");
    return format.EncodeTo(bytes.data(), n);
}

std::string DecodeText(const std::string& text, std::int64_t length, int formatId) {
    std::size_t n = EffectiveLength(text, length);
    if (n == 0 || formatId == 0)
        return {};
    const TStringFormat& format = RequireFormat(formatId);
    if (!format.AcceptsInput(text.data(), n, true))
        throw EStringFormat("Input is not an valid " + format.GetFormatName() + " Format.");
    return format.DecodeFrom(text.data(), n);
}

std::string WrapLines(const std::string& text, int width) {
    // Text no longer than the width comes back unchanged.
    if (width <= 0 || std::size_t(width) >= text.size())
        return text;
    std::string out;
    for (std::size_t i = 0; i < text.size(); i += std::size_t(width)) {
        out.append(text, i, std::size_t(width));
        // No break follows the last piece: "abcdefghij" with width 4 gives "abcd", "efgh" and "ij"
        // joined by CR LF.
        if (i + std::size_t(width) < text.size())
            out += "\r\n";
    }
    return out;
}

std::string RemoveLineBreaks(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c != '\r' && c != '\n')
            out += c;
    return out;
}

std::string ShortFormatClassName(const TStringFormat& format) {
    std::string name = format.ClassName();
    auto pos = name.find('_');
    // "TStringFormat_HEX" gives "HEX"; a name without "_" comes back whole.
    return pos == std::string::npos ? name : name.substr(pos + 1);
}
