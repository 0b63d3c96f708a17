/*
 * Reads and writes the fields of an index page's own header and its fixed-size entries, and checks
 * a fetched page before it is used. Each view serves tree operations through the leaf or the node
 * controller, chosen by the page's leaf flag at each call. The controllers' splits and merges move
 * entries between views through the copy, append and prepend helpers. A view made from a page in
 * use releases it to the page manager when destroyed; a view of a private copy does not.
 */
#include "dbengine/storage/TQLMBTreePage.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/storage/QLMBytes.h"
#include "dbengine/storage/TQLMBTreeIndex.h"
#include "dbengine/storage/TQLMPageManager.h"

#include <cstring>

namespace {

constexpr int32_t kPriorOffset = 2;
constexpr int32_t kNextOffset = 6;
constexpr int32_t kKeySizeOffset = 12;
constexpr int32_t kCountOffset = 14;
constexpr int32_t kExtraSizeOffset = 16;

} // namespace

TQLMBTreePage::TQLMBTreePage(TQLMPage* page, TQLMBTreeIndex& index)
    : TQLMPageController(page), index_(index), keyRef_(index.KeyRef()), leaf_(*this), node_(*this) {
}

TQLMBTreePage::TQLMBTreePage(TQLMBTreeIndex& index, int32_t sessionID, int32_t pageNo)
    : TQLMBTreePage(index.FetchIndexPage(sessionID, pageNo), index) {
    // Delegated: a page that fails the check is released by the destructor.
    Validate();
}

TQLMBTreePage::TQLMBTreePage(const TQLMPage& copy, TQLMBTreeIndex& index, TCopyView)
    : TQLMBTreePage(const_cast<TQLMPage*>(&copy), index) {
    // The copy belongs to its owner, so the destructor must not hand it to the page manager.
    held_ = false;
}

TQLMBTreePage::~TQLMBTreePage() {
    if (!held_)
        return;
    // This can run during unwinding from a failed Validate in the delegating constructor, so a
    // failed release must not escape.
    try {
        Page()->PageManager->ReleasePage(Page());
    } catch (...) {
        // Only the cache's bookkeeping can refuse; the page stays with it.
    }
}

uint16_t TQLMBTreePage::Word(int32_t offset) const {
    return GetLE<uint16_t>(GetBuffer() + offset);
}

void TQLMBTreePage::SetWord(int32_t offset, int32_t value) {
    PutLE<uint16_t>(GetBuffer() + offset, static_cast<uint16_t>(value));
}

int32_t TQLMBTreePage::PriorPage() const {
    return GetLE<int32_t>(GetBuffer() + kPriorOffset);
}

void TQLMBTreePage::SetPriorPage(int32_t pageNo) {
    PutLE<int32_t>(GetBuffer() + kPriorOffset, pageNo);
}

int32_t TQLMBTreePage::NextPage() const {
    return GetLE<int32_t>(GetBuffer() + kNextOffset);
}

void TQLMBTreePage::SetNextPage(int32_t pageNo) {
    PutLE<int32_t>(GetBuffer() + kNextOffset, pageNo);
}

int32_t TQLMBTreePage::KeySize() const {
    return Word(kKeySizeOffset);
}

int32_t TQLMBTreePage::Count() const {
    return Word(kCountOffset);
}

void TQLMBTreePage::SetCount(int32_t count) {
    // The count is stored in 16 bits, so a value outside 0..65535 would wrap; it is reported as
    // damage instead.
    if (count < 0 || count > 0xFFFF)
        RaiseDamaged();
    SetWord(kCountOffset, count);
}

int32_t TQLMBTreePage::ExtraSize() const {
    return Word(kExtraSizeOffset);
}

int32_t TQLMBTreePage::PayloadSize() const {
    return IsLeaf() ? keyRef_.LeafPayloadSize : NodePayloadSize;
}

int32_t TQLMBTreePage::EntrySize() const {
    return KeySize() + PayloadSize() + (Extended() ? ExtendedEntryExtra : 0);
}

int32_t TQLMBTreePage::Capacity() const {
    // Integer division drops the leftover bytes: a 4096-byte page with 16-byte entries holds (4096
    // - 18) / 16 = 254 entries, with 14 bytes unused.
    return (GetPageSize() - EntriesOffset()) / EntrySize();
}

uint8_t* TQLMBTreePage::EntryAddress(int32_t i) const {
    // Entries are packed without gaps, so entry i starts i whole entry sizes past the header.
    return GetBuffer() + EntriesOffset() + static_cast<ptrdiff_t>(i) * EntrySize();
}

void TQLMBTreePage::SetEntryKey(int32_t i, const uint8_t* key) {
    std::memcpy(EntryAddress(i), key, static_cast<size_t>(KeySize()));
}

TQLMRecordID TQLMBTreePage::RecordIDAt(int32_t i) const {
    if (!IsLeaf() || i < 0 || i >= Count())
        RaiseDamaged();
    return GetLE<TQLMRecordID>(PayloadAddress(i));
}

int32_t TQLMBTreePage::ChildPageAt(int32_t i) const {
    if (IsLeaf() || i < 0 || i >= Count())
        RaiseDamaged();
    return GetLE<int32_t>(PayloadAddress(i));
}

namespace {

// The entry whose payload starts with `wanted`'s bytes, `hint` first.
template <class T>
int32_t FindPayload(const TQLMBTreePage& page, const T& wanted, int32_t hint) {
    const int32_t count = page.Count();
    // Raw bytes are compared, so `wanted` must be laid out exactly as the payload is stored.
    auto holds = [&](int32_t i) {
        return std::memcmp(page.PayloadAddress(i), &wanted, sizeof wanted) == 0;
    };
    if (hint >= 0 && hint < count && holds(hint))
        return hint;
    for (int32_t i = 0; i < count; ++i)
        if (holds(i))
            return i;
    return -1;
}

} // namespace

int32_t TQLMBTreePage::FindRecordID(const TQLMRecordID& recordID, int32_t hint) const {
    if (!IsLeaf())
        RaiseDamaged();
    return FindPayload(*this, recordID, hint);
}

int32_t TQLMBTreePage::FindChild(int32_t childPageNo, int32_t hint) const {
    if (IsLeaf())
        RaiseDamaged();
    // Encoding the number little-endian first makes the byte comparison match the stored form on
    // any host byte order.
    uint8_t wanted[sizeof childPageNo];
    PutLE<int32_t>(wanted, childPageNo);
    return FindPayload(*this, wanted, hint);
}

void TQLMBTreePage::ClearHeader() {
    uint8_t* buffer = GetBuffer();
    // Zeroing sets key size, count and extra size to 0 at once; only the links need the non-zero
    // "no page" value.
    std::memset(buffer, 0, HeaderSize);
    PutLE<int32_t>(buffer + kPriorOffset, -1);
    PutLE<int32_t>(buffer + kNextOffset, -1);
}

void TQLMBTreePage::InitRootLeaf() {
    ClearHeader();
    SetRoot(true);
    SetLeaf(true);
    SetByte(10, 1);
    // Without the index's key size, Validate would reject this page the next time it is fetched.
    SetWord(kKeySizeOffset, keyRef_.KeySize);
}

void TQLMBTreePage::CopyEntriesFrom(const TQLMBTreePage& source, int32_t start, int32_t n) {
    // The header is copied first so that EntrySize, which reads this page's key size and flags,
    // matches the source. The root flag and links come along too, and the source's count is then
    // replaced by SetCount.
    std::memcpy(GetBuffer(), source.GetBuffer(), static_cast<size_t>(source.EntriesOffset()));
    std::memmove(EntryAddress(0), source.EntryAddress(start),
                 static_cast<size_t>(n) * static_cast<size_t>(EntrySize()));
    SetCount(n);
}

void TQLMBTreePage::AppendEntriesFrom(const TQLMBTreePage& source, int32_t start, int32_t n) {
    int32_t count = Count();
    // This page's entry size is used for the source's entries too, so both pages must share one
    // layout; nothing here checks that the entries fit.
    std::memcpy(EntryAddress(count), source.EntryAddress(start),
                static_cast<size_t>(n) * static_cast<size_t>(EntrySize()));
    SetCount(count + n);
}

void TQLMBTreePage::PrependEntriesFrom(const TQLMBTreePage& source, int32_t start, int32_t n) {
    int32_t count = Count();
    const auto entrySize = static_cast<size_t>(EntrySize());
    // The existing entries are shifted up by n, with memmove because the ranges overlap, to open a
    // gap at the front.
    std::memmove(EntryAddress(n), EntryAddress(0), static_cast<size_t>(count) * entrySize);
    std::memcpy(EntryAddress(0), source.EntryAddress(start), static_cast<size_t>(n) * entrySize);
    SetCount(count + n);
}

void TQLMBTreePage::Validate() const {
    const uint8_t* buffer = GetBuffer();
    bool flagsSound = buffer[0] <= 1 && buffer[1] <= 1 && buffer[11] <= 1;
    if (!flagsSound || KeySize() != keyRef_.KeySize || EntriesOffset() >= GetPageSize())
        RaiseDamaged();
    // This is computed in 64 bits so that a damaged count times the entry size cannot overflow. An
    // inner page without entries has no child to descend into.
    int64_t used = EntriesOffset() + int64_t{Count()} * EntrySize();
    if (used > GetPageSize() || (!IsLeaf() && Count() == 0))
        RaiseDamaged();
}

void TQLMBTreePage::RaiseDamaged() const {
    throw EQLMException::CreateFmt(20080, "Index error: damaged index page, page number = %d",
                                   {GetPageNo()});
}

TQLMBTreePageController& TQLMBTreePage::Controller() {
    // The choice is made on each call, so a page whose leaf flag changes, as the root's does when
    // it splits, gets the matching controller.
    if (IsLeaf())
        return leaf_;
    return node_;
}

TQLMBTreeNodeController& TQLMBTreePage::NodeController(int32_t code) {
    if (IsLeaf())
        throw EQLMException(code, "Internal index error");
    return node_;
}

bool TQLMBTreePage::FindForCondition(int32_t sessionID, bool first, TQLMKeyPath& path, uint8_t kind,
                                     const uint8_t* key, TQLMRecordID* found) {
    // Validate rejects empty inner pages, so this catches an empty leaf, such as a fresh root.
    if (Count() == 0)
        return false;
    return Controller().FindForCondition(sessionID, first, path, kind, key, found);
}
