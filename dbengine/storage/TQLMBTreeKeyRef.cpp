/*
 * Lays out and compares the fixed-size keys of a B-tree index. Build turns an index definition
 * into one part per column, each a null flag byte followed by the field's full value bytes, and
 * KeyFromRecord fills those parts from a record buffer. CompareFrom orders two keys part by part,
 * with direct paths for whole numbers and texts and the generic value comparison for the rest.
 * Memo columns ordered by their texts read them through the key texts object, or from a carried
 * block that AppendCarriedTexts builds. The prefix methods map the lead column to a fixed-size
 * prefix that orders as the keys do, with descending columns inverted.
 */
#include "dbengine/storage/TQLMBTreeKeyRef.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMConversion.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/QLMRecordBuffer.h"
#include "dbengine/base/TQLMCollation.h"
#include "dbengine/base/TQLMIndexDef.h"
#include "dbengine/storage/QLMBlobSlot.h"
#include "dbengine/storage/QLMBytes.h"
#include "dbengine/storage/TQLMBaseFieldManager.h"
#include "dbengine/storage/TQLMKeyRanks.h"
#include "dbengine/storage/TQLMKeyTexts.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <type_traits>

namespace {

bool IsWideText(const TQLMBTreeKeyColumn& column) {
    return column.DataType == bftWideChar || column.DataType == bftWideString ||
           column.DataType == bftWideMemo;
}

bool IsTextPart(const TQLMBTreeKeyColumn& column) {
    return column.ByText || column.DataType == bftChar || column.DataType == bftString ||
           column.DataType == bftWideChar || column.DataType == bftWideString;
}

// A text part's characters as the value comparison reads them: up to the
// first zero character within `bytes`.
std::string_view TextOf(std::string_view bytes, bool wide) {
    // Narrow text ends at the first zero byte, or runs the whole part when there is none: find
    // gives npos and the min keeps the size.
    if (!wide)
        return bytes.substr(0, std::min(bytes.size(), bytes.find('\0')));
    // Wide text counts two-byte units until one is all zero, and a trailing odd byte is never
    // read. Example: bytes 41 00 42 00 00 00 give two units, four bytes.
    size_t units = 0;
    while (2 * units + 1 < bytes.size() && (bytes[2 * units] | bytes[2 * units + 1]) != 0)
        ++units;
    return bytes.substr(0, 2 * units);
}

int CompareTextBytes(std::string_view a, std::string_view b, bool wide, bool ignoreCase) {
    if (!wide)
        return TQLMCollation::Compare(a, b, ignoreCase);
    // The wide comparison takes counts of two-byte units, hence the halved sizes.
    return TQLMCollation::CompareWideBytes(reinterpret_cast<const uint8_t*>(a.data()), a.size() / 2,
                                           reinterpret_cast<const uint8_t*>(b.data()), b.size() / 2,
                                           ignoreCase);
}

// `use` called with the stored type of a whole-number column (as a
// std::type_identity) where its part holds a whole value of it; `other`
// for a column of another type or size.
template <class Use, class Result>
Result WithStoredInteger(const TQLMBTreeKeyColumn& column, Use&& use, Result other) {
    // The value size excludes the flag byte; a part narrower than its type's width goes to
    // `other`, so no load reads past the part.
    const int32_t size = column.PartSize - 1;
    const auto as = [&](auto type) {
        return size >= static_cast<int32_t>(sizeof(typename decltype(type)::type)) ? use(type)
                                                                                   : other;
    };
    switch (column.DataType) {
    case bftSignedInt8:
        return as(std::type_identity<int8_t>{});
    case bftSignedInt16:
        return as(std::type_identity<int16_t>{});
    case bftSignedInt32:
    // Dates and times are loaded and ordered as signed 32-bit numbers.
    case bftDate:
    case bftTime:
        return as(std::type_identity<int32_t>{});
    case bftSignedInt64:
        return as(std::type_identity<int64_t>{});
    case bftUnsignedInt8:
        return as(std::type_identity<uint8_t>{});
    case bftUnsignedInt16:
        return as(std::type_identity<uint16_t>{});
    case bftUnsignedInt32:
        return as(std::type_identity<uint32_t>{});
    default:
        return other;
    }
}

TQLMCollation::TSortPrefix PrefixOf(std::string_view text, bool wide) {
    return wide ? TQLMCollation::SortPrefixWide(reinterpret_cast<const uint8_t*>(text.data()),
                                                text.size() / 2)
                : TQLMCollation::SortPrefix(text);
}

} // namespace

TQLMBTreeKeyRef::TCompareColumns::TCompareColumns(TQLMBTreeKeyRef& keyRef, int32_t count)
    : keyRef_(keyRef), saved_(keyRef.CompareColumnCount) {
    int32_t all = keyRef.ColumnCount();
    keyRef.CompareColumnCount = count <= 0 || count > all ? all : count;
}

void TQLMBTreeKeyRef::Build(const TQLMIndexDef& indexDef, const TQLMBaseFieldManager* fieldManager,
                            TQLMKeyTexts* texts) {
    if (!fieldManager)
        throw EQLMException(20044, "Pointer is nil");
    const TQLMFieldDefs& fields = fieldManager->FieldDefs();
    std::vector<TQLMBTreeKeyColumn> columns(static_cast<size_t>(indexDef.GetColumnCount()));
    int32_t keyOffset = 0;
    for (int32_t i = 0; i < indexDef.GetColumnCount(); ++i) {
        const TQLMIndexColumn& indexColumn = indexDef.GetColumn(i);
        int32_t fieldNo = fields.IndexOfName(indexColumn.FieldName);
        if (fieldNo < 0)
            throw EQLMException::CreateFmt(20043, "Cannot find index field '%s'",
                                           {indexColumn.FieldName});
        const TQLMFieldDef& field = *fields.GetFieldDef(fieldNo);
        TQLMBTreeKeyColumn& column = columns[i];
        // Parts follow one another in the index's column order, each its field's full size plus
        // one flag byte. Example: an int32 column then a 20-byte string give offsets 0 and 5 and a
        // key size of 26.
        column.KeyOffset = keyOffset;
        column.BufferOffset = field.BufferOffset;
        column.FieldNo = fieldNo;
        column.PartSize = field.FullSize + 1;
        column.DataType = field.DataType;
        column.Descending = indexColumn.Descending;
        column.CaseInsensitive = indexColumn.CaseInsensitive;
        // Memo columns are ordered by their texts only when a texts object is given; otherwise
        // they compare by their stored bytes.
        column.ByText =
            texts != nullptr && (field.DataType == bftMemo || field.DataType == bftWideMemo);
        column.BlobSlot = IsBLOBBaseFieldType(field.DataType) && column.PartSize - 1 == 8;
        keyOffset += column.PartSize;
    }
    // Text numbers follow column order among the ByText columns, the order AppendCarriedTexts
    // writes them in, so CarriedText finds a column's text by its TextNo.
    int32_t textNo = 0;
    for (TQLMBTreeKeyColumn& column : columns)
        column.TextNo = column.ByText ? textNo++ : -1;
    Columns = std::move(columns);
    texts_ = texts;
    unorderedColumn_ = std::any_of(Columns.begin(), Columns.end(), [](const auto& column) {
        return column.DataType == bftBlob || column.DataType == bftBytes ||
               column.DataType == bftVarBytes;
    });
    leadingInt32_ = false;
    if (!Columns.empty()) {
        const TQLMBTreeKeyColumn& lead = Columns[0];
        const bool int32Type =
            lead.DataType == bftSignedInt32 || lead.DataType == bftDate || lead.DataType == bftTime;
        // Needs an ascending signed 32-bit, date or time lead whose part holds all four bytes.
        leadingInt32_ = int32Type && lead.PartSize - 1 >= 4 && !lead.Descending;
    }
    textLead_ = !Columns.empty() && IsTextPart(Columns[0]);
    integerLead_ = !Columns.empty() && WithStoredInteger(
                                           Columns[0], [](auto) { return true; }, false);
    byPlace_ = std::any_of(Columns.begin(), Columns.end(),
                           [](const auto& column) { return column.ByText; });
    // A rebuilt layout drops any rank comparison and compares all columns again.
    ranks_ = nullptr;
    KeySize = keyOffset;
    CompareColumnCount = ColumnCount();
}

namespace {

// A table that keeps its BLOB values in memory stores a new one by marking
// its slot stored, its address unchanged: the key of the value is made as
// it stands once stored, so that the row's key is the same before and after
// the write that stores it (an update makes its keys before that write).
void StoredSlotMarker(const TQLMBTreeKeyColumn& column, uint8_t* value) {
    if (column.BlobSlot && BlobSlotHoldsValue(value))
        PutLE<uint16_t>(value + QLMBlobMarkerOffset, QLMBlobStoredMarker);
}

// The value bytes of a column as its key part holds them.
const uint8_t* KeyValueBytes(const TQLMBTreeKeyColumn& column, const uint8_t* record,
                             uint8_t (&slot)[8]) {
    const uint8_t* value = record + column.BufferOffset;
    if (!column.BlobSlot || !BlobSlotHoldsValue(value))
        return value;
    // The slot is marked on a local copy, so the record is left untouched while the bytes compared
    // are those KeyFromRecord puts in a key.
    std::memcpy(slot, value, sizeof slot);
    StoredSlotMarker(column, slot);
    return slot;
}

} // namespace

void TQLMBTreeKeyRef::KeyFromRecord(const void* recordBuffer, uint8_t* key) const {
    const auto* record = static_cast<const uint8_t*>(recordBuffer);
    for (const TQLMBTreeKeyColumn& column : Columns) {
        uint8_t* part = key + column.KeyOffset;
        const auto valueSize = static_cast<size_t>(column.PartSize - 1);
        // A NULL part is flag 1 with zeroed value bytes, so two NULLs give identical key bytes
        // whatever the record held there; a value is flag 0 with its raw bytes.
        if (IsNullBitSet(record, column.FieldNo)) {
            part[0] = 1;
            std::memset(part + 1, 0, valueSize);
        } else {
            part[0] = 0;
            std::memcpy(part + 1, record + column.BufferOffset, valueSize);
            StoredSlotMarker(column, part + 1);
        }
    }
}

bool TQLMBTreeKeyRef::SameKeyBytes(const void* recordA, const void* recordB) const {
    const auto* a = static_cast<const uint8_t*>(recordA);
    const auto* b = static_cast<const uint8_t*>(recordB);
    for (const TQLMBTreeKeyColumn& column : Columns) {
        const bool null = IsNullBitSet(a, column.FieldNo);
        // A NULL against a value differs; two NULLs match without their value bytes being read.
        if (null != IsNullBitSet(b, column.FieldNo))
            return false;
        if (null)
            continue;
        uint8_t slotA[8];
        uint8_t slotB[8];
        if (std::memcmp(KeyValueBytes(column, a, slotA), KeyValueBytes(column, b, slotB),
                        static_cast<size_t>(column.PartSize - 1)) != 0)
            return false;
    }
    return true;
}

namespace {

// A stored value of a fixed-size type, from bytes of any alignment.
template <class T>
T LoadStored(const uint8_t* bytes) {
    T value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

template <class T>
bool SameBytes(const uint8_t* a, const uint8_t* b) {
    return LoadStored<T>(a) == LoadStored<T>(b);
}

} // namespace

bool TQLMBTreeKeyRef::KeyBytesOfRecord(const void* recordBuffer, const uint8_t* key) const {
    const auto* record = static_cast<const uint8_t*>(recordBuffer);
    for (const TQLMBTreeKeyColumn& column : Columns) {
        const uint8_t* part = key + column.KeyOffset;
        const auto valueSize = static_cast<size_t>(column.PartSize - 1);
        // The key must be byte for byte what KeyFromRecord would build from this record, so a NULL
        // part needs flag 1 and only zero value bytes.
        if (IsNullBitSet(record, column.FieldNo)) {
            if (part[0] != 1 ||
                std::any_of(part + 1, part + 1 + valueSize, [](uint8_t b) { return b != 0; }))
                return false;
            continue;
        }
        if (part[0] != 0)
            return false;
        uint8_t slot[8];
        const uint8_t* value = KeyValueBytes(column, record, slot);
        // Whole numbers of four and eight bytes, the most common key parts,
        // without a call.
        if (valueSize == 4   ? !SameBytes<uint32_t>(part + 1, value)
            : valueSize == 8 ? !SameBytes<uint64_t>(part + 1, value)
                             : std::memcmp(part + 1, value, valueSize) != 0)
            return false;
    }
    return true;
}

namespace {

template <class T>
int CompareStored(const uint8_t* a, const uint8_t* b) {
    const T x = LoadStored<T>(a);
    const T y = LoadStored<T>(b);
    // Gives -1, 0 or 1 by comparing, not subtracting, so wide types cannot overflow.
    return x < y ? -1 : y < x ? 1 : 0;
}

// Two values of a whole-number column, straight from the stored bytes, as
// the value comparison orders them; -2 for a column of another type or
// size, which goes to the value comparison.
int CompareIntegerParts(const TQLMBTreeKeyColumn& column, const uint8_t* a, const uint8_t* b) {
    // -2 marks a part with no direct path, which CompareFrom hands to the generic comparison.
    return WithStoredInteger(
        column, [&](auto type) { return CompareStored<typename decltype(type)::type>(a, b); }, -2);
}

} // namespace

// Compares parts from index first up to, not including, index count; the sign of the result gives
// the order. The rank shortcut serves only whole-key comparisons without carried texts, and only
// when it answers something other than -2.
int TQLMBTreeKeyRef::CompareFrom(int32_t first, int32_t count, const uint8_t* a, const uint8_t* b,
                                 const TCarried& carried) const {
    // From a later part on, the parts before are equal already.
    if (ranks_ != nullptr && carried.A == nullptr && count == ColumnCount())
        if (const int ranked = ranks_->Compare(a, b); ranked != -2)
            return ranked;
    for (int32_t i = first; i < count; ++i) {
        const TQLMBTreeKeyColumn& column = Columns[i];
        const uint8_t* partA = a + column.KeyOffset;
        const uint8_t* partB = b + column.KeyOffset;
        int result = -2;
        // The direct paths run only where both parts are non-NULL; a NULL on either side, or a
        // part they return -2 for, goes to CompareValueBuffers with both null flags.
        if (partA[0] == 0 && partB[0] == 0)
            result = IsTextPart(column) ? CompareTexts(column, partA + 1, partB + 1, carried)
                                        : CompareIntegerParts(column, partA + 1, partB + 1);
        if (result == -2)
            result = CompareValueBuffers(partA + 1, partB + 1, column.DataType, column.DataType,
                                         partA[0] != 0, partB[0] != 0, -1, column.CaseInsensitive,
                                         column.PartSize - 1, column.PartSize - 1);
        // The first unequal part decides, its order reversed for a descending column.
        if (result != 0)
            return column.Descending ? -result : result;
    }
    return 0;
}

int TQLMBTreeKeyRef::CompareTexts(const TQLMBTreeKeyColumn& column, const uint8_t* a,
                                  const uint8_t* b, const TCarried& carried) const {
    const bool wide = IsWideText(column);
    std::string_view x;
    std::string_view y;
    // A plain text column hands over its whole part, which TextOf trims at the first zero
    // character.
    if (!column.ByText) {
        const auto size = static_cast<size_t>(column.PartSize - 1);
        x = {reinterpret_cast<const char*>(a), size};
        y = {reinterpret_cast<const char*>(b), size};
    } else if (carried.A != nullptr) {
        x = CarriedText(carried.A, column.TextNo);
        y = CarriedText(carried.B, column.TextNo);
    } else {
        texts_->KeyTextPair(column.FieldNo, a, b, x, y);
    }
    return CompareTextBytes(TextOf(x, wide), TextOf(y, wide), wide, column.CaseInsensitive);
}

std::string_view TQLMBTreeKeyRef::CarriedText(const uint8_t* texts, int32_t n) noexcept {
    // A carried block holds, per ByText column, a four-byte length then that many bytes; the loop
    // skips n entries. Example: n = 1 skips 4 bytes plus the first length. The block must hold at
    // least n + 1 entries.
    uint32_t size = 0;
    for (int32_t i = 0;; ++i) {
        std::memcpy(&size, texts, sizeof size);
        if (i == n)
            return {reinterpret_cast<const char*>(texts + sizeof size), size};
        texts += sizeof size + size;
    }
}

void TQLMBTreeKeyRef::AppendCarriedTexts(const uint8_t* key, std::string& into) const {
    for (const TQLMBTreeKeyColumn& column : Columns)
        if (column.ByText)
            AppendCarriedText(key, column, into);
}

void TQLMBTreeKeyRef::AppendCarriedText(const uint8_t* key, const TQLMBTreeKeyColumn& column,
                                        std::string& into) const {
    // A NULL part carries an empty text of length zero, so every later column's entry stays at its
    // TextNo.
    const std::string_view text =
        key[column.KeyOffset] != 0
            ? std::string_view()
            : texts_->KeyTextOnce(column.FieldNo, key + column.KeyOffset + 1);
    const auto size = static_cast<uint32_t>(text.size());
    into.append(reinterpret_cast<const char*>(&size), sizeof size);
    into.append(text);
}

TQLMCollation::TSortPrefix TQLMBTreeKeyRef::SortPrefix(const uint8_t* key, size_t* textSize) const {
    const TQLMBTreeKeyColumn& column = Columns[0];
    std::string_view text;
    // Only a non-NULL ByText lead needs its text fetched; any other lead's bytes are read from the
    // key by PrefixOfLead.
    if (key[column.KeyOffset] == 0 && column.ByText)
        text = texts_->KeyText(column.FieldNo, key + column.KeyOffset + 1);
    return PrefixOfLead(key, text, textSize);
}

TQLMCollation::TSortPrefix TQLMBTreeKeyRef::SortPrefixCarrying(const uint8_t* key,
                                                               const uint8_t* texts) const {
    const TQLMBTreeKeyColumn& column = Columns[0];
    // A lead ordered by texts is ByText column 0, so its carried text is the first entry.
    return PrefixOfLead(key, column.ByText ? CarriedText(texts, 0) : std::string_view(), nullptr);
}

// `text` is the lead's where it is ordered by texts.
TQLMCollation::TSortPrefix TQLMBTreeKeyRef::PrefixOfLead(const uint8_t* key, std::string_view text,
                                                         size_t* textSize) const {
    const TQLMBTreeKeyColumn& column = Columns[0];
    if (textSize != nullptr)
        *textSize = 0;
    // A NULL lead gives the default prefix, inverted when descending just as a value's is.
    if (key[column.KeyOffset] != 0) {
        TQLMCollation::TSortPrefix prefix;
        if (column.Descending)
            prefix = {~prefix.High, ~prefix.Low};
        return prefix;
    }
    const std::string_view bytes =
        column.ByText ? text
                      : std::string_view(reinterpret_cast<const char*>(key + column.KeyOffset + 1),
                                         static_cast<size_t>(column.PartSize - 1));
    // The size reported is taken before trimming: the whole part for a plain column.
    if (textSize != nullptr)
        *textSize = bytes.size();
    const bool wide = IsWideText(column);
    TQLMCollation::TSortPrefix prefix = PrefixOf(TextOf(bytes, wide), wide);
    if (column.Descending)
        prefix = {~prefix.High, ~prefix.Low};
    return prefix;
}

// A key holds as much of a field's bytes as its part.
std::string_view TQLMBTreeKeyRef::LeadPart(std::string_view value) const {
    const TQLMBTreeKeyColumn& column = Columns[0];
    return column.ByText ? value : value.substr(0, static_cast<size_t>(column.PartSize - 1));
}

// A descending column's prefix is the value's with every bit turned: above
// the bound where the value's is below the bound turned.
bool TQLMBTreeKeyRef::LeadValueAbove(std::string_view value,
                                     const TQLMCollation::TSortPrefix& bound) const {
    const TQLMBTreeKeyColumn& column = Columns[0];
    const bool wide = IsWideText(column);
    // A prefix holds sixteen bytes' worth of characters: no more is read.
    const std::string_view text = TextOf(LeadPart(value).substr(0, 16), wide);
    const TQLMCollation::TSortPrefix against =
        column.Descending ? TQLMCollation::TSortPrefix{~bound.High, ~bound.Low} : bound;
    const int order =
        wide ? TQLMCollation::CompareSortPrefixWide(reinterpret_cast<const uint8_t*>(text.data()),
                                                    text.size() / 2, against)
             : TQLMCollation::CompareSortPrefix(text, against);
    return column.Descending ? order < 0 : order > 0;
}

// A value goes above every NULL, its sign bit turned so that the numbers
// order as their prefixes do.
TQLMCollation::TSortPrefix TQLMBTreeKeyRef::IntegerPrefix(const uint8_t* key) const noexcept {
    const TQLMBTreeKeyColumn& column = Columns[0];
    TQLMCollation::TSortPrefix prefix;
    if (key[column.KeyOffset] == 0) {
        // A column without a stored whole number reads as 0.
        const int64_t value = WithStoredInteger(
            column,
            [&](auto type) {
                return static_cast<int64_t>(
                    LoadStored<typename decltype(type)::type>(key + column.KeyOffset + 1));
            },
            int64_t{0});
        // The sign flip maps signed order onto unsigned order: -1 becomes 0x7FFF…FF and 0 becomes
        // 0x8000…00, so -1 sorts first.
        prefix = {1, static_cast<uint64_t>(value) ^ (uint64_t{1} << 63)};
    }
    if (column.Descending)
        prefix = {~prefix.High, ~prefix.Low};
    return prefix;
}
