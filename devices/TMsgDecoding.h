#pragma once

#include "devices/TReceiverPosition.h"
#include "devices/TTokenList.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/TObject.h"

#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

// A field binding that cannot work (a destination that does not suit its
// type code): a programming error, raised when the binding is made.
class EDecodingError : public Exception {
public:
    using Exception::Exception;
};

// Verifies a line's checksum; `checksum` points at the checksum text inside the
// line, right behind its delimiter.
using TChecksumCheck = bool (*)(const char* line, const char* checksum);

// One row of a decoder's message table; the row number is the message index.
struct TMessageFormat {
    const char* Id = nullptr;     // compared with the start of a line; a blank matches anything
    int32_t MaxLength = 0;        // nominal line length; informative
    char ChecksumDelimiter = ' '; // blank: the message carries no checksum
    char FieldSeparator = ',';
    uint8_t Spare = 2;
    TChecksumCheck ChecksumCheck = nullptr; // nullptr: accepted without a check
};

// Type codes of a field binding: how a token is stored.
enum TMsgFieldType : uint8_t {
    mfBoolean = 0,     // bool: the integer 1 is true
    mfChar = 1,        // char: the first character
    mfText = 2,        // char[Width + 1]: at most Width characters and a NUL
    mfShortString = 3, // std::string of at most Width characters (0: 255)
    mfInteger = 4,     // int32_t, decimal
    mfByte = 5,        // uint8_t, decimal 0..255
    mfInteger2 = 6,    // int32_t, decimal (as 4)
    mfHex = 7,         // uint32_t, hexadecimal
    mfHex4 = 8,        // uint32_t, hexadecimal, only a token of exactly 4 characters
    mfHexByte = 9,     // uint8_t, hexadecimal 0..255
    mfDouble = 10,     // double, '.' or ',' as decimal point
    mfSingle = 11,     // float, as 10
};

// Where a field goes. The alternative must suit the binding's type code.
using TFieldTarget =
    std::variant<bool*, char*, std::string*, int32_t*, uint8_t*, uint32_t*, double*, float*>;
// A binding's default value for empty or unreadable tokens (monostate: none).
using TFieldDefault = std::variant<std::monostate, bool, char, std::string, int32_t, uint8_t,
                                   uint32_t, double, float>;

struct TFieldBinding {
    uint8_t MessageIndex = 0;
    uint8_t FieldNumber = 0; // 0 = the token holding the id
    uint8_t TypeCode = 0;
    TFieldTarget Destination{};
    TFieldDefault Default{};
    uint8_t Width = 0; // text types: the most characters stored
};

struct TMessageHandler {
    uint8_t MessageIndex = 0;
    TNotifyEvent Handler; // called with the decoder as Sender
};

// Decodes one family of comma-separated text messages. A subclass supplies the
// message table; the owning link binds fields to memory; the cockpit binds
// handlers to messages. Only messages with a binding or a handler are ever
// identified. Lines are split in place and fields converted straight into
// their destinations.
class TMsgDecoding : public TObject {
public:
    TMsgDecoding();
    ~TMsgDecoding() override;

    // Adds a binding (kept ordered by message and field) and activates its message.
    void BindField(const TFieldBinding& binding);
    void BindField(uint8_t messageIndex, TFieldTarget destination, uint8_t typeCode,
                   uint8_t fieldNumber, uint8_t width = 0, TFieldDefault fallback = {});
    void AddHandler(uint8_t messageIndex, TNotifyEvent handler);

    // True when an active message's id matches the start of the line; it
    // becomes the current message.
    virtual bool IdentifyMessage(const char* line);
    // Checks the checksum and stores the bound fields of the identified message,
    // then delivers it. False (nothing stored, no handler) when no message is
    // identified or the checksum is missing or wrong. Splits `line` in place.
    bool DecodeMessage(char* line);
    virtual void SelectMessage(uint8_t messageIndex) { CurrentMessage = messageIndex; }

    // -1, 0 or 1; -1 too when the line is shorter than the template.
    static int CompareMessageId(const char* templ, const char* line);

    static double GpsWeekToDateTime(double week, double seconds);
    static double GpsWeekToDateTimeRollover(double week, double seconds);

    const std::string& Name() const { return FName; }
    uint8_t CurrentMessageIndex() const { return CurrentMessage; }
    const TMessageFormat& CurrentMessageFormat() const { return CurrentFormat; }
    bool IsActive(uint8_t messageIndex) const;
    // Identified lines dropped because their checksum was missing or wrong.
    uint64_t BadChecksumCount() const { return BadChecksums; }

    TReceiverPosition* PositionDestination = nullptr;
    uint8_t* QualityDestination = nullptr;

protected:
    virtual std::span<const TMessageFormat> FormatTable() const = 0;
    // Finishes the record of the current message (times, derived values) and
    // calls the handler; the base only calls the handler.
    virtual void DeliverMessage(const TMessageHandler& handler);
    // Runs after the checksum passed and before the fields are stored; lets a
    // subclass clear what must not survive from an earlier message.
    virtual void BeforeStore() {}

    void SetName(std::string name) { FName = std::move(name); }

    uint8_t CurrentMessage = 0;
    TMessageFormat CurrentFormat{};

private:
    void Activate(uint8_t messageIndex);
    void StoreFields();
    const TMessageHandler& FindHandler() const;
    void Deliver();

    std::vector<TFieldBinding> Bindings;
    std::vector<TMessageHandler> Handlers;
    std::vector<uint8_t> ActiveMessages; // ascending, no duplicates
    std::string FName;
    TTokenList Tokens;
    uint64_t BadChecksums = 0;
};
