/*
 * Thin wrappers over the text formatter's EncodeText and DecodeText for the hexadecimal and Base64
 * forms, copying the decoded bytes into memory blocks, plus a byte measure for texts.
 */
#include "dbengine/base/QLMTextEncoding.h"

#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/TStringFormat.h"

#include <cstring>

namespace {

constexpr int kHexFormat = 16;
constexpr int kMIME64Format = 4196;

TQLMMemoryBlock ToBlock(const std::string& bytes) {
    TQLMMemoryBlock block(static_cast<int32_t>(bytes.size()));
    // Empty bytes give a zero-size block, with no copy into it.
    if (!bytes.empty())
        std::memcpy(block.Get(), bytes.data(), bytes.size());
    return block;
}

} // namespace

int32_t GetStringDataSize(std::string_view text, int advancedType) {
    auto length = static_cast<int32_t>(text.size());
    // "abc" gives 6 for a wide type and 3 otherwise.
    return IsWideAdvancedFieldType(advancedType) ? length * 2 : length;
}

std::string EncodeMIME64(const void* buffer, int32_t size) {
    // A zero or negative size returns empty text without calling the encoder.
    if (size <= 0)
        return {};
    return EncodeText(std::string(static_cast<const char*>(buffer), static_cast<size_t>(size)),
                      size, kMIME64Format);
}

TQLMMemoryBlock DecodeHexToBuffer(const std::string& text) {
    return ToBlock(DecodeText(text, static_cast<int64_t>(text.size()), kHexFormat));
}

TQLMMemoryBlock DecodeMIME64ToBuffer(const std::string& text) {
    return ToBlock(DecodeText(text, static_cast<int64_t>(text.size()), kMIME64Format));
}
