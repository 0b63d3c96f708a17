/*
 * Drives the base containers through their public calls: the growing integer array, the record ID
 * array with its sort, compare modes and search, the bit array with its stream form, the scan
 * condition array with index-condition extraction, and the random name maker. Bad indexes and bad
 * input are checked by the exact message MessageOf captures from the thrown exception. The shared
 * MemoryManager is read for allocation sizes and totals, so a test can also confirm that buffers
 * handed out during extraction are all freed again.
 */
#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMRandomName.h"
#include "dbengine/base/TQLMBitsArray.h"
#include "dbengine/base/TQLMIntegerArray.h"
#include "dbengine/base/TQLMMemoryManager.h"
#include "dbengine/base/TQLMMemoryStream.h"
#include "dbengine/base/TQLMRecordIDArray.h"
#include "dbengine/base/TQLMScanSearchConditionArray.h"
#include "tests/dbengine/base/support/QLMTestErrors.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

TEST(TQLMIntegerArray, GrowthSteps) {
    TQLMIntegerArray a(0, 4, 16);
    a.Append(1);
    // Capacity goes 0, 8, 24, 40 as the count reaches 1, 9 and 25: the first growth adds 8 and
    // later ones 16.
    EXPECT_EQ(a.Capacity(), 8);
    for (int i = 2; i <= 9; ++i)
        a.Append(i);
    EXPECT_EQ(a.Capacity(), 24);
    for (int i = 10; i <= 25; ++i)
        a.Append(i);
    EXPECT_EQ(a.Capacity(), 40);
    EXPECT_TRUE(a.Contains(25));
    EXPECT_FALSE(a.Contains(26));
    // Shrinking gives memory back only past the shrink step.
    a.SetCount(20);
    EXPECT_EQ(a.Capacity(), 20);
    // Going from 20 to 15 items leaves the capacity at 20; going to 0 releases it all.
    a.SetCount(15);
    EXPECT_EQ(a.Capacity(), 20);
    a.SetCount(0);
    EXPECT_EQ(a.Capacity(), 0);
    EXPECT_EQ(a.Count(), 0);
}

// 500 random IDs with page numbers -5 to 44 and item numbers 0 to 6 give many duplicates; Sort
// must match std::sort ordering by signed page number, then item number.
TEST(TQLMRecordIDArray, OrdersSearchesAndEdits) {
    TQLMRecordIDArray ids(0, 4, 64);
    EXPECT_TRUE(ids.Sorted);
    std::mt19937 random(7);
    std::vector<TQLMRecordID> expected;
    for (int i = 0; i < 500; ++i) {
        TQLMRecordID id{static_cast<int32_t>(random() % 50) - 5,
                        static_cast<uint16_t>(random() % 7)};
        ids.Append(id);
        expected.push_back(id);
    }
    ids.Sort();
    std::sort(expected.begin(), expected.end(), [](const TQLMRecordID& a, const TQLMRecordID& b) {
        return a.PageNo != b.PageNo ? a.PageNo < b.PageNo : a.PageItemNo < b.PageItemNo;
    });
    for (int i = 0; i < ids.Count(); ++i)
        ASSERT_EQ(ids[i], expected[i]);
    // With duplicates the index found may differ from 250, so the value at that index is checked,
    // not the position.
    int32_t at = ids.IndexOf(expected[250]);
    ASSERT_GE(at, 0);
    EXPECT_EQ(ids[at], expected[250]);
    EXPECT_EQ(ids.IndexOf({1000, 0}), -1);

    TQLMRecordIDArray whole;
    whole.CompareWholeID = true;
    // {5,1} ranks above {9,0}, so in whole-ID mode the item number weighs more than the page
    // number.
    EXPECT_GT(whole.Compare({5, 1}, {9, 0}), 0);
    EXPECT_LT(whole.Compare({5, 0}, {-1, 0}), 0); // the page number counts unsigned
    TQLMRecordIDArray pages;
    pages.ComparePageNoOnly = true;
    // Page-only mode ignores the item number, so differing items compare equal.
    EXPECT_EQ(pages.Compare({5, 1}, {5, 9}), 0);

    TQLMRecordIDArray edit;
    edit.Append({1, 0});
    edit.Append({3, 0});
    // Inserting at 9, past the count, still lands at the end; after deleting index 0 the pages are
    // 2, 3, 4.
    edit.Insert(1, {2, 0});
    edit.Insert(9, {4, 0});
    edit.Delete(0);
    ASSERT_EQ(edit.Count(), 3);
    EXPECT_EQ(edit[0].PageNo, 2);
    EXPECT_EQ(edit[2].PageNo, 4);
}

TEST(TQLMRecordIDArray, SearchesLinearlyUpToTenItems) {
    // Unsorted items with the flag still set: a binary search would miss the
    // first one, a linear search finds it.
    for (int count : {10, 11}) {
        // Items are appended in descending order, so the array is unsorted while its Sorted flag
        // stays set; the match at index 0 is found only for 10 items.
        TQLMRecordIDArray ids;
        for (int i = count; i > 0; --i)
            ids.Append({i, 0});
        EXPECT_EQ(ids.IndexOf({count, 0}) == 0, count == 10) << count;
    }
    // A hint is tried by the test the search would make: whole IDs in a
    // short array, page numbers alone when a page-only array is halved.
    for (int count : {5, 20}) {
        TQLMRecordIDArray pages;
        pages.ComparePageNoOnly = true;
        for (int i = 0; i < count; ++i)
            pages.Append({i, 0});
        for (int hint : {-1, 2, 3, count})
            EXPECT_EQ(pages.IndexOf({3, 4}, hint), pages.IndexOf({3, 4})) << count << " " << hint;
        EXPECT_EQ(pages.IndexOf({3, 0}, 3), 3);
    }
}

TEST(TQLMBitsArray, BitsCountsAndStreamForm) {
    TQLMBitsArray bits;
    bits.SetBitCount(10);
    // Ten bits round up to two bytes of storage.
    EXPECT_EQ(MemoryManager().GetMemSize(bits.Bits()), 2);
    bits.SetBit(3, true);
    // Setting a set bit again does not count it twice.
    bits.SetBit(3, true);
    EXPECT_EQ(bits.SetBitCountValue(), 1);
    EXPECT_EQ(MessageOf([&] { bits.GetBit(10); }),
              "Invalid bit no = 10, number of bits = 10 - Native error: 10394");
    // A negative bit number fails with the same message form as one past the end.
    EXPECT_EQ(MessageOf([&] { bits.SetBit(-1, true); }).substr(0, 16), "Invalid bit no =");
    bits.SetBit(3, false);
    bits.SetBit(0, true);
    bits.SetBit(9, true);

    TQLMMemoryStream s;
    bits.SaveToStream(s);
    // The stream form is the bit count and byte count as 4-byte little-endian integers, then the
    // bytes: bits 0 and 9 give 0x01 and 0x02.
    const uint8_t expected[] = {10, 0, 0, 0, 2, 0, 0, 0, 0x01, 0x02};
    ASSERT_EQ(s.GetSize(), 10);
    EXPECT_EQ(std::memcmp(s.Memory(), expected, 10), 0);
    s.SetPosition(0);
    TQLMBitsArray loaded;
    loaded.LoadFromStream(s);
    EXPECT_TRUE(loaded.GetBit(9));
    EXPECT_EQ(loaded.SetBitCountValue(), 2);
    int32_t first = -1;
    // Searching for a clear bit: bit 0 is set, so the first clear one is 1.
    EXPECT_TRUE(loaded.FindFirstBit(false, first));
    EXPECT_EQ(first, 1);

    // Shrinking drops the bits past the end for good.
    loaded.SetBitCount(9);
    EXPECT_EQ(loaded.SetBitCountValue(), 1);
    // Growing back to 10 bits shows that bit 9 was cleared, not hidden.
    loaded.SetBitCount(10);
    EXPECT_FALSE(loaded.GetBit(9));

    TQLMMemoryStream damaged;
    // A bit count of 0x7FFFFFFF with a byte count of 0 and one data byte must fail to load with
    // error 10402.
    const uint8_t huge[] = {0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0, 1};
    damaged.Write(huge, sizeof huge);
    damaged.SetPosition(0);
    EXPECT_NE(MessageOf([&] { loaded.LoadFromStream(damaged); }).find("10402"), std::string::npos);

    uint8_t raw[2] = {0, 0};
    // Bit 9 is bit 1 of byte 1, giving 0x02.
    SetBufferBit(true, 9, raw);
    EXPECT_EQ(raw[1], 0x02);
    EXPECT_TRUE(GetBufferBit(9, raw));
}

// A scan expression in which only the two calls the condition array makes do any work; every other
// override throws through Unused. ExtractIndexConditions adds one equality condition on index 2
// with an 8-byte key buffer. It records the address of restored as the comparison node, so
// RestoreCondition can check it gets that same pointer back and count the calls.
class TFakeExpression : public TQLMScanExpression {
public:
    // Not used by the array.
    void ParseFilter(TQLMCursor*, const std::string&, bool, bool) override { Unused(); }
    void PrepareLocate(TQLMCursor*, const std::vector<std::string>&,
                       const std::vector<const TQLMVariant*>&, bool, bool) override {
        Unused();
    }
    void BuildParentKeyCondition(TQLMCursor*, TQLMCursor*, const TQLMIndexDef&,
                                 const TQLMConstraintDefForeignKeyAction&) override {
        Unused();
    }
    void BuildChildKeyCondition(TQLMCursor*, TQLMCursor*, const TQLMIndexDef&,
                                const TQLMConstraintDefForeignKeyAction&) override {
        Unused();
    }
    void BindToCursor(TQLMCursor*) override { Unused(); }
    void BindToRecordBuffer(void*) override { Unused(); }
    bool RecordPasses() override { return Unused(); }
    bool HasUnsatisfiableEquality() override { return Unused(); }

    void ExtractIndexConditions(const TQLMIndexDefs*, TQLMScanSearchConditionArray& conditions,
                                TQLMExtractedConditionList& extracted) override {
        TQLMScanSearchCondition c;
        c.Kind = TQLMScanSearchCondition::sckEqual;
        c.IndexID = 2;
        c.KeyBuffer = MemoryManager().AllocMem(8);
        conditions.Add(c);
        extracted.push_back({c.KeyBuffer, reinterpret_cast<TQLMExprNode*>(&restored), this});
    }
    void RestoreCondition(TQLMExprNode* comparison) override {
        EXPECT_EQ(comparison, reinterpret_cast<TQLMExprNode*>(&restored));
        ++restored;
    }
    int restored = 0;

private:
    // Declared bool only so the bool overrides can return it; it always throws.
    static bool Unused() { throw std::logic_error("not used by the array"); }
};

TEST(TQLMScanSearchConditionArray, ConditionsAndExtraction) {
    TQLMScanSearchConditionArray conditions;
    // A default condition, with index -1, is refused with error 10388.
    EXPECT_EQ(MessageOf([&] { conditions.Add(TQLMScanSearchCondition()); }),
              "Invalid scan condition - indexID = -1, count = 0 - Native error: 10388");
    TFakeExpression expression;
    conditions.AddExpression(&expression);
    conditions.AddExpression(&expression);
    // Three items, the last a null expression; deleting index 2 removes it and leaves the two real
    // ones.
    conditions.AddExpression(nullptr);
    EXPECT_EQ(MessageOf([&] { conditions.Delete(5); }),
              "Invalid item number - ItemNo = 5, ItemCount = 3 - Native error: 10413");
    conditions.Delete(2);

    int64_t before = MemoryManager().AllocatedBytes();
    TQLMExtractedConditionList list;
    // Each of the two expressions appends one condition after the existing items, so the count
    // goes from 2 to 4 and index 2 holds the first one extracted.
    conditions.ExtractIndexConditions(nullptr, list);
    EXPECT_EQ(conditions.Count(), 4);
    EXPECT_EQ(conditions[2].IndexID, 2);
    EXPECT_EQ(list.size(), 2u);
    // Each comparison node goes back to its expression, the list is emptied and the key buffers
    // are released.
    TQLMScanSearchConditionArray::RestoreExtractedConditions(list);
    EXPECT_EQ(expression.restored, 2);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(MemoryManager().AllocatedBytes(), before); // the key buffers are freed

    // An entry with a null key buffer and a null node fails with error 20061.
    TQLMExtractedConditionList broken{{nullptr, nullptr, &expression}};
    EXPECT_EQ(MessageOf([&] { TQLMScanSearchConditionArray::RestoreExtractedConditions(broken); }),
              "Pointer is nil - Native error: 20061");
}

TEST(QLMRandomName, PrefixAndNumber) {
    std::string name = MakeRandomName("TMP");
    ASSERT_GT(name.size(), 3u);
    EXPECT_EQ(name.substr(0, 3), "TMP");
    // The rest of the name is a decimal number no larger than 2147483646.
    EXPECT_LE(std::stoll(name.substr(3)), 2147483646);
}

} // namespace
