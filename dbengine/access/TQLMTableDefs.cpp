// TQLMTable: the engine's definitions of the framework's field and index
// definitions.

#include "dbengine/access/TQLMTable.h"
#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMFieldTypes.h"

#include <algorithm>

namespace {

// Field lists may be separated by ',' as well as ';'.
std::vector<std::string> SplitFieldList(std::string text) {
    std::replace(text.begin(), text.end(), ',', ';');
    return SplitFieldNames(text);
}

bool ListHas(const std::vector<std::string>& names, const std::string& name) {
    return std::any_of(names.begin(), names.end(),
                       [&name](const std::string& item) { return SameName(item, name); });
}

void AddKeyConstraint(const TQLMIndexDef& index, TQLMConstraintDefs& constraints) {
    TQLMConstraintDefUnique* key = nullptr;
    if (index.Primary)
        key = constraints.AddPrimary();
    else if (index.Unique)
        key = constraints.AddUnique();
    if (key == nullptr)
        return;
    key->Name = index.Name;
    key->Refs[2].Name = index.Name;
    key->Refs[2].ObjectID = index.ObjectID;
    for (int32_t i = 0; i < index.GetColumnCount(); ++i)
        key->Columns.push_back({index.GetColumn(i).FieldName, -1});
}

} // namespace

void TQLMTable::BuildEngineIndexDef(TQLMIndexDef& index, const std::string& name,
                                    const std::string& fields, TIndexOptions options,
                                    const std::string& descFields,
                                    const std::string& caseInsFields) const {
    if (name.empty())
        throw EQLMException::CreateFmt(20048, "Invalid index name '%s'", {std::string()});
    if (fields.empty())
        throw EQLMException::CreateFmt(20049, "Cannot find index field '%s'", {std::string()});
    index.Name = name.substr(0, 255);
    index.Kind = 0;
    index.Unique = (options & (ixUnique | ixPrimary)) != 0;
    index.Primary = (options & ixPrimary) != 0;
    const std::vector<std::string> columns = SplitFieldList(fields);
    const std::vector<std::string> descending = SplitFieldList(descFields);
    const std::vector<std::string> caseInsensitive = SplitFieldList(caseInsFields);
    index.SetColumnCount(static_cast<int32_t>(columns.size()));
    for (size_t i = 0; i < columns.size(); ++i) {
        const std::string& column = columns[i];
        if (FieldDefs().IndexOf(column) < 0)
            throw EQLMException::CreateFmt(20050, "Cannot find index field '%s'", {column});
        TQLMIndexColumn& target = index.GetColumn(static_cast<int32_t>(i));
        target.FieldName = column;
        target.Descending = (options & ixDescending) != 0 || ListHas(descending, column);
        target.CaseInsensitive =
            (options & ixCaseInsensitive) != 0 || ListHas(caseInsensitive, column);
    }
}

void TQLMTable::BuildEngineDefs(TQLMFieldDefs& fields, TQLMIndexDefs& indexes,
                                TQLMConstraintDefs& constraints) const {
    fields.Clear();
    indexes.Clear();
    constraints.Clear();
    for (int i = 0; i < FieldDefs().Count(); ++i) {
        const TFieldDef& def = FieldDefs().Items(i);
        TQLMFieldDef& field = *fields.AddFieldDef();
        field.Name = def.Name.substr(0, 255);
        field.SetDataType(VCLToAdvancedFieldType(static_cast<TQLMVCLFieldType>(def.DataType)),
                          def.Size);
        if (def.Required && !Temporary())
            constraints.AddNotNull()->Refs[2].Name = field.Name;
    }
    for (int i = 0; i < IndexDefs().Count(); ++i) {
        const TIndexDef& def = IndexDefs().Items(i);
        TQLMIndexDef& index = *indexes.AddIndexDef();
        BuildEngineIndexDef(index, def.Name, def.Fields, def.Options, def.DescFields,
                            def.CaseInsFields);
        if (!Temporary())
            AddKeyConstraint(index, constraints);
    }
}
