/*
 * Holds an in-memory table as rows tagged with increasing ids, and presents them through view_, a
 * list of row positions filtered by the current range and sorted by the current index. The cursor
 * is a position in view_, with -1 before the first row and view_.size() after the last. Bookmarks
 * carry the row id, so they survive re-sorting. Changes to rows, index or range rebuild the view.
 * Key searches, ranges and uniqueness checks share ComparePrefix, which compares a row with a key
 * only as far as the key goes.
 */
#include "platform/data/TMemoryTable.h"

#include "platform/data/EDatabaseError.h"
#include "platform/rtl/StrUtils.h"

#include <algorithm>
#include <cstring>

namespace {

TBookmark BookmarkOf(uint64_t id) {
    // A bookmark is the raw bytes of the row id; IdOf reads them back, giving 0 for a bookmark of
    // any other length.
    return TBookmark(reinterpret_cast<const char*>(&id), sizeof id);
}

uint64_t IdOf(const TBookmark& bookmark) {
    uint64_t id = 0;
    if (bookmark.size() == sizeof id) {
        std::memcpy(&id, bookmark.data(), sizeof id);
    }
    return id;
}

} // namespace

TMemoryTable::TMemoryTable(TComponent* owner) : TDataSet(owner) {}

TMemoryTable::~TMemoryTable() {
    DestroyDataSet();
}

void TMemoryTable::EmptyTable() {
    if (Active()) {
        CheckBrowseMode();
    }
    rows_.clear();
    // The view is only kept while open, so it is rebuilt and the cursor moved only then.
    if (Active()) {
        RebuildView();
        First();
    }
}

void TMemoryTable::InternalOpen() {
    if (FieldDefs().Count() == 0) {
        Error("No fields defined for the table");
    }
    for (const TIndexDef& index : IndexDefs().List()) {
        for (const std::string& name : SplitFieldNames(index.Fields)) {
            if (FieldDefs().IndexOf(name) < 0) {
                Error("Index '" + index.Name + "' names the unknown field '" + name + "'");
            }
        }
    }
    // Rows kept from an earlier session are resized to the current column count, padding with
    // default values or dropping trailing ones.
    for (Row& row : rows_) {
        row.values.resize(static_cast<size_t>(FieldDefs().Count()));
    }
    open_ = true;
    hasLow_ = hasHigh_ = false;
}

void TMemoryTable::InternalClose() {
    open_ = false;
    view_.clear();
}

std::vector<TMemoryTable::KeyPart> TMemoryTable::PartsOf(const TIndexDef& index) const {
    std::vector<std::string> desc = SplitFieldNames(index.DescFields);
    std::vector<std::string> ci = SplitFieldNames(index.CaseInsFields);
    auto listed = [](const std::vector<std::string>& names, const std::string& name) {
        return std::any_of(names.begin(), names.end(),
                           [&](const std::string& n) { return SameName(n, name); });
    };
    std::vector<KeyPart> parts;
    for (const std::string& name : SplitFieldNames(index.Fields)) {
        KeyPart part;
        part.field = FieldDefs().IndexOf(name);
        part.descending = (index.Options & ixDescending) != 0 || listed(desc, name);
        part.caseInsensitive = (index.Options & ixCaseInsensitive) != 0 || listed(ci, name);
        parts.push_back(part);
    }
    return parts;
}

void TMemoryTable::InternalSwitchIndex(const TIndexDef* index) {
    // Clears any range and puts the cursor before the first row.
    order_ = index == nullptr ? std::vector<KeyPart>() : PartsOf(*index);
    hasLow_ = hasHigh_ = false;
    RebuildView();
    cursor_ = -1;
}

int TMemoryTable::ComparePrefix(const std::vector<TVariant>& row, const std::vector<KeyPart>& parts,
                                const std::vector<TVariant>& key) const {
    // Stops at the shorter of key and parts, so a one-value key on "Name;City" compares Name only
    // and matches every city.
    for (size_t i = 0; i < key.size() && i < parts.size(); ++i) {
        const TVariant& a = row[parts[i].field];
        const TVariant& b = key[i];
        int c = 0;
        if (parts[i].caseInsensitive && a.GetKind() == TVariant::Kind::String &&
            b.GetKind() == TVariant::Kind::String) {
            // Case folding applies only when both sides are strings; descending parts flip the
            // sign after the comparison.
            c = UpperCase(a.AsString()).compare(UpperCase(b.AsString()));
            c = c < 0 ? -1 : (c > 0 ? 1 : 0);
        } else {
            c = TVariant::Compare(a, b);
        }
        if (parts[i].descending) {
            c = -c;
        }
        if (c != 0) {
            return c;
        }
    }
    return 0;
}

int TMemoryTable::CompareRows(const Row& a, const Row& b, const std::vector<KeyPart>& parts) const {
    std::vector<TVariant> key;
    for (const KeyPart& part : parts) {
        key.push_back(b.values[part.field]);
    }
    return ComparePrefix(a.values, parts, key);
}

void TMemoryTable::RebuildView() {
    view_.clear();
    for (size_t i = 0; i < rows_.size(); ++i) {
        const Row& row = rows_[i];
        // Rows below the low key or above the high key are left out; equal prefixes count as
        // inside, so both ends are inclusive.
        if (hasLow_ && ComparePrefix(row.values, order_, low_) < 0) {
            continue;
        }
        if (hasHigh_ && ComparePrefix(row.values, order_, high_) > 0) {
            continue;
        }
        view_.push_back(i);
    }
    std::stable_sort(view_.begin(), view_.end(), [this](size_t a, size_t b) {
        int c = CompareRows(rows_[a], rows_[b], order_);
        // Rows with equal keys fall back to id order, which is insertion order, so their order
        // holds across rebuilds.
        return c != 0 ? c < 0 : rows_[a].id < rows_[b].id;
    });
}

int TMemoryTable::FindInView(uint64_t id) const {
    for (size_t i = 0; i < view_.size(); ++i) {
        if (rows_[view_[i]].id == id) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void TMemoryTable::Fill(TRecordBuffer& buffer, const Row& row) const {
    buffer.Values = row.values;
    buffer.Deferred.assign(row.values.size(), 0);
    buffer.Bookmark = BookmarkOf(row.id);
    buffer.Native.clear();
}

void TMemoryTable::InternalFirst() {
    cursor_ = -1;
}

void TMemoryTable::InternalLast() {
    cursor_ = static_cast<long>(view_.size());
}

TGetResult TMemoryTable::GetRecord(TRecordBuffer& buffer, TGetMode mode) {
    long size = static_cast<long>(view_.size());
    // gmNext from -1 lands on the first row; at or past the end it returns grEOF without moving.
    // Other modes reread the current position.
    if (mode == gmNext) {
        if (cursor_ >= size) {
            return grEOF;
        }
        ++cursor_;
    } else if (mode == gmPrior) {
        if (cursor_ < 0) {
            return grBOF;
        }
        --cursor_;
    }
    if (cursor_ < 0) {
        return grBOF;
    }
    if (cursor_ >= size) {
        return grEOF;
    }
    Fill(buffer, rows_[view_[cursor_]]);
    return grOK;
}

void TMemoryTable::InternalGotoBookmark(const TBookmark& bookmark) {
    int position = FindInView(IdOf(bookmark));
    if (position < 0) {
        Error("Record not found");
    }
    cursor_ = position;
}

bool TMemoryTable::InternalBookmarkValid(const TBookmark& bookmark) {
    return FindInView(IdOf(bookmark)) >= 0;
}

int TMemoryTable::InternalGetRecordCount() {
    return static_cast<int>(view_.size());
}

int TMemoryTable::InternalGetRecNo() {
    return cursor_ >= 0 && cursor_ < static_cast<long>(view_.size()) ? static_cast<int>(cursor_) + 1
                                                                     : -1;
}

void TMemoryTable::InternalSetRecNo(int recNo) {
    cursor_ = recNo - 1;
}

void TMemoryTable::CheckUnique(const std::vector<TVariant>& values, uint64_t self) const {
    for (const TIndexDef& index : IndexDefs().List()) {
        if (!(index.Options & (ixPrimary | ixUnique))) {
            continue;
        }
        std::vector<KeyPart> parts = PartsOf(index);
        std::vector<TVariant> key;
        for (const KeyPart& part : parts) {
            key.push_back(values[part.field]);
        }
        // Scans all rows, not just the view, so a row hidden by the range still counts; self
        // excludes the row being edited.
        for (const Row& row : rows_) {
            if (row.id != self && ComparePrefix(row.values, parts, key) == 0) {
                Error("Key violation");
            }
        }
    }
}

void TMemoryTable::InternalPost(TRecordBuffer& buffer, bool inserting) {
    if (inserting) {
        CheckUnique(buffer.Values, 0);
        rows_.push_back(Row{nextId_++, buffer.Values});
        uint64_t id = rows_.back().id;
        RebuildView();
        int position = FindInView(id);
        // A row that falls outside the current range after posting leaves the cursor past the end.
        cursor_ = position >= 0 ? position : static_cast<long>(view_.size());
        return;
    }
    uint64_t id = IdOf(buffer.Bookmark);
    auto it = std::find_if(rows_.begin(), rows_.end(), [id](const Row& r) { return r.id == id; });
    if (it == rows_.end()) {
        Error("Record not found");
    }
    CheckUnique(buffer.Values, id);
    it->values = buffer.Values;
    RebuildView();
    int position = FindInView(id);
    cursor_ = position >= 0 ? position : static_cast<long>(view_.size());
}

void TMemoryTable::InternalDelete() {
    if (cursor_ < 0 || cursor_ >= static_cast<long>(view_.size())) {
        Error("Record not found");
    }
    // view_ maps the cursor to the row's place in rows_; erasing shifts later positions, so the
    // view is rebuilt before it is used again.
    size_t index = view_[cursor_];
    rows_.erase(rows_.begin() + static_cast<long>(index));
    long keep = cursor_;
    RebuildView();
    // Keeping the cursor puts it on the row that followed the deleted one; deleting the last row
    // leaves it past the end.
    cursor_ = keep;
}

bool TMemoryTable::InternalGotoKey(const std::vector<TVariant>& key, bool nearest) {
    if (order_.empty()) {
        Error("No index is in use");
    }
    // A linear scan of the sorted view: the first equal row wins, or with nearest the first row
    // above the key. A miss without nearest leaves the cursor where it was.
    for (size_t i = 0; i < view_.size(); ++i) {
        int c = ComparePrefix(rows_[view_[i]].values, order_, key);
        if (c == 0 || (nearest && c > 0)) {
            cursor_ = static_cast<long>(i);
            return c == 0;
        }
    }
    if (nearest) {
        cursor_ = static_cast<long>(view_.size());
    }
    return false;
}

void TMemoryTable::InternalSetRange(const std::vector<TVariant>* low,
                                    const std::vector<TVariant>* high) {
    // A null pointer leaves that end of the range open.
    hasLow_ = low != nullptr;
    hasHigh_ = high != nullptr;
    low_ = hasLow_ ? *low : std::vector<TVariant>();
    high_ = hasHigh_ ? *high : std::vector<TVariant>();
    RebuildView();
    cursor_ = -1;
}

void TMemoryTable::InternalCancelRange() {
    hasLow_ = hasHigh_ = false;
    RebuildView();
}
