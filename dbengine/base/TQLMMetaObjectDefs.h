#pragma once

#include "dbengine/base/TQLMMetaObjectDef.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// An ordered list of definitions that owns its items. The table's managers
// keep the authoritative lists; cursors, components and the SQL layer take
// copies with Assign.
//
// Stream form of the base: the item count (int32); the descendants write
// their items after it. A failed load keeps the items read completely so far.
class TQLMMetaObjectDefs {
public:
    TQLMMetaObjectDefs() = default;
    TQLMMetaObjectDefs(const TQLMMetaObjectDefs&) = delete;
    TQLMMetaObjectDefs& operator=(const TQLMMetaObjectDefs&) = delete;
    virtual ~TQLMMetaObjectDefs() = default;

    virtual int32_t GetCount() const { return static_cast<int32_t>(items_.size()); }
    // Appends; the list owns the item. Returns it.
    virtual TQLMMetaObjectDef* Add(std::unique_ptr<TQLMMetaObjectDef> definition);
    // Creates an item of the list's item class, appends it and returns it.
    // The base has no item class and raises 30339.
    virtual TQLMMetaObjectDef* InternalAddCreated();
    // Clears, then reads the item count (LoadedCount).
    virtual void LoadFromStream(TQLMStream& stream);
    // Writes GetCount.
    virtual void SaveToStream(TQLMStream& stream);
    // Clears, then copies every source item in order; a name already in
    // this list (ignoring case) raises 10424.
    virtual void Assign(const TQLMMetaObjectDefs& source);
    // As Assign, for a source that Assign filled: its names are known to
    // differ and are not compared again.
    void AssignFromChecked(const TQLMMetaObjectDefs& source);
    // Raises what Assign would raise for this list as its source: 10424 for
    // the first name already in it before (ignoring case).
    void CheckUniqueNames() const;
    virtual void Delete(int32_t index);
    virtual void Insert(int32_t index, std::unique_ptr<TQLMMetaObjectDef> definition);
    virtual void Move(int32_t currentIndex, int32_t newIndex);
    virtual void Clear();

    // Indexes outside the list are range errors.
    TQLMMetaObjectDef* GetItem(int32_t index) const;
    // GetItem for an index the caller has just checked against GetCount.
    TQLMMetaObjectDef* ItemAt(int32_t index) const noexcept {
        return items_[static_cast<size_t>(index)].get();
    }
    // Frees the old item and puts the new one in its place.
    void SetItem(int32_t index, std::unique_ptr<TQLMMetaObjectDef> definition);

    // The first item whose name equals `name` after both are upper-cased by
    // the engine's case mapping; -1 / nullptr when none.
    int32_t IndexOfName(const std::string& name) const;
    TQLMMetaObjectDef* FindByName(const std::string& name) const;
    int32_t IndexOfObjectID(int32_t objectID) const;
    TQLMMetaObjectDef* FindByObjectID(int32_t objectID) const;

    // The item count read by the last LoadFromStream.
    int32_t LoadedCount() const noexcept { return loadedCount_; }

    virtual const char* ClassName() const { return "TQLMMetaObjectDefs"; }

protected:
    // Raises EQLMInvalidCast for a definition the list does not hold.
    virtual void CheckItem(const TQLMMetaObjectDef& definition) const;
    // Appends an item the list made of its own item class, which needs no
    // check (copies of definition lists add many).
    TQLMMetaObjectDef* AddOwnItem(std::unique_ptr<TQLMMetaObjectDef> definition);
    void CheckIndex(int32_t index) const;

    int32_t loadedCount_ = 0;

private:
    std::vector<std::unique_ptr<TQLMMetaObjectDef>> items_;
};
