#pragma once

#include "dbengine/base/TQLMRecordID.h"
#include "dbengine/storage/TQLMBTreeLeafController.h"
#include "dbengine/storage/TQLMBTreeNodeController.h"
#include "dbengine/storage/TQLMPageController.h"

#include <cstdint>

class TQLMBTreeIndex;
class TQLMBTreeKeyRef;

// A view of one fetched index page. Index pages do not keep the common page
// header: their own layout starts at byte 0 and uses the whole page.
//
//   0  root flag (1 on the root page)
//   1  leaf flag (1 on leaf pages, 0 on inner pages)
//   2  int32 prior page on the same level, -1 for none
//   6  int32 next page on the same level, -1 for none
//   10 1 on a page made as the first root of an index; nothing reads it
//   11 extended-entry flag, always 0 (when set, entries are 6 bytes longer)
//   12 uint16 key size K
//   14 uint16 entry count
//   16 uint16 extra header size E, always 0
//   18 + E  the entries, in key order
//
// An entry is a key of K bytes followed by its payload: on a leaf the
// record ID of the row (6 bytes), on an inner page the int32 number of a
// child page, whose subtree's smallest key the entry's key is (the key of
// entry 0 of an inner page is never compared).
//
// The view holds the page in use and releases it when it goes. Tree
// operations are forwarded to the leaf controller on a leaf page and to the
// node controller otherwise. Addresses into the page are good only until
// the next change of its entry count: growing the buffer moves it.
class TQLMBTreePage : public TQLMPageController {
public:
    static constexpr int32_t HeaderSize = 18;
    static constexpr int32_t NodePayloadSize = 4;
    static constexpr int32_t ExtendedEntryExtra = 6;

    TQLMBTreePage(TQLMPage* page, TQLMBTreeIndex& index);
    // The view of the index's page `pageNo`, fetched for the session and
    // checked (see Validate); a search builds its views this way in place,
    // one per level, instead of on the heap.
    TQLMBTreePage(TQLMBTreeIndex& index, int32_t sessionID, int32_t pageNo);
    // A view of a private copy of a page (see TQLMKeptPage), for reading
    // only: there is no page in use to release.
    struct TCopyView {};
    TQLMBTreePage(const TQLMPage& copy, TQLMBTreeIndex& index, TCopyView);
    ~TQLMBTreePage() override;
    TQLMBTreePage(const TQLMBTreePage&) = delete;
    TQLMBTreePage& operator=(const TQLMBTreePage&) = delete;

    bool IsRoot() const { return Byte(0) != 0; }
    void SetRoot(bool root) { SetByte(0, root ? 1 : 0); }
    bool IsLeaf() const { return Byte(1) != 0; }
    void SetLeaf(bool leaf) { SetByte(1, leaf ? 1 : 0); }
    int32_t PriorPage() const;
    void SetPriorPage(int32_t pageNo);
    int32_t NextPage() const;
    void SetNextPage(int32_t pageNo);
    uint8_t FirstRootMark() const { return Byte(10); }
    bool Extended() const { return Byte(11) != 0; }
    int32_t KeySize() const;
    int32_t Count() const;
    void SetCount(int32_t count);
    int32_t ExtraSize() const;

    int32_t EntriesOffset() const { return HeaderSize + ExtraSize(); }
    int32_t PayloadSize() const;
    int32_t EntrySize() const;
    // Entries that fit in the page.
    int32_t Capacity() const;

    uint8_t* EntryAddress(int32_t i) const;
    uint8_t* PayloadAddress(int32_t i) const { return EntryAddress(i) + KeySize(); }
    const uint8_t* EntryKey(int32_t i) const { return EntryAddress(i); }
    void SetEntryKey(int32_t i, const uint8_t* key);
    // Payloads; the entry must exist (else the page is damaged).
    TQLMRecordID RecordIDAt(int32_t i) const;
    int32_t ChildPageAt(int32_t i) const;
    // The entry of a leaf (node) that holds the record ID (child page), -1
    // when none; entry `hint` is looked at first.
    int32_t FindRecordID(const TQLMRecordID& recordID, int32_t hint) const;
    int32_t FindChild(int32_t childPageNo, int32_t hint) const;

    // Root and leaf flags 0, links -1, flag bytes 0, sizes and count 0.
    void ClearHeader();
    // An empty root leaf for the index's key size.
    void InitRootLeaf();
    // This page takes the other page's header and its entries
    // start..start+n-1 as its entries 0..n-1.
    void CopyEntriesFrom(const TQLMBTreePage& source, int32_t start, int32_t n);
    // The other page's entries start..start+n-1 go behind this page's.
    void AppendEntriesFrom(const TQLMBTreePage& source, int32_t start, int32_t n);
    // ... or in front of them.
    void PrependEntriesFrom(const TQLMBTreePage& source, int32_t start, int32_t n);

    // 20080 unless the header fits the index and the page: the index's key
    // size, flags of 0 or 1, the entries within the page, and an inner page
    // with at least one entry.
    void Validate() const;
    // 20080 naming this page.
    [[noreturn]] void RaiseDamaged() const;

    TQLMBTreePageController& Controller();
    // 20020 / 20024 on a leaf (`code`).
    TQLMBTreeNodeController& NodeController(int32_t code);

    // Forwarded tree operations (see TQLMBTreePageController).
    void InsertEntry(int32_t sessionID, const uint8_t* key, TQLMKeyPath& path,
                     const TQLMRecordID& recordID) {
        Controller().InsertEntry(sessionID, key, path, recordID);
    }
    void InsertGreatestEntry(int32_t sessionID, const uint8_t* key, TQLMKeyPath& path,
                             const TQLMRecordID& recordID) {
        Controller().InsertGreatestEntry(sessionID, key, path, recordID);
    }
    void InsertEntryBeforeLast(int32_t sessionID, const uint8_t* key, TQLMKeyPath& path,
                               const TQLMRecordID& recordID) {
        Controller().InsertEntryBeforeLast(sessionID, key, path, recordID);
    }
    bool DeleteEntry(int32_t sessionID, const uint8_t* key, TQLMKeyPath& path,
                     const TQLMRecordID& recordID) {
        return Controller().DeleteEntry(sessionID, key, path, recordID);
    }
    void FreePages(int32_t sessionID, int32_t depth) { Controller().FreePages(sessionID, depth); }
    bool FindEntry(int32_t sessionID, const uint8_t* key, TQLMKeyPath& path,
                   const TQLMRecordID& recordID) {
        return Controller().FindEntry(sessionID, key, path, recordID);
    }
    bool First(int32_t sessionID, TQLMKeyPath& path) { return Controller().First(sessionID, path); }
    bool Last(int32_t sessionID, TQLMKeyPath& path) { return Controller().Last(sessionID, path); }
    // False at once on a page without entries.
    bool FindForCondition(int32_t sessionID, bool first, TQLMKeyPath& path, uint8_t kind,
                          const uint8_t* key, TQLMRecordID* found = nullptr);
    void GetFirstKey(int32_t sessionID, uint8_t* key, int32_t depth) {
        Controller().GetFirstKey(sessionID, key, depth);
    }
    void GetLastKey(int32_t sessionID, uint8_t* key, int32_t depth) {
        Controller().GetLastKey(sessionID, key, depth);
    }

    TQLMBTreeKeyRef& KeyRef() const noexcept { return keyRef_; }
    TQLMBTreeIndex& Index() const noexcept { return index_; }

private:
    uint8_t Byte(int32_t offset) const { return GetBuffer()[offset]; }
    void SetByte(int32_t offset, uint8_t value) { GetBuffer()[offset] = value; }
    uint16_t Word(int32_t offset) const;
    void SetWord(int32_t offset, int32_t value);

    TQLMBTreeIndex& index_;
    TQLMBTreeKeyRef& keyRef_;
    TQLMBTreeLeafController leaf_;
    TQLMBTreeNodeController node_;
    bool held_ = true;
};
