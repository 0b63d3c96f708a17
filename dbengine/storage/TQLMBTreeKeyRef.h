#pragma once

#include "dbengine/base/TQLMCollation.h"
#include "dbengine/base/TQLMMemoryBlock.h"
#include "dbengine/storage/TQLMBTreeKeyColumn.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

class TQLMBaseFieldManager;
class TQLMIndexDef;
class TQLMKeyRanks;
class TQLMKeyTexts;

// The key an index stores for a record, and how two keys compare.
//
// A key is one part per index column, in index column order: a null flag
// byte (1 = NULL) followed by the column's full value bytes as they stand in
// the memory record buffer. Parts compare by the engine's value comparison
// (texts by its fixed collation, optionally ignoring case; a NULL below
// every value; two NULLs equal), negated for descending columns; the first
// unequal part decides. Equal keys are not ordered further. The part of a
// MEMO or WIDEMEMO column holds the value's place, its slot marked stored;
// where the table gives its texts (TQLMKeyTexts), such parts compare as
// those texts. Texts are compared where they stand, without copies.
//
// Comparisons look only at the first CompareColumnCount parts: searches by a
// shorter key lower it for one operation (see TCompareColumns) and restore
// it, so one key reference serves one operation at a time.
class TQLMBTreeKeyRef {
public:
    // Sets CompareColumnCount to `count` (0 or more than the columns: all)
    // for the life of the object.
    class TCompareColumns {
    public:
        TCompareColumns(TQLMBTreeKeyRef& keyRef, int32_t count);
        ~TCompareColumns() { keyRef_.CompareColumnCount = saved_; }
        TCompareColumns(const TCompareColumns&) = delete;
        TCompareColumns& operator=(const TCompareColumns&) = delete;

    private:
        TQLMBTreeKeyRef& keyRef_;
        int32_t saved_;
    };

    // One key column per index column, from the table field of that name:
    // 20043 when no field has the name, 20044 without a field manager.
    // `texts`, when given, orders the MEMO and WIDEMEMO columns.
    void Build(const TQLMIndexDef& indexDef, const TQLMBaseFieldManager* fieldManager,
               TQLMKeyTexts* texts = nullptr);

    // A key buffer of KeySize bytes from the engine's memory manager.
    TQLMMemoryBlock AllocKey() const { return TQLMMemoryBlock(KeySize, true); }
    // The key of a record buffer. The value bytes of a NULL part are zeroed.
    void KeyFromRecord(const void* recordBuffer, uint8_t* key) const;
    // Whether two record buffers make the same key bytes (nulls in the same
    // parts, the same value bytes in the others), without making the keys.
    bool SameKeyBytes(const void* recordA, const void* recordB) const;
    // Whether `key` holds the very bytes KeyFromRecord makes of the record
    // buffer, compared in place without making the key.
    bool KeyBytesOfRecord(const void* recordBuffer, const uint8_t* key) const;
    // -1, 0 or 1 over the first CompareColumnCount parts.
    // Where ranks are given (a build from sorted keys), two keys of the
    // sort compared over all parts compare by their ranks.
    int CompareKeys(const uint8_t* a, const uint8_t* b) const {
        // Most keys lead with a whole number of four bytes: searches compare
        // that part here, without a call, while neither is NULL.
        if (leadingInt32_ && CompareColumnCount > 0 && a[0] == 0 && b[0] == 0) {
            int32_t x;
            int32_t y;
            std::memcpy(&x, a + 1, sizeof x);
            std::memcpy(&y, b + 1, sizeof y);
            if (x != y)
                return x < y ? -1 : 1;
            return CompareColumnCount > 1 ? CompareFrom(1, a, b) : 0;
        }
        return CompareFrom(0, a, b);
    }

    // Whether the first column is a text, whose first characters fold into a
    // prefix (TQLMCollation::SortPrefix) that orders keys as CompareKeys does
    // where two prefixes differ.
    bool HasSortPrefix() const noexcept { return textLead_; }
    // That prefix for a key: all zero for a NULL, every bit reversed for a
    // descending column.
    // With `textSize`, the size of the text the prefix was made of (0 for
    // a NULL).
    TQLMCollation::TSortPrefix SortPrefix(const uint8_t* key, size_t* textSize = nullptr) const;
    // Whether the first column is a whole number, whose value makes a
    // prefix (IntegerPrefix) that orders keys as CompareKeys does where two
    // prefixes differ.
    bool HasIntegerPrefix() const noexcept { return integerLead_; }
    // That prefix for a key: all zero for a NULL, every bit reversed for a
    // descending column.
    TQLMCollation::TSortPrefix IntegerPrefix(const uint8_t* key) const noexcept;

    // Whether a column is ordered by texts found through its places
    // (TQLMKeyTexts): comparing such keys may read texts.
    bool ComparesTextsByPlace() const noexcept { return byPlace_; }
    TQLMKeyTexts* Texts() const noexcept { return texts_; }
    // For one build: the ranks keys of its sort compare by (none: their
    // values). They must outlive their use.
    void UseRanks(const TQLMKeyRanks* ranks) noexcept { ranks_ = ranks; }

    // Keys that carry their texts: behind a key, for each column ordered by
    // texts (in key order), the text's length (4 bytes) and bytes, none for
    // a NULL. Such keys compare over all their parts by the texts they
    // carry, without the table's texts or ranks.
    int CompareCarrying(const uint8_t* a, const uint8_t* textsA, const uint8_t* b,
                        const uint8_t* textsB) const {
        return CompareFrom(0, ColumnCount(), a, b, TCarried{textsA, textsB});
    }
    // SortPrefix of a key that carries its texts.
    TQLMCollation::TSortPrefix SortPrefixCarrying(const uint8_t* key, const uint8_t* texts) const;
    // Whether a key whose first column, a text (HasSortPrefix), is not null
    // and holds `value` (the bytes of its field in a record, or the text of
    // one ordered by texts) has a SortPrefix above `bound`: told from the
    // value's first characters, as far as they decide, without making the
    // prefix.
    bool LeadValueAbove(std::string_view value, const TQLMCollation::TSortPrefix& bound) const;
    // The texts a key carries appended to `into`, read once each from the
    // table's texts (Texts).
    void AppendCarriedTexts(const uint8_t* key, std::string& into) const;
    // That of one column of the key.
    void AppendCarriedText(const uint8_t* key, const TQLMBTreeKeyColumn& column,
                           std::string& into) const;
    // The carried text of the n-th column ordered by texts (0 first).
    static std::string_view CarriedText(const uint8_t* texts, int32_t n) noexcept;

    int32_t ColumnCount() const noexcept { return static_cast<int32_t>(Columns.size()); }
    // A column of a type whose values have no order (BLOB, BYTES): two keys
    // that both hold a value there do not compare (30047).
    bool HasUnorderedColumn() const noexcept { return unorderedColumn_; }

    int32_t KeySize = 0;
    int16_t LeafPayloadSize = 6; // a record ID
    int32_t CompareColumnCount = 0;
    std::vector<TQLMBTreeKeyColumn> Columns;

private:
    // The texts two keys carry (none: the table's).
    struct TCarried {
        const uint8_t* A = nullptr;
        const uint8_t* B = nullptr;
    };
    int CompareFrom(int32_t first, const uint8_t* a, const uint8_t* b) const {
        return CompareFrom(first, CompareColumnCount, a, b, TCarried{});
    }
    // The parts from `first` up to `count`.
    int CompareFrom(int32_t first, int32_t count, const uint8_t* a, const uint8_t* b,
                    const TCarried& carried) const;
    // Two values of a text column: from their places through the table's
    // texts, or as carried.
    int CompareTexts(const TQLMBTreeKeyColumn& column, const uint8_t* a, const uint8_t* b,
                     const TCarried& carried) const;
    TQLMCollation::TSortPrefix PrefixOfLead(const uint8_t* key, std::string_view text,
                                            size_t* textSize) const;
    // The part of a value of the first column that its key holds.
    std::string_view LeadPart(std::string_view value) const;

    // The first column is an ascending whole number stored in four bytes.
    bool leadingInt32_ = false;
    // The first column is a text (CHAR, STRING, their wide kinds, or a MEMO
    // or WIDEMEMO ordered by its texts).
    bool textLead_ = false;
    // The first column is a whole number (of the types CompareKeys compares
    // in place).
    bool integerLead_ = false;
    bool unorderedColumn_ = false;
    bool byPlace_ = false;
    TQLMKeyTexts* texts_ = nullptr;
    const TQLMKeyRanks* ranks_ = nullptr;
};
