/*
 * Builds field, index and constraint definitions from short test descriptions, so tests can set up
 * a table's schema in a few lines.
 */
#include "tests/dbengine/storage/support/QLMTestSchema.h"

std::unique_ptr<TQLMFieldDefs> Fields(const std::vector<TQLMTestColumn>& columns) {
    auto fields = std::make_unique<TQLMFieldDefs>();
    for (const TQLMTestColumn& column : columns) {
        TQLMFieldDef& field = *fields->AddFieldDef();
        field.Name = column.name;
        // SetDataType takes the type and size together from each column's description.
        field.SetDataType(column.type, column.size);
    }
    return fields;
}

std::unique_ptr<TQLMIndexDefs> Indexes(const std::vector<TQLMTestIndex>& indexes) {
    auto defs = std::make_unique<TQLMIndexDefs>();
    for (const TQLMTestIndex& index : indexes) {
        TQLMIndexDef& def = *defs->AddIndexDef();
        def.Name = index.name;
        // A primary index is always marked unique, whatever the description's unique flag says.
        def.Unique = index.unique || index.primary;
        def.Primary = index.primary;
        // The column count is set first, because GetColumn then fills the slots it made, in the
        // given order.
        def.SetColumnCount(static_cast<int32_t>(index.columns.size()));
        for (size_t i = 0; i < index.columns.size(); ++i)
            def.GetColumn(static_cast<int32_t>(i)).FieldName = index.columns[i];
    }
    return defs;
}

void AddKeyConstraint(TQLMConstraintDefs& constraints, const std::string& name,
                      const std::string& index, const std::vector<std::string>& columns,
                      bool primary) {
    TQLMConstraintDefUnique& key =
        primary ? static_cast<TQLMConstraintDefUnique&>(*constraints.AddPrimary())
                : *constraints.AddUnique();
    key.Name = name;
    // The key's backing index is named in Refs[2], while a foreign key names its referenced table
    // in Refs[0].
    key.Refs[2].Name = index;
    for (const std::string& column : columns)
        key.Columns.push_back({column, -1});
}

std::unique_ptr<TQLMConstraintDefForeignKey> ForeignKey(const std::string& name,
                                                        const std::string& referenced,
                                                        const std::vector<std::string>& columns,
                                                        uint8_t onDelete, uint8_t onUpdate,
                                                        uint8_t match) {
    auto key = std::make_unique<TQLMConstraintDefForeignKey>();
    key->Name = name;
    key->Refs[0].Name = referenced;
    for (const std::string& column : columns)
        key->Columns.push_back({column, -1});
    // The actions and match option are stored exactly as given; nothing here checks their values.
    key->OnDeleteAction = onDelete;
    key->OnUpdateAction = onUpdate;
    key->MatchOption = match;
    return key;
}
