#pragma once

#include "platform/data/TFieldDef.h"

#include <string>
#include <vector>

// The ordered column list of a dataset. Names are matched without regard to case.
class TFieldDefs {
public:
    void Clear() { items_.clear(); }
    void Reserve(int count) { items_.reserve(static_cast<size_t>(count < 0 ? 0 : count)); }
    TFieldDef& Add(const std::string& name, TFieldType type, int size = 0, bool required = false);
    TFieldDef& AddFieldDef(const TFieldDef& def);
    // For a caller whose names are known to be unique (the engine's checked
    // lists): no search for a duplicate, which costs a pass over the list.
    TFieldDef& AddUniqueFieldDef(const TFieldDef& def);

    int Count() const noexcept { return static_cast<int>(items_.size()); }
    const TFieldDef& Items(int index) const;
    TFieldDef& Items(int index);
    const TFieldDef& operator[](int index) const { return Items(index); }

    int IndexOf(const std::string& name) const; // -1 when absent
    const TFieldDef* Find(const std::string& name) const;

    const std::vector<TFieldDef>& List() const noexcept { return items_; }
    bool operator==(const TFieldDefs& other) const { return items_ == other.items_; }

private:
    std::vector<TFieldDef> items_;
};

// Case-insensitive comparison of names (ASCII letters only, so it never depends on
// the process locale).
bool SameName(const std::string& a, const std::string& b) noexcept;
// Splits "a;b;c" into its names, trimming blanks; empty parts are dropped.
std::vector<std::string> SplitFieldNames(const std::string& names);
