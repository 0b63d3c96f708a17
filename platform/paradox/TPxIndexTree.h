#pragma once

#include "platform/paradox/TPxHeader.h"
#include "platform/paradox/TPxTree.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class TPxFile;

// A primary-index tree (.PX or Y file) held in memory and kept in step with
// its table one change at a time, so that a change writes only the index
// blocks it touched and the header.
//
// Rebuild() gives the shape of a freshly rebuilt index (root in block 1, the
// levels below it, leaves last, every non-root block one entry short of
// full, the block chain in that order). Later changes edit that tree in
// place and keep the two properties other readers rely on: the root stays in
// block 1, and the chain runs from the root down through the levels, each
// level in key order. A block that overflows is split into a new block at the
// end of the file, linked into the chain right after it (a block at the right
// edge of its level gives only its last entry away, so that appending keeps
// blocks full); a root that overflows moves its entries down into two new
// blocks.
//
// Invariants (CheckInvariants): every block holds 1..capacity entries in key
// order; an upper entry carries the first key of its child and the sum of its
// child's counts; the leaves list each child (.DB block) once; the chain
// runs as described above.
class TPxIndexTree {
public:
    using Entry = TPxTree::Entry;

    TPxIndexTree(const std::vector<TPxField>& keyFields, uint8_t fileType, uint8_t versionId,
                 uint8_t sortOrder, const std::string& name);
    ~TPxIndexTree();
    TPxIndexTree(const TPxIndexTree&) = delete;
    TPxIndexTree& operator=(const TPxIndexTree&) = delete;

    void Rebuild(const std::vector<Entry>& leaves);

    // Leaf edits by child (.DB block) number. Each returns false, changing
    // nothing, when it cannot be done in place (child unknown, an empty tree,
    // a block that would be left empty): the caller then rebuilds.
    bool SetLeaf(uint16_t child, const std::string& key, uint32_t count);
    bool InsertLeafAfter(uint16_t before, const Entry& leaf); // before 0: first leaf
    bool RemoveLeaf(uint16_t child);

    // The whole file. `syncByte` goes to 0x2C (the parent file's change counter).
    std::string Image(uint8_t syncByte) const;
    // Writes what changed since the last write (all of it after Rebuild):
    // blocks first, the header last, so a write cut short leaves the old
    // counter copy and the index shows as behind its table.
    void WriteChanges(TPxFile& file, uint8_t syncByte);

    std::vector<Entry> Leaves() const;
    int Levels() const noexcept;
    // Raises EDBEngineError naming the first broken invariant.
    void CheckInvariants() const;

private:
    struct Node {
        uint16_t Number = 0;
        int Level = 1; // 1: entries point at .DB blocks
        std::vector<Entry> Entries;
        Node* Parent = nullptr;
        uint16_t Next = 0; // in the block chain
        uint16_t Prev = 0;
        bool Dirty = false;
    };

    Node* NewNodeAfter(Node* before, int level);
    void MarkDirty(Node* node);
    size_t PositionIn(const Node* parent, uint16_t child) const;
    void Propagate(Node* node, bool firstKeyChanged, int64_t delta);
    void SplitIfFull(Node* node);
    void SplitRoot(size_t keep);
    bool AtRightEdge(const Node* node) const;
    void Adopt(Node* node, size_t from);
    uint32_t CountOf(const Node* node) const;
    void PutBlock(const Node* node, char* block) const;
    std::string Header(uint8_t syncByte) const;
    void CheckNode(const Node* node, std::vector<bool>& seen, uint32_t& entries) const;
    void CheckChain() const;

    std::string header_; // with the fixed fields of the empty index
    int recordSize_ = 0;
    int keySize_ = 0;
    int blockSize_ = 0;
    size_t capacity_ = 0;
    std::vector<std::unique_ptr<Node>> nodes_; // by block number; [0] unused
    Node* root_ = nullptr;
    uint16_t chainLast_ = 0;
    std::unordered_map<uint16_t, Node*> leafOf_; // child -> the leaf block listing it
    std::vector<uint16_t> dirty_;
    uint32_t entries_ = 0;
    bool whole_ = true; // the file must be written whole (and trimmed)
};
