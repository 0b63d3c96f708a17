// The in-memory index tree against a plain list of leaves: random edits keep
// it equal to the list, and what it writes piecemeal equals its whole image.

#include "PxTestFolder.h"
#include "platform/paradox/TPxCodec.h"
#include "platform/paradox/TPxFile.h"
#include "platform/paradox/TPxIndexTree.h"

#include <gtest/gtest.h>
#include <random>

namespace {

using Entry = TPxTree::Entry;

struct IndexTree : ::testing::TestWithParam<int> {
    PxTestFolder folder;
    int keySize = GetParam();
    uint16_t nextChild = 1;

    std::vector<TPxField> KeyFields() const {
        std::vector<TPxField> fields(2);
        fields[0].Type = pxLong;
        fields[0].SizeByte = 4;
        fields[1].Type = pxAlpha;
        fields[1].SizeByte = static_cast<uint8_t>(keySize - 4);
        return fields;
    }
    std::unique_ptr<TPxIndexTree> NewTree() const {
        return std::make_unique<TPxIndexTree>(KeyFields(), 1, pxh::Level7, 0, "T.DB");
    }
    std::string Key(uint32_t value) const {
        std::string key(static_cast<size_t>(keySize), '\0');
        for (int i = 0; i < 4; ++i) {
            key[static_cast<size_t>(i)] = static_cast<char>(value >> (24 - 8 * i));
        }
        return key;
    }
    static uint32_t ValueOf(const std::string& key) {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            value = value << 8 | static_cast<unsigned char>(key[static_cast<size_t>(i)]);
        }
        return value;
    }
    Entry Leaf(uint32_t key, uint32_t count) { return Entry{Key(key), nextChild++, count}; }

    // The tree holds the model, checks itself, and the file it wrote piecemeal
    // is byte for byte its whole image and reads back as the model.
    void Expect(TPxIndexTree& tree, TPxFile& file, const std::vector<Entry>& model) {
        ASSERT_NO_THROW(tree.CheckInvariants());
        ASSERT_EQ(tree.Leaves(), model);
        tree.WriteChanges(file, 7);
        ASSERT_EQ(PxTestFolder::Read(file.Path()), tree.Image(7));
        ASSERT_EQ(TPxTree::ReadLeaves(file, keySize), model);
    }
};

TEST_P(IndexTree, RandomEditsKeepTheTreeAndItsFileRight) {
    std::mt19937 random(5);
    auto tree = NewTree();
    TPxFile file(folder.File("T.PX"), TPxFile::Access::Create);
    std::vector<Entry> model;
    for (uint32_t k = 0; k < 40; ++k) {
        model.push_back(Leaf(k * 1000000, 1 + random() % 29));
    }
    tree->Rebuild(model);
    Expect(*tree, file, model);
    int rebuilds = 0;
    for (int step = 1; step <= 3000; ++step) {
        size_t at = random() % model.size();
        uint32_t low = at == 0 ? 0 : ValueOf(model[at - 1].Key);
        uint32_t high = ValueOf(model[at].Key);
        switch (random() % 8) {
        case 0: { // a leaf removed (an index block left empty: rebuilt)
            if (model.size() < 2) {
                break;
            }
            if (!tree->RemoveLeaf(model[at].Child)) {
                ++rebuilds;
                model.erase(model.begin() + static_cast<long>(at));
                tree->Rebuild(model);
                break;
            }
            model.erase(model.begin() + static_cast<long>(at));
            break;
        }
        case 1: // a new count, and a new first key where it keeps the order
            model[at].Count = 1 + random() % 29;
            if (high - low > 2) {
                model[at].Key = Key(low + 1 + random() % (high - low - 1));
            }
            ASSERT_TRUE(tree->SetLeaf(model[at].Child, model[at].Key, model[at].Count));
            break;
        default: { // mostly inserts, as a table grows
            if (high - low < 2) {
                break;
            }
            Entry leaf = Leaf(low + 1 + random() % (high - low - 1), 1 + random() % 29);
            ASSERT_TRUE(tree->InsertLeafAfter(at == 0 ? 0 : model[at - 1].Child, leaf));
            model.insert(model.begin() + static_cast<long>(at), leaf);
        }
        }
        if (step % 97 == 0) {
            Expect(*tree, file, model);
        }
    }
    Expect(*tree, file, model);
    EXPECT_GT(tree->Levels(), 1);
    EXPECT_LT(rebuilds, 100);
}

// Appending (a table filled in key order) keeps blocks one short of full, as
// a rebuild would lay them out, with the root in block 1.
TEST_P(IndexTree, AppendingKeepsBlocksFullAndTheRootInBlockOne) {
    auto tree = NewTree();
    TPxFile file(folder.File("T.PX"), TPxFile::Access::Create);
    std::vector<Entry> model{Leaf(0, 29)};
    tree->Rebuild(model);
    for (uint32_t k = 1; k < 5000; ++k) {
        model.push_back(Leaf(k, 29));
        ASSERT_TRUE(tree->InsertLeafAfter(model[model.size() - 2].Child, model.back()));
    }
    Expect(*tree, file, model);
    auto rebuilt = NewTree();
    rebuilt->Rebuild(model);
    std::string ours = tree->Image(7), fresh = rebuilt->Image(7);
    EXPECT_EQ(ours.size(), fresh.size());
    EXPECT_EQ(TPxCodec::GetU16(ours.data() + pxh::IndexRoot), 1);
    EXPECT_EQ(ours[pxh::IndexLevels], fresh[pxh::IndexLevels]);
}

INSTANTIATE_TEST_SUITE_P(KeySizes, IndexTree, ::testing::Values(8, 200));

} // namespace
