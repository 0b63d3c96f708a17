/*
 * Creates each schema table that is not yet present below a root folder, and counts the tables
 * made. FolderBelow turns the schema's Windows-form path into the root's separator style.
 * MakeTable checks for the table and builds it, and MakeMissingTables walks every group's tables
 * in order.
 */
#include "core/MakeMissingTables.h"

#include "platform/os/FileSystem.h"
#include "platform/paradox/TTable.h"

namespace {

// The schema's folder (Windows form, "\BAGS\") below the root, with the
// root's own separators: a native root gets '/'.
std::string FolderBelow(const std::string& root, const std::string& path) {
    // For example, root "/data" with path "\BAGS\" gives "/data/BAGS/". A root that starts with
    // anything else keeps the backslashes.
    const bool native = !root.empty() && root.front() == '/';
    std::string folder = root;
    for (char ch : path)
        folder += native && ch == '\\' ? '/' : ch;
    return folder;
}

bool MakeTable(const TSchemaTables::TTableDef& def, const std::string& root) {
    std::string folder = FolderBelow(root, def.Path);
    // Trailing separators are dropped, but at least one character is kept, so a root of "/" stays
    // as it is.
    while (folder.size() > 1 && (folder.back() == '\\' || folder.back() == '/'))
        folder.pop_back();
    TTable table(nullptr);
    table.SetDatabaseName(folder);
    table.SetTableName(def.TableName);
    // An existing table is neither changed nor counted.
    if (table.Exists())
        return false;
    ForceDirectories(folder);
    for (const TSchemaTables::TField& field : def.Fields)
        table.FieldDefs().Add(field.Name, field.Type, field.Size, field.Required);
    // The primary index is declared before CreateTable as part of the new table. Secondary indexes
    // are added one at a time once the table exists.
    for (const TSchemaTables::TIndex& index : def.Indexes)
        if (index.Options & ixPrimary)
            table.IndexDefs().Add("", index.Fields, index.Options);
    table.CreateTable();
    for (const TSchemaTables::TIndex& index : def.Indexes)
        if (!(index.Options & ixPrimary))
            table.AddIndex(index.Name, index.Fields, index.Options);
    return true;
}

} // namespace

int MakeMissingTables(const TSchemaTables& schema, const std::string& root) {
    int made = 0;
    for (const TSchemaTables::TGroup& group : schema.Groups)
        for (const TSchemaTables::TTableDef& def : group.Tables)
            made += MakeTable(def, root) ? 1 : 0;
    return made;
}
