/*
 * Builds a throwaway database file for the disk-table tests. The first constructor creates the
 * file, creates the table's PFS map file and commits it under the internal session. The copy
 * constructor reopens that same file by name, with the recorded map page and a copy of the column
 * list. Columns added later are laid out again on each addition, and the size helpers read the
 * last column's offsets.
 */
#include "tests/dbengine/storage/TQLMTestDiskTable.h"

#include "dbengine/storage/QLMSessionIDs.h"
#include "dbengine/storage/TQLMTablePFSMapFile.h"
#include "tests/dbengine/storage/support/TQLMDatabaseImage.h"

TQLMTestDiskTable::TQLMTestDiskTable(uint16_t pageSize, TQLMFileSystem* fileSystem)
    : FileName(Folder.File("table.adb")), Pages({}, fileSystem) {
    Pages.CreateFile(FileName, pageSize, 4);
    TQLMTablePFSMapFile mapFile(Pages, {});
    // The map file's page number is kept so that a copy made with the second constructor refers to
    // the same map.
    MapFilePageNo = mapFile.CreateFile(kTableID);
    // Committing writes the new map pages to the file, so a reopened copy or FilePage can see
    // them.
    Pages.CommitSessionPages(QLMInternalSessionID);
}

TQLMTestDiskTable::TQLMTestDiskTable(const TQLMTestDiskTable& closed)
    : FileName(closed.FileName), MapFilePageNo(closed.MapFilePageNo) {
    bool readOnly = false;
    Pages.OpenFile(FileName, readOnly, true, false);
    Fields.Assign(closed.Fields);
    Fields.CalcFieldOffsets();
}

TQLMTestDiskTable::~TQLMTestDiskTable() {
    try {
        // Drops kSession's uncommitted pages before destroying; exceptions are swallowed because a
        // destructor must not throw.
        Pages.RollbackSessionPages(kSession);
        Pages.Destroy();
    } catch (...) {
    }
}

TQLMFieldDef& TQLMTestDiskTable::AddField(const std::string& name, int advancedType, int32_t size) {
    TQLMFieldDef& field = *Fields.AddFieldDef();
    field.Name = name;
    field.SetDataType(advancedType, size);
    Fields.CalcFieldOffsets();
    return field;
}

int32_t TQLMTestDiskTable::RecordBufferSize() const {
    // Precondition: at least one column. The size ends where the last laid-out column ends.
    const TQLMFieldDef& last = *Fields.GetFieldDef(Fields.GetCount() - 1);
    return last.BufferOffset + last.FullSize;
}

int32_t TQLMTestDiskTable::DiskRecordSize() const {
    const TQLMFieldDef& last = *Fields.GetFieldDef(Fields.GetCount() - 1);
    return last.StoredOffset + last.StoredSize;
}

std::vector<uint8_t> TQLMTestDiskTable::FilePage(int32_t pageNo) const {
    return TQLMDatabaseImage(FileName).Page(pageNo);
}
