/*
 * Keeps a B-tree index in memory as numbered blocks and writes it to an index file, either whole
 * after Rebuild or block by block after leaf edits. Level-1 nodes hold leaf entries, each naming a
 * table block by Child with that block's first key and row count; higher nodes hold one entry per
 * child with the child's first key and total count. leafOf_ maps each table block to the level-1
 * node listing it, and Parent links lead upward, so the leaf edits find their node directly and
 * Propagate carries key and count changes to the root. Edited nodes gather in dirty_ until
 * WriteChanges, and a Prev/Next chain runs from the root in block 1 through every block.
 */
#include "platform/paradox/TPxIndexTree.h"

#include "platform/paradox/EDBEngineError.h"
#include "platform/paradox/TPxCodec.h"
#include "platform/paradox/TPxFile.h"

#include <algorithm>
#include <cstring>

TPxIndexTree::TPxIndexTree(const std::vector<TPxField>& keyFields, uint8_t fileType,
                           uint8_t versionId, uint8_t sortOrder, const std::string& name)
    : header_(TPxHeader::BuildIndex(keyFields, versionId, fileType, sortOrder, name)) {
    // Each record is the key followed by three shorts: child, count and a zero, so the key takes
    // all but 6 bytes.
    recordSize_ = TPxCodec::GetU16(header_.data() + pxh::RecordSize);
    keySize_ = recordSize_ - 6;
    blockSize_ = header_[pxh::BlockSizeCode] * 1024;
    // With 1024-byte blocks and 100-byte records the capacity is (1024 - 6) / 100 = 10. At least 3
    // are needed so that a split still leaves entries on both sides.
    capacity_ = static_cast<size_t>((blockSize_ - 6) / recordSize_);
    if (capacity_ < 3) {
        throw EDBEngineError("Key of " + name + " is too large for an index");
    }
    // Slot 0 of nodes_ is an empty placeholder, so block numbers equal their indexes.
    nodes_.resize(1);
}

TPxIndexTree::~TPxIndexTree() = default;

// ---------------------------------------------------------------- whole trees

void TPxIndexTree::Rebuild(const std::vector<Entry>& leaves) {
    // Rebuild starts from an empty tree and marks it whole, so the next WriteChanges writes the
    // full image.
    nodes_.clear();
    nodes_.resize(1);
    leafOf_.clear();
    dirty_.clear();
    root_ = nullptr;
    entries_ = 0;
    whole_ = true;
    // Bottom-up: each level is a list of blocks, each a list of entries.
    std::vector<std::vector<std::vector<Entry>>> levels;
    std::vector<Entry> current = leaves;
    // A level that fits in one block becomes the root; a larger one is cut into blocks of capacity
    // - 1 entries, one slot left free, and each block gives the level above an entry with its
    // first key and summed count. Example: capacity 10 and 25 leaves give blocks of 9, 9 and 7,
    // then a root of 3.
    while (!current.empty()) {
        std::vector<std::vector<Entry>> blocks;
        if (current.size() <= capacity_) {
            blocks.push_back(current);
            levels.push_back(std::move(blocks));
            break;
        }
        const size_t per = capacity_ - 1;
        std::vector<Entry> upper;
        for (size_t i = 0; i < current.size(); i += per) {
            blocks.emplace_back(current.begin() + static_cast<long>(i),
                                current.begin() +
                                    static_cast<long>(std::min(i + per, current.size())));
            Entry up;
            up.Key = blocks.back().front().Key;
            for (const Entry& e : blocks.back()) {
                up.Count += e.Count;
            }
            upper.push_back(std::move(up));
        }
        levels.push_back(std::move(blocks));
        current = std::move(upper);
    }
    // Number the blocks top-down: root is 1, leaves last.
    std::vector<uint32_t> firstNumber(levels.size());
    uint32_t next = 1;
    // Numbering runs from the top level down: in the example the root is 1 and the leaf blocks are
    // 2 to 4.
    for (size_t l = levels.size(); l-- > 0;) {
        firstNumber[l] = next;
        next += static_cast<uint32_t>(levels[l].size());
    }
    if (next - 1 > 65535) {
        throw EDBEngineError("An index would need more than 65535 blocks");
    }
    nodes_.resize(next);
    for (size_t l = 0; l < levels.size(); ++l) {
        for (size_t b = 0; b < levels[l].size(); ++b) {
            auto node = std::make_unique<Node>();
            node->Number = static_cast<uint16_t>(firstNumber[l] + b);
            node->Level = static_cast<int>(l) + 1;
            node->Entries = std::move(levels[l][b]);
            // Children are numbered from the chunk size: entry i of block b covers child
            // firstNumber + b * (capacity - 1) + i, which holds because every block but the last
            // on the level below has exactly capacity - 1 entries.
            for (size_t i = 0; l > 0 && i < node->Entries.size(); ++i) {
                node->Entries[i].Child =
                    static_cast<uint16_t>(firstNumber[l - 1] + b * (capacity_ - 1) + i);
            }
            // entries_ counts entries on every level, not just the leaves.
            entries_ += static_cast<uint32_t>(node->Entries.size());
            nodes_[node->Number] = std::move(node);
        }
    }
    // Adopt fills leafOf_ for level-1 nodes and Parent links for the rest; the chain follows block
    // numbers, so it runs root first, then level by level.
    for (size_t n = 1; n < nodes_.size(); ++n) {
        Adopt(nodes_[n].get(), 0);
        nodes_[n]->Prev = static_cast<uint16_t>(n - 1);
        nodes_[n]->Next = n + 1 < nodes_.size() ? static_cast<uint16_t>(n + 1) : 0;
    }
    // With no leaves only the placeholder remains: no root and chainLast_ 0.
    root_ = nodes_.size() > 1 ? nodes_[1].get() : nullptr;
    chainLast_ = static_cast<uint16_t>(nodes_.size() - 1);
}

std::string TPxIndexTree::Header(uint8_t syncByte) const {
    std::string h = header_;
    auto blocks = static_cast<uint16_t>(nodes_.size() - 1);
    TPxCodec::PutU32(&h[pxh::NumRecords], entries_);
    TPxCodec::PutU16(&h[pxh::UsedBlocks], blocks);
    TPxCodec::PutU16(&h[pxh::FileBlocks], blocks);
    TPxCodec::PutU16(&h[pxh::MaxBlocks], blocks);
    TPxCodec::PutU16(&h[pxh::FirstBlock], blocks > 0 ? 1 : 0);
    TPxCodec::PutU16(&h[pxh::LastBlock], chainLast_);
    // An empty tree still records block 1 as its root.
    TPxCodec::PutU16(&h[pxh::IndexRoot], root_ != nullptr ? root_->Number : 1);
    h[pxh::IndexLevels] = static_cast<char>(Levels());
    h[pxh::IndexSync] = static_cast<char>(syncByte);
    return h;
}

void TPxIndexTree::PutBlock(const Node* node, char* block) const {
    // The block is zeroed first, so keys shorter than keySize_ and the space after the last record
    // are zero.
    std::memset(block, 0, static_cast<size_t>(blockSize_));
    TPxCodec::PutU16(block, node->Next);
    TPxCodec::PutU16(block + 2, node->Prev);
    // The block header holds next, previous and the offset of the last record, (entries - 1) *
    // recordSize_.
    TPxCodec::PutU16(block + 4, static_cast<uint16_t>((node->Entries.size() - 1) *
                                                      static_cast<size_t>(recordSize_)));
    char* r = block + 6;
    for (const Entry& e : node->Entries) {
        std::memcpy(r, e.Key.data(), std::min<size_t>(e.Key.size(), static_cast<size_t>(keySize_)));
        TPxTree::PutShort(r + keySize_, e.Child);
        TPxTree::PutShort(r + keySize_ + 2, e.Count);
        TPxTree::PutShort(r + keySize_ + 4, 0);
        r += recordSize_;
    }
}

std::string TPxIndexTree::Image(uint8_t syncByte) const {
    std::string bytes = Header(syncByte);
    const size_t headerSize = bytes.size();
    bytes.resize(headerSize + (nodes_.size() - 1) * static_cast<size_t>(blockSize_), '\0');
    for (size_t n = 1; n < nodes_.size(); ++n) {
        // Block n lies at headerSize + (n - 1) * blockSize_, since block numbers start at 1.
        PutBlock(nodes_[n].get(), bytes.data() + headerSize + (n - 1) * blockSize_);
    }
    return bytes;
}

void TPxIndexTree::WriteChanges(TPxFile& file, uint8_t syncByte) {
    const size_t headerSize = header_.size();
    // A whole tree writes everything after the header first and the header last, then cuts off any
    // longer old tail.
    if (whole_) {
        std::string bytes = Image(syncByte);
        file.WriteAt(headerSize, bytes.data() + headerSize, bytes.size() - headerSize);
        file.WriteAt(0, bytes.data(), headerSize);
        if (file.Size() > bytes.size()) {
            file.Truncate(bytes.size());
        }
    } else {
        // Otherwise only dirty blocks are written, in ascending order, and then only the fixed
        // part of the header, which holds the counts, root, levels and sync byte.
        std::sort(dirty_.begin(), dirty_.end());
        std::string block(static_cast<size_t>(blockSize_), '\0');
        for (uint16_t number : dirty_) {
            PutBlock(nodes_[number].get(), block.data());
            file.WriteAt(headerSize + static_cast<uint64_t>(number - 1) * blockSize_, block.data(),
                         block.size());
        }
        std::string h = Header(syncByte);
        file.WriteAt(0, h.data(), pxh::FixedPart);
    }
    // Dirty flags are cleared in both modes so that the next edit marks each node again.
    for (uint16_t number : dirty_) {
        nodes_[number]->Dirty = false;
    }
    dirty_.clear();
    whole_ = false;
}

// ---------------------------------------------------------------- leaf edits

bool TPxIndexTree::SetLeaf(uint16_t child, const std::string& key, uint32_t count) {
    auto it = leafOf_.find(child);
    // An unknown block makes this return false, and the caller then rebuilds the whole index.
    if (it == leafOf_.end()) {
        return false;
    }
    Node* node = it->second;
    size_t position = PositionIn(node, child);
    Entry& entry = node->Entries[position];
    if (entry.Key == key && entry.Count == count) {
        return true;
    }
    const bool keyChanged = entry.Key != key;
    const int64_t delta = static_cast<int64_t>(count) - static_cast<int64_t>(entry.Count);
    entry.Key = key;
    entry.Count = count;
    MarkDirty(node);
    // A new key travels upward only when it is the first entry of its node; the count difference
    // always does.
    Propagate(node, keyChanged && position == 0, delta);
    return true;
}

bool TPxIndexTree::InsertLeafAfter(uint16_t before, const Entry& leaf) {
    // A tree with no root, or one that already lists this block, refuses the insert.
    if (root_ == nullptr || leafOf_.count(leaf.Child) != 0) {
        return false;
    }
    Node* node = root_;
    size_t position = 0;
    // before 0 means the new block leads the chain: the walk takes first children down to the
    // leftmost leaf node and inserts at its front.
    if (before == 0) {
        while (node->Level > 1) {
            node = nodes_[node->Entries.front().Child].get();
        }
    } else {
        auto it = leafOf_.find(before);
        if (it == leafOf_.end()) {
            return false;
        }
        node = it->second;
        position = PositionIn(node, before) + 1;
    }
    node->Entries.insert(node->Entries.begin() + static_cast<long>(position), leaf);
    leafOf_[leaf.Child] = node;
    ++entries_;
    MarkDirty(node);
    // Inserting at position 0 changes the node's first key, so the key is carried up as well as
    // the added count.
    Propagate(node, position == 0, leaf.Count);
    SplitIfFull(node);
    return true;
}

bool TPxIndexTree::RemoveLeaf(uint16_t child) {
    auto it = leafOf_.find(child);
    // The last entry of a node is never removed, so no node is left empty; false sends the caller
    // to a rebuild.
    if (it == leafOf_.end() || it->second->Entries.size() == 1) {
        return false;
    }
    Node* node = it->second;
    size_t position = PositionIn(node, child);
    const uint32_t count = node->Entries[position].Count;
    node->Entries.erase(node->Entries.begin() + static_cast<long>(position));
    leafOf_.erase(it);
    --entries_;
    MarkDirty(node);
    Propagate(node, position == 0, -static_cast<int64_t>(count));
    return true;
}

// ---------------------------------------------------------------- tree upkeep

TPxIndexTree::Node* TPxIndexTree::NewNodeAfter(Node* before, int level) {
    // The new node takes the next free number, up to 65535, and is linked into the chain right
    // after before.
    if (nodes_.size() > 65535) {
        throw EDBEngineError("An index would need more than 65535 blocks");
    }
    auto owned = std::make_unique<Node>();
    Node* node = owned.get();
    node->Number = static_cast<uint16_t>(nodes_.size());
    node->Level = level;
    nodes_.push_back(std::move(owned));
    node->Prev = before->Number;
    node->Next = before->Next;
    before->Next = node->Number;
    if (node->Next != 0) {
        Node* after = nodes_[node->Next].get();
        after->Prev = node->Number;
        // The neighbour whose Prev changes is marked dirty too, so all three blocks are written.
        MarkDirty(after);
    } else {
        chainLast_ = node->Number;
    }
    MarkDirty(before);
    MarkDirty(node);
    return node;
}

void TPxIndexTree::MarkDirty(Node* node) {
    // The flag keeps each node in dirty_ only once.
    if (!node->Dirty) {
        node->Dirty = true;
        dirty_.push_back(node->Number);
    }
}

size_t TPxIndexTree::PositionIn(const Node* parent, uint16_t child) const {
    for (size_t i = 0; i < parent->Entries.size(); ++i) {
        if (parent->Entries[i].Child == child) {
            return i;
        }
    }
    // Reaching here means the parent links and entries disagree.
    throw EDBEngineError("Index tree: block " + std::to_string(child) +
                         " is missing from its parent");
}

// Carries a change of a block's first key or record count up to the root.
void TPxIndexTree::Propagate(Node* node, bool firstKeyChanged, int64_t delta) {
    // Counts change on every level up to the root; the first key keeps travelling only while the
    // node is its parent's first entry. Example: a new first key in the second child of a node
    // stops at that node's entry.
    while (node->Parent != nullptr && (firstKeyChanged || delta != 0)) {
        Node* parent = node->Parent;
        size_t position = PositionIn(parent, node->Number);
        Entry& entry = parent->Entries[position];
        entry.Count = static_cast<uint32_t>(static_cast<int64_t>(entry.Count) + delta);
        if (firstKeyChanged) {
            entry.Key = node->Entries.front().Key;
        }
        MarkDirty(parent);
        firstKeyChanged = firstKeyChanged && position == 0;
        node = parent;
    }
}

bool TPxIndexTree::AtRightEdge(const Node* node) const {
    // True when every ancestor lists the node as its last entry, the right end of its level.
    for (; node->Parent != nullptr; node = node->Parent) {
        if (node->Parent->Entries.back().Child != node->Number) {
            return false;
        }
    }
    return true;
}

void TPxIndexTree::Adopt(Node* node, size_t from) {
    for (size_t i = from; i < node->Entries.size(); ++i) {
        // Leaf entries name table blocks, so they are recorded in leafOf_; inner entries name
        // nodes, which get this node as their parent.
        if (node->Level == 1) {
            leafOf_[node->Entries[i].Child] = node;
        } else {
            nodes_[node->Entries[i].Child]->Parent = node;
        }
    }
}

uint32_t TPxIndexTree::CountOf(const Node* node) const {
    uint32_t count = 0;
    for (const Entry& e : node->Entries) {
        count += e.Count;
    }
    return count;
}

// A block keeps one entry free, as a rebuilt index does; one that reaches
// full capacity splits.
void TPxIndexTree::SplitIfFull(Node* node) {
    if (node->Entries.size() < capacity_) {
        return;
    }
    // A right-edge node keeps all but one entry, packing keys that are added in order; any other
    // node splits in half. With capacity 10, a right-edge node keeps 9 and moves 1, and another
    // keeps 5 and moves 5.
    const size_t keep = AtRightEdge(node) ? node->Entries.size() - 1 : node->Entries.size() / 2;
    if (node == root_) {
        SplitRoot(keep);
        return;
    }
    Node* right = NewNodeAfter(node, node->Level);
    right->Entries.assign(node->Entries.begin() + static_cast<long>(keep), node->Entries.end());
    node->Entries.resize(keep);
    Adopt(right, 0);
    MarkDirty(node);
    const uint32_t moved = CountOf(right);
    Node* parent = node->Parent;
    size_t position = PositionIn(parent, node->Number);
    // The moved rows are taken off the node's entry and given to a new parent entry placed right
    // after it.
    parent->Entries[position].Count -= moved;
    parent->Entries.insert(parent->Entries.begin() + static_cast<long>(position) + 1,
                           Entry{right->Entries.front().Key, right->Number, moved});
    right->Parent = parent;
    // entries_ grows by the one new parent entry; the moved entries were already counted.
    ++entries_;
    MarkDirty(parent);
    // The parent may now be full itself, so the split can climb to the root.
    SplitIfFull(parent);
}

// The root stays in its block and moves its entries down into two new blocks,
// so the tree grows a level.
void TPxIndexTree::SplitRoot(size_t keep) {
    // Both new blocks are chained right after the root, left then right.
    Node* left = NewNodeAfter(root_, root_->Level);
    Node* right = NewNodeAfter(left, root_->Level);
    left->Entries.assign(root_->Entries.begin(), root_->Entries.begin() + static_cast<long>(keep));
    right->Entries.assign(root_->Entries.begin() + static_cast<long>(keep), root_->Entries.end());
    Adopt(left, 0);
    Adopt(right, 0);
    left->Parent = right->Parent = root_;
    root_->Entries = {Entry{left->Entries.front().Key, left->Number, CountOf(left)},
                      Entry{right->Entries.front().Key, right->Number, CountOf(right)}};
    ++root_->Level;
    // The root's old entries are now counted in its children, and the root gains two, so entries_
    // rises by 2.
    entries_ += 2;
    MarkDirty(root_);
}

// ---------------------------------------------------------------- reading back

int TPxIndexTree::Levels() const noexcept {
    return root_ != nullptr ? root_->Level : 0;
}

std::vector<TPxIndexTree::Entry> TPxIndexTree::Leaves() const {
    std::vector<Entry> leaves;
    std::vector<const Node*> stack;
    // A depth-first walk that pushes children right to left, so the leftmost leaves come out first
    // and the result is in key order.
    if (root_ != nullptr) {
        stack.push_back(root_);
    }
    while (!stack.empty()) {
        const Node* node = stack.back();
        stack.pop_back();
        if (node->Level == 1) {
            leaves.insert(leaves.end(), node->Entries.begin(), node->Entries.end());
            continue;
        }
        for (auto e = node->Entries.rbegin(); e != node->Entries.rend(); ++e) {
            stack.push_back(nodes_[e->Child].get());
        }
    }
    return leaves;
}

void TPxIndexTree::CheckNode(const Node* node, std::vector<bool>& seen, uint32_t& entries) const {
    auto fail = [node](const std::string& what) {
        throw EDBEngineError("Index tree block " + std::to_string(node->Number) + ": " + what);
    };
    // Checks that each block is reached once, holds 1 to capacity_ entries in key order, and
    // matches its children by key, count, parent and level; leaf entries must be the ones leafOf_
    // points to.
    if (seen[node->Number]) {
        fail("reached twice");
    }
    seen[node->Number] = true;
    if (node->Entries.empty() || node->Entries.size() > capacity_) {
        fail("holds " + std::to_string(node->Entries.size()) + " entries");
    }
    entries += static_cast<uint32_t>(node->Entries.size());
    for (size_t i = 0; i < node->Entries.size(); ++i) {
        const Entry& e = node->Entries[i];
        if (i > 0 && e.Key < node->Entries[i - 1].Key) {
            fail("entries out of key order");
        }
        if (node->Level == 1) {
            auto it = leafOf_.find(e.Child);
            if (it == leafOf_.end() || it->second != node) {
                fail("leaf of block " + std::to_string(e.Child) + " is not where it is listed");
            }
            continue;
        }
        if (e.Child < 1 || e.Child >= nodes_.size()) {
            fail("child " + std::to_string(e.Child) + " outside the tree");
        }
        const Node* child = nodes_[e.Child].get();
        if (child->Parent != node || child->Level != node->Level - 1) {
            fail("child " + std::to_string(e.Child) + " has another parent or level");
        }
        if (e.Key != child->Entries.front().Key || e.Count != CountOf(child)) {
            fail("entry for " + std::to_string(e.Child) + " disagrees with its child");
        }
        CheckNode(child, seen, entries);
    }
}

void TPxIndexTree::CheckInvariants() const {
    std::vector<bool> seen(nodes_.size(), false);
    uint32_t entries = 0;
    if (root_ != nullptr) {
        if (root_->Parent != nullptr) {
            throw EDBEngineError("Index tree: the root has a parent");
        }
        CheckNode(root_, seen, entries);
    }
    // Every block but the placeholder must be reached from the root.
    if (std::count(seen.begin(), seen.end(), true) != static_cast<long>(nodes_.size() - 1)) {
        throw EDBEngineError("Index tree: blocks outside the tree");
    }
    size_t leaves = 0;
    std::vector<Entry> all = Leaves();
    for (size_t i = 0; i < all.size(); ++i, ++leaves) {
        if (i > 0 && all[i].Key < all[i - 1].Key) {
            throw EDBEngineError("Index tree: leaves out of key order");
        }
    }
    // The counts walked must match entries_ and the number of blocks in leafOf_.
    if (entries != entries_ || leaves != leafOf_.size()) {
        throw EDBEngineError("Index tree: the entry counts disagree");
    }
    CheckChain();
}

// The chain starts at the root in block 1 and runs level by level, each level
// in key order, through every block once.
void TPxIndexTree::CheckChain() const {
    size_t visited = 0;
    const Node* previous = nullptr;
    for (uint16_t number = root_ != nullptr ? 1 : 0; number != 0;) {
        // More visits than there are blocks means the chain loops.
        if (number >= nodes_.size() || ++visited >= nodes_.size()) {
            throw EDBEngineError("Index tree: the block chain leaves the tree or loops");
        }
        const Node* node = nodes_[number].get();
        // The first block must be the root; later blocks must go down a level or, on the same
        // level, not start below the previous block's last key.
        bool ordered = previous == nullptr
                           ? node == root_
                           : node->Level < previous->Level ||
                                 (node->Level == previous->Level &&
                                  !(node->Entries.front().Key < previous->Entries.back().Key));
        if (!ordered || node->Prev != (previous != nullptr ? previous->Number : 0)) {
            throw EDBEngineError("Index tree: block " + std::to_string(number) +
                                 " is out of place in the chain");
        }
        previous = node;
        number = node->Next;
    }
    if (visited != nodes_.size() - 1 || (previous != nullptr && previous->Number != chainLast_)) {
        throw EDBEngineError("Index tree: the block chain misses blocks");
    }
}
