#pragma once

#include "platform/rtl/Exception.h"

#include <cstdint>
#include <string>
#include <vector>

class EStringFormat : public Exception {
public:
    using Exception::Exception;
};

// One text encoding of bytes. The base class copies bytes unchanged (ID 1).
// Format objects have no state; each class is registered once, by ID.
class TStringFormat {
public:
    virtual ~TStringFormat() = default;
    virtual std::string DecodeFrom(const char* text, std::size_t length) const;
    virtual std::string EncodeTo(const char* bytes, std::size_t length) const;
    virtual std::string GetFormatName() const { return "copy Input to Output"; }
    virtual int GetFormatID() const { return 1; }
    virtual bool AcceptsInput(const char* input, std::size_t length, bool decoding) const;
    virtual std::string ClassName() const { return "TStringFormat"; }
};

constexpr int DefaultTextFormat = 4196;

// Registers the formats, replacing a registered format with the same ID.
void AddTextEncodings(const std::vector<const TStringFormat*>& formats);
// The registered format with that ID (-1: the default), nullptr when absent.
const TStringFormat* FindTextFormat(int id);

// length < 0 means up to the first zero byte. Format 0 gives an empty text.
std::string EncodeText(const std::string& bytes, std::int64_t length, int formatId);
std::string DecodeText(const std::string& text, std::int64_t length, int formatId);

// Inserts CR LF after every width characters.
std::string WrapLines(const std::string& text, int width);
std::string RemoveLineBreaks(const std::string& text);
// The class name without everything up to the first "_".
std::string ShortFormatClassName(const TStringFormat& format);
