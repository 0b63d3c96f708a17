#pragma once

#include "platform/data/TIndexDef.h"

#include <string>
#include <vector>

// The index list of a dataset. Names are matched without regard to case.
class TIndexDefs {
public:
    void Clear() { items_.clear(); }
    TIndexDef& Add(const std::string& name, const std::string& fields, TIndexOptions options);
    TIndexDef& AddIndexDef(const TIndexDef& def);
    void Remove(int index);

    int Count() const noexcept { return static_cast<int>(items_.size()); }
    const TIndexDef& Items(int index) const;
    const TIndexDef& operator[](int index) const { return Items(index); }

    int IndexOf(const std::string& name) const; // -1 when absent
    const TIndexDef* Find(const std::string& name) const;
    // The index whose fields begin with the given ';' list (primary preferred); nullptr when none.
    const TIndexDef* GetIndexForFields(const std::string& fields, bool caseInsensitive) const;
    const TIndexDef* FindPrimary() const;

    const std::vector<TIndexDef>& List() const noexcept { return items_; }

private:
    std::vector<TIndexDef> items_;
};
