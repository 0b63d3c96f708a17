#pragma once

#include "dbengine/base/TQLMVariant.h"
#include "platform/data/DataTypes.h"
#include "platform/data/TVariant.h"

#include <memory>
#include <string>
#include <vector>

// One parameter of a query's SQL text (":name"): its framework data type and
// value, and whether the application bound it (an unbound parameter takes
// its value from the master dataset's field of the same name). A value given
// in the engine's own form (by the SQL layer's subqueries) is handed to the
// statement as it is.
class TQLMQueryParam {
public:
    explicit TQLMQueryParam(std::string name) : name_(std::move(name)) {}

    const std::string& Name() const noexcept { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    TFieldType DataType() const noexcept { return dataType_; }
    void SetDataType(TFieldType type) noexcept { dataType_ = type; }
    const TVariant& Value() const noexcept { return value_; }
    // Binds the parameter; the type follows the value unless one was set.
    void SetValue(const TVariant& value);
    void Clear() { SetValue(TVariant()); }
    bool IsNull() const;
    bool Bound() const noexcept { return bound_; }
    void SetBound(bool bound) noexcept { bound_ = bound; }

    // A value in the engine's form; it takes the place of Value.
    void SetEngineValue(const TQLMVariant& value);
    const TQLMVariant* EngineValue() const noexcept { return engineValue_.get(); }

    // Type, value and engine value of `source` (not the name).
    void AssignValue(const TQLMQueryParam& source);
    // Whether a statement run with `other` gets the same value: same name,
    // type, kind and value (or the same engine type and bytes).
    bool SameValue(const TQLMQueryParam& other) const;

private:
    std::string name_;
    TFieldType dataType_ = ftUnknown;
    TVariant value_;
    bool bound_ = false;
    std::unique_ptr<TQLMVariant> engineValue_;
};

// The parameters of a query in the order they appear in its text; names
// compare without regard to letter case.
class TQLMQueryParams {
public:
    int Count() const noexcept { return static_cast<int>(items_.size()); }
    TQLMQueryParam& Items(int index) const { return *items_.at(index); }
    TQLMQueryParam& Add(const std::string& name);
    void Clear() noexcept { items_.clear(); }
    TQLMQueryParam* FindParam(const std::string& name) const;
    // Raises EDatabaseError "Parameter '%s' not found" when absent.
    TQLMQueryParam& ParamByName(const std::string& name) const;
    // Takes the values of the same-named parameters of `source`.
    void AssignValues(const TQLMQueryParams& source);
    // Becomes a copy of `source`: its parameters, names and values.
    void Assign(const TQLMQueryParams& source);
    // The same parameters in the same order with the same values.
    bool SameValues(const TQLMQueryParams& other) const;

    // The parameters that `sql` names (":name", outside quotes and
    // comments; "::" is no parameter), each name once, in order of first use.
    static std::vector<std::string> ParseNames(const std::string& sql);

private:
    std::vector<std::unique_ptr<TQLMQueryParam>> items_;
};
