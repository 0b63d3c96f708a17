/*
 * Implements the owning definition list over a vector of unique pointers, where every checked
 * index access raises the range error when out of bounds. Add, Insert and SetItem pass the item
 * through CheckItem, which accepts anything in the base. Assign and AssignFromChecked create items
 * through InternalAddCreated, so they work only on lists that override it. Duplicate names are
 * found ignoring case: small lists compare each name with earlier ones, and large lists use a set
 * of upper-cased names. The base stream form carries only the count.
 */
#include "dbengine/base/TQLMMetaObjectDefs.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMDefStreamIO.h"
#include "dbengine/base/TQLMCollation.h"

#include <unordered_set>

TQLMMetaObjectDef* TQLMMetaObjectDefs::Add(std::unique_ptr<TQLMMetaObjectDef> definition) {
    CheckItem(*definition);
    items_.push_back(std::move(definition));
    return items_.back().get();
}

TQLMMetaObjectDef* TQLMMetaObjectDefs::AddOwnItem(std::unique_ptr<TQLMMetaObjectDef> definition) {
    items_.push_back(std::move(definition));
    return items_.back().get();
}

TQLMMetaObjectDef* TQLMMetaObjectDefs::InternalAddCreated() {
    throw EQLMException::CreateFmt(30339, "The method '%s' not overrided in class '%s'",
                                   {"InternalAddCreated", ClassName()});
}

void TQLMMetaObjectDefs::LoadFromStream(TQLMStream& stream) {
    Clear();
    // Only the count is read here; descendants read the items after calling this and learn how
    // many from LoadedCount.
    loadedCount_ = ReadDefInt32(stream, 10159);
}

void TQLMMetaObjectDefs::SaveToStream(TQLMStream& stream) {
    WriteDefInt32(stream, GetCount(), 10158);
}

namespace {

// Up to this many items a name is compared with the ones before it; beyond,
// the upper-cased names go into a set so that a list of thousands of columns
// is still copied in linear time.
constexpr int32_t kNamesComparedInPlace = 32;

// Quadratic over the list but allocates nothing; it is used only while the count is at most 32.
bool NameBefore(const TQLMMetaObjectDefs& list, int32_t index) {
    const std::string& name = list.GetItem(index)->Name;
    for (int32_t i = 0; i < index; ++i)
        if (TQLMCollation::SameUpperCase(list.GetItem(i)->Name, name))
            return true;
    return false;
}

} // namespace

void TQLMMetaObjectDefs::Assign(const TQLMMetaObjectDefs& source) {
    Clear();
    const int32_t count = source.GetCount();
    items_.reserve(static_cast<size_t>(count));
    // For example, 33 items switch to the set, while 32 items compare each name with those before
    // it, at most 496 comparisons.
    const bool hashed = count > kNamesComparedInPlace;
    std::unordered_set<std::string> names;
    for (int32_t i = 0; i < count; ++i) {
        const TQLMMetaObjectDef* item = source.GetItem(i);
        // The test runs before each copy, so a duplicate at position 5 leaves items 0..4 already
        // copied into this list.
        const bool duplicate = hashed ? !names.insert(TQLMCollation::UpperCase(item->Name)).second
                                      : NameBefore(source, i);
        if (duplicate)
            throw EQLMException::CreateFmt(10424, "Duplicate field name %s", {item->Name});
        InternalAddCreated()->Assign(*item);
    }
}

void TQLMMetaObjectDefs::AssignFromChecked(const TQLMMetaObjectDefs& source) {
    Clear();
    const int32_t count = source.GetCount();
    items_.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        InternalAddCreated()->Assign(*source.GetItem(i));
}

void TQLMMetaObjectDefs::CheckUniqueNames() const {
    const int32_t count = GetCount();
    const bool hashed = count > kNamesComparedInPlace;
    std::unordered_set<std::string> names;
    for (int32_t i = 0; i < count; ++i) {
        const TQLMMetaObjectDef* item = GetItem(i);
        const bool duplicate = hashed ? !names.insert(TQLMCollation::UpperCase(item->Name)).second
                                      : NameBefore(*this, i);
        if (duplicate)
            throw EQLMException::CreateFmt(10424, "Duplicate field name %s", {item->Name});
    }
}

void TQLMMetaObjectDefs::Delete(int32_t index) {
    CheckIndex(index);
    items_.erase(items_.begin() + index);
}

void TQLMMetaObjectDefs::Insert(int32_t index, std::unique_ptr<TQLMMetaObjectDef> definition) {
    // An index equal to the count is allowed and appends.
    if (index < 0 || index > GetCount())
        RaiseDefRangeError();
    CheckItem(*definition);
    items_.insert(items_.begin() + index, std::move(definition));
}

void TQLMMetaObjectDefs::Move(int32_t currentIndex, int32_t newIndex) {
    CheckIndex(currentIndex);
    CheckIndex(newIndex);
    // The item is taken out and then put back at newIndex of the shortened list. For example,
    // moving 0 to 2 in A,B,C gives B,C,A.
    auto item = std::move(items_[currentIndex]);
    items_.erase(items_.begin() + currentIndex);
    items_.insert(items_.begin() + newIndex, std::move(item));
}

// From the back: each Delete then frees one item without moving the rest.
void TQLMMetaObjectDefs::Clear() {
    while (GetCount() > 0)
        Delete(GetCount() - 1);
}

TQLMMetaObjectDef* TQLMMetaObjectDefs::GetItem(int32_t index) const {
    CheckIndex(index);
    return items_[index].get();
}

void TQLMMetaObjectDefs::SetItem(int32_t index, std::unique_ptr<TQLMMetaObjectDef> definition) {
    CheckIndex(index);
    CheckItem(*definition);
    items_[index] = std::move(definition);
}

int32_t TQLMMetaObjectDefs::IndexOfName(const std::string& name) const {
    // Linear search; when names repeat, the first match wins.
    for (size_t i = 0; i < items_.size(); ++i)
        if (TQLMCollation::SameUpperCase(items_[i]->Name, name))
            return static_cast<int32_t>(i);
    return -1;
}

TQLMMetaObjectDef* TQLMMetaObjectDefs::FindByName(const std::string& name) const {
    int32_t index = IndexOfName(name);
    return index < 0 ? nullptr : items_[index].get();
}

int32_t TQLMMetaObjectDefs::IndexOfObjectID(int32_t objectID) const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i]->ObjectID == objectID)
            return static_cast<int32_t>(i);
    return -1;
}

TQLMMetaObjectDef* TQLMMetaObjectDefs::FindByObjectID(int32_t objectID) const {
    int32_t index = IndexOfObjectID(objectID);
    return index < 0 ? nullptr : items_[index].get();
}

// Accepts any definition; descendants override it to reject other kinds.
void TQLMMetaObjectDefs::CheckItem(const TQLMMetaObjectDef&) const {}

void TQLMMetaObjectDefs::CheckIndex(int32_t index) const {
    if (index < 0 || index >= GetCount())
        RaiseDefRangeError();
}
