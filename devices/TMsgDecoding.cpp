/*
 * Implements the table-driven decoding shared by the receiver decoders. Bindings and handlers are
 * kept in vectors sorted by message index, and each message that gets either is entered once in
 * ActiveMessages. A caller first calls IdentifyMessage, which matches the line against the active
 * rows of the subclass's FormatTable and records the current format and index. DecodeMessage then
 * splits the line and checks the checksum. Deliver then runs BeforeStore, converts each bound
 * token straight into its destination, and passes the message's handler to DeliverMessage.
 */
#include "devices/TMsgDecoding.h"

#include "core/Diagnostics.h"
#include "devices/FieldText.h"
#include "platform/rtl/Format.h"

#include <algorithm>
#include <cstring>

namespace {

// The destination alternative (index into TFieldTarget) each type code needs, and
// the default alternative (index into TFieldDefault); text (code 2) goes into a
// char buffer but takes a std::string default.
constexpr std::size_t TargetOfType[] = {0, 1, 1, 2, 3, 4, 3, 5, 5, 4, 6, 7};
// Indexed by type code 0..11: mfText (2) needs TFieldTarget alternative 1 (char*) and takes
// TFieldDefault alternative 3 (std::string); mfByte (5) needs uint8_t* (4) and a uint8_t default
// (5).
constexpr std::size_t DefaultOfType[] = {1, 2, 3, 3, 4, 5, 4, 6, 6, 5, 7, 8};

void CheckBinding(const TFieldBinding& b) {
    // Every check raises EDecodingError when the binding is made, so StoreToken's std::get calls
    // meet only the checked alternative.
    if (b.TypeCode >= std::size(TargetOfType)) {
        throw EDecodingError(Format("Field binding with unknown type code %d", b.TypeCode));
    }
    const bool nullTarget = std::visit([](auto* p) { return p == nullptr; }, b.Destination);
    if (nullTarget || b.Destination.index() != TargetOfType[b.TypeCode]) {
        throw EDecodingError(Format("Field %d of message %d: the destination does not suit "
                                    "type code %d",
                                    b.FieldNumber, b.MessageIndex, b.TypeCode));
    }
    // Index 0 is std::monostate (no default), which suits every type code.
    if (b.Default.index() != 0 && b.Default.index() != DefaultOfType[b.TypeCode]) {
        throw EDecodingError(Format("Field %d of message %d: the default does not suit "
                                    "type code %d",
                                    b.FieldNumber, b.MessageIndex, b.TypeCode));
    }
}

// Stores the binding's default when it has one; false when it has none.
template <class T>
bool StoreDefault(const TFieldBinding& b, T* target) {
    // Without a default the destination keeps whatever it held before.
    if (const T* value = std::get_if<T>(&b.Default)) {
        *target = *value;
        return true;
    }
    return false;
}

// Writes at most width characters plus a NUL, so the destination must hold width + 1 characters.
void CopyText(char* target, const char* text, std::size_t width) {
    const std::size_t n = std::min(std::strlen(text), width);
    std::memcpy(target, text, n);
    target[n] = '\0';
}

void StoreText(const TFieldBinding& b, const char* token) {
    char* target = std::get<char*>(b.Destination);
    // An empty token with no string default leaves the buffer untouched.
    if (*token != '\0') {
        CopyText(target, token, b.Width);
    } else if (const auto* text = std::get_if<std::string>(&b.Default)) {
        CopyText(target, text->c_str(), std::min<std::size_t>(b.Width, 255));
    }
}

void StoreShortString(const TFieldBinding& b, const char* token) {
    std::string* target = std::get<std::string*>(b.Destination);
    // A width of 0 stands for 255 characters.
    const std::size_t capacity = b.Width == 0 ? 255 : b.Width;
    const auto* fallback = std::get_if<std::string>(&b.Default);
    const std::size_t length = std::strlen(token);
    // An empty token takes the default or the empty string; a token of 255 or more characters
    // takes the default, or leaves the target as it was when there is none. What was assigned is
    // then cut to capacity: width 4 turns "ABCDEF" into "ABCD".
    if (length == 0) {
        target->assign(fallback != nullptr ? *fallback : std::string());
    } else if (length < 255) {
        target->assign(token, length);
    } else if (fallback != nullptr) {
        target->assign(*fallback);
    } else {
        return;
    }
    if (target->size() > capacity) {
        target->resize(capacity);
    }
}

template <class T>
void StoreIntegral(const TFieldBinding& b, const char* token, bool hex, uint32_t limit) {
    T* target = std::get<T*>(b.Destination);
    bool ok = false;
    // Held as int64_t so that a hexadecimal value above INT32_MAX and a negative decimal value
    // both compare correctly with the limit.
    int64_t value = 0;
    if (*token != '\0') {
        if (hex) {
            uint32_t v = 0;
            ok = FieldText::ReadHex32(token, v);
            value = v;
        } else {
            int32_t v = 0;
            ok = FieldText::ReadInt32(token, v);
            value = v;
        }
        // A limit of 0 means no range check; with 255 the token "300" fails.
        if (ok && limit != 0 && (value < 0 || value > static_cast<int64_t>(limit))) {
            ok = false; // out of range
        }
    }
    // A failed read, an out-of-range value and an empty token all fall back to the default.
    if (ok) {
        *target = static_cast<T>(value);
    } else {
        StoreDefault(b, target);
    }
}

template <class T>
void StoreReal(const TFieldBinding& b, const char* token) {
    T* target = std::get<T*>(b.Destination);
    double value = 0;
    if (*token != '\0' && FieldText::ReadReal(token, value)) {
        *target = static_cast<T>(value);
    } else {
        StoreDefault(b, target);
    }
}

void StoreToken(const TFieldBinding& b, const char* token) {
    switch (b.TypeCode) {
    case mfBoolean: {
        bool* target = std::get<bool*>(b.Destination);
        int32_t value = 0;
        // Only the integer 1 gives true; "0" or "2" gives false, and a non-numeric token takes the
        // default.
        if (*token != '\0' && FieldText::ReadInt32(token, value)) {
            *target = value == 1;
        } else {
            StoreDefault(b, target);
        }
        break;
    }
    case mfChar:
        if (*token != '\0') {
            *std::get<char*>(b.Destination) = *token;
        } else {
            StoreDefault(b, std::get<char*>(b.Destination));
        }
        break;
    case mfText:
        StoreText(b, token);
        break;
    case mfShortString:
        StoreShortString(b, token);
        break;
    // Both integer codes are stored in the same way.
    case mfInteger:
    case mfInteger2:
        StoreIntegral<int32_t>(b, token, false, 0);
        break;
    case mfByte:
        StoreIntegral<uint8_t>(b, token, false, 255);
        break;
    case mfHex:
        StoreIntegral<uint32_t>(b, token, true, 0);
        break;
    case mfHex4:
        // A non-empty token whose length is not 4 is ignored altogether; not even the default is
        // stored.
        if (*token == '\0' || std::strlen(token) == 4) {
            StoreIntegral<uint32_t>(b, token, true, 0);
        }
        break;
    case mfHexByte:
        StoreIntegral<uint8_t>(b, token, true, 255);
        break;
    case mfDouble:
        StoreReal<double>(b, token);
        break;
    case mfSingle:
        StoreReal<float>(b, token);
        break;
    }
}

// Returned by FindHandler when a message has no handler; its empty Handler makes DeliverMessage
// call nothing.
const TMessageHandler NoHandler{};

} // namespace

TMsgDecoding::TMsgDecoding() = default;
TMsgDecoding::~TMsgDecoding() = default;

void TMsgDecoding::Activate(uint8_t messageIndex) {
    // A sorted insert that skips an index already present, so IsActive can use a binary search.
    auto at = std::lower_bound(ActiveMessages.begin(), ActiveMessages.end(), messageIndex);
    if (at == ActiveMessages.end() || *at != messageIndex) {
        ActiveMessages.insert(at, messageIndex);
    }
}

bool TMsgDecoding::IsActive(uint8_t messageIndex) const {
    return std::binary_search(ActiveMessages.begin(), ActiveMessages.end(), messageIndex);
}

void TMsgDecoding::BindField(const TFieldBinding& binding) {
    CheckBinding(binding);
    // upper_bound puts a binding after any earlier one for the same message and field, so both are
    // kept and stored in the order they were bound.
    auto at = std::upper_bound(Bindings.begin(), Bindings.end(), binding,
                               [](const TFieldBinding& a, const TFieldBinding& b) {
                                   return a.MessageIndex != b.MessageIndex
                                              ? a.MessageIndex < b.MessageIndex
                                              : a.FieldNumber < b.FieldNumber;
                               });
    Bindings.insert(at, binding);
    Activate(binding.MessageIndex);
}

void TMsgDecoding::BindField(uint8_t messageIndex, TFieldTarget destination, uint8_t typeCode,
                             uint8_t fieldNumber, uint8_t width, TFieldDefault fallback) {
    TFieldBinding b;
    b.MessageIndex = messageIndex;
    b.FieldNumber = fieldNumber;
    b.TypeCode = typeCode;
    b.Destination = destination;
    b.Default = std::move(fallback);
    b.Width = width;
    BindField(b);
}

void TMsgDecoding::AddHandler(uint8_t messageIndex, TNotifyEvent handler) {
    // Handlers for one message stay in the order added; FindHandler returns the first of them.
    auto at = std::upper_bound(
        Handlers.begin(), Handlers.end(), messageIndex,
        [](uint8_t index, const TMessageHandler& h) { return index < h.MessageIndex; });
    Handlers.insert(at, TMessageHandler{messageIndex, std::move(handler)});
    Activate(messageIndex);
}

int TMsgDecoding::CompareMessageId(const char* templ, const char* line) {
    // Only the template's length is compared, so "$G GGA" matches both "$GPGGA,..." and
    // "$GNGGA,..."; a blank still needs some character in the line.
    for (std::size_t i = 0; templ[i] != '\0'; ++i) {
        if (line[i] == '\0') {
            return -1; // the line is shorter than the template
        }
        if (templ[i] == ' ') {
            continue;
        }
        const auto t = static_cast<unsigned char>(templ[i]);
        const auto c = static_cast<unsigned char>(line[i]);
        if (t != c) {
            return t < c ? -1 : 1;
        }
    }
    return 0;
}

bool TMsgDecoding::IdentifyMessage(const char* line) {
    const std::span<const TMessageFormat> table = FormatTable();
    // Indices are tried in ascending order, so when two rows match, the lower index wins; indices
    // past the table and rows without an id are skipped.
    for (uint8_t index : ActiveMessages) {
        if (index >= table.size() || table[index].Id == nullptr) {
            continue;
        }
        if (CompareMessageId(table[index].Id, line) == 0) {
            CurrentFormat = table[index];
            SelectMessage(index);
            return true;
        }
    }
    return false;
}

bool TMsgDecoding::DecodeMessage(char* line) {
    // Null until a message has been identified.
    if (CurrentFormat.Id == nullptr) {
        return false;
    }
    Tokens.Reset();
    Tokens.SplitAll = true;
    Tokens.SetText(line);
    // A row without a checksum is split on the field separator alone and always delivered.
    if (CurrentFormat.ChecksumDelimiter == ' ') {
        Tokens.SetSeparators(std::string_view(&CurrentFormat.FieldSeparator, 1));
        Tokens.Tokenize();
        Deliver();
        return true;
    }
    const char separators[2] = {CurrentFormat.FieldSeparator, CurrentFormat.ChecksumDelimiter};
    Tokens.SetSeparators(std::string_view(separators, 2));
    Tokens.Tokenize();
    const int count = Tokens.PieceCount();
    // More than two pieces are needed, with the second from the end beginning with the delimiter;
    // the text behind the delimiter goes to the check.
    if (count > 2 && *Tokens.GetToken(count - 2) == CurrentFormat.ChecksumDelimiter) {
        const char* checksum = Tokens.GetToken(count - 2) + 1;
        if (CurrentFormat.ChecksumCheck == nullptr || CurrentFormat.ChecksumCheck(line, checksum)) {
            Deliver();
            return true;
        }
    }
    // Nothing is stored, so destinations keep the values of the last accepted line.
    ++BadChecksums;
    return false;
}

void TMsgDecoding::Deliver() {
    // StoreFields leaves the destinations of empty or missing fields unchanged, so anything to be
    // reset must be reset before it.
    BeforeStore();
    StoreFields();
    // A copy: the handler may bind further handlers while it runs.
    const TMessageHandler handler = FindHandler();
    DeliverMessage(handler);
}

void TMsgDecoding::StoreFields() {
    try {
        auto at = std::lower_bound(
            Bindings.begin(), Bindings.end(), CurrentMessage,
            [](const TFieldBinding& b, uint8_t index) { return b.MessageIndex < index; });
        // current counts the tokens consumed, starting before field 0; bindings come in ascending
        // field order, so each token is read once and bindings of one field share it.
        int current = -1;
        char* token = nullptr;
        for (; at != Bindings.end() && at->MessageIndex == CurrentMessage; ++at) {
            while (current < at->FieldNumber) {
                if (!Tokens.NextToken(token)) {
                    return; // the line ended: later fields keep their values
                }
                ++current;
            }
            StoreToken(*at, token);
        }
    } catch (const std::exception& e) {
        // The exception is only logged; fields stored so far stay, and Deliver still calls the
        // handler.
        DebugMessage(Format("Decoding Error: %s", e.what()));
    }
}

const TMessageHandler& TMsgDecoding::FindHandler() const {
    auto at = std::lower_bound(
        Handlers.begin(), Handlers.end(), CurrentMessage,
        [](const TMessageHandler& h, uint8_t index) { return h.MessageIndex < index; });
    return at != Handlers.end() && at->MessageIndex == CurrentMessage ? *at : NoHandler;
}

void TMsgDecoding::DeliverMessage(const TMessageHandler& handler) {
    if (handler.Handler) {
        handler.Handler(this);
    }
}

double TMsgDecoding::GpsWeekToDateTime(double week, double seconds) {
    // Whole weeks times 7 days plus the seconds as a fraction of a day, plus a fixed offset: week
    // 1 and 43200 s give 7.5 days past that offset.
    return week * 7 + 29226 + seconds / 86400;
}

double TMsgDecoding::GpsWeekToDateTimeRollover(double week, double seconds) {
    // The same as GpsWeekToDateTime, with 1024 weeks added.
    return (week + 1024) * 7 + 29226 + seconds / 86400;
}
