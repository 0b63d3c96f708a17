/*
 * Runs the same cut drill one level higher, on a disk database. The workload creates a database,
 * adds three tables with their four files and table-list entries, drops one table and renames
 * another. The reopen check connects, reads each listed table's files and adds one more table.
 * AddTable and DropTable each end by committing the engine session's pages, so every table change
 * is a separate commit the drill can cut between. As in the page-level test, only an EQLMException
 * may escape a reopen.
 */
#include "dbengine/base/EQLMException.h"
#include "dbengine/base/TQLMMemoryStream.h"
#include "dbengine/storage/QLMSessionIDs.h"
#include "dbengine/storage/TQLMDiskDatabaseData.h"
#include "dbengine/storage/TQLMDiskPageManager.h"
#include "dbengine/storage/TQLMTableListFile.h"
#include "dbengine/storage/TQLMTableLocksFile.h"
#include "dbengine/storage/TQLMTableMetadataFile.h"
#include "dbengine/storage/TQLMTableMostUpdatedFile.h"
#include "dbengine/storage/TQLMTablePFSMapFile.h"
#include "tests/dbengine/storage/QLMDatabaseTestSupport.h"
#include "tests/dbengine/storage/support/TQLMCutDrill.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// All table-file work runs under the engine's internal session ID. Commits and rollbacks use the
// same ID, so they cover those pages.
constexpr int32_t kEngine = QLMInternalSessionID;

// Repeats "name;" until the text reaches at least 900 bytes. "Alpha;" has 6 bytes, so 150 copies
// make exactly 900, more than one 512-byte page of the workload's database can hold.
std::string Metadata(const std::string& table) {
    std::string text;
    while (text.size() < 900)
        text += table + ";";
    return text;
}

// Creates a table's four files and its table-list entry, as a disk table does.
void AddTable(TQLMDiskDatabaseData& db, const std::string& name) {
    TQLMDiskPageManager& pages = *db.DiskPageManager();
    TQLMTableListEntry entry;
    entry.SetName(name);
    // The ID is taken before AddEntry and passed to each file's CreateFile, so all four files
    // carry the entry's table ID.
    int32_t id = db.TableList()->NextTableID();
    entry.SetTableID(id);
    TQLMTableMetadataFile metadata(pages);
    entry.SetMetadataFileID(metadata.CreateFile(kEngine, id));
    TQLMMemoryStream stream;
    std::string text = Metadata(name);
    stream.Write(text.data(), static_cast<int32_t>(text.size()));
    metadata.SaveFromStream(kEngine, entry.MetadataFileID(), stream);
    TQLMTableMostUpdatedFile mostUpdated(pages, {});
    entry.SetMostUpdatedFileID(mostUpdated.CreateFile(kEngine, id));
    TQLMTablePFSMapFile map(pages, {});
    entry.SetPFSMapFileID(map.CreateFile(id));
    // The map gets three page numbers, so there is map content to save now and load back on
    // reopen.
    for (int32_t page : {40, 41, 42})
        map.AddMapPage(page);
    map.SaveMap(kEngine);
    TQLMTableLocksFile locks(pages, db.LockParams());
    // The locks file is sized by the database's session limit, which the workload sets to 40.
    entry.SetLocksFileID(locks.CreateFile(db.MaxSessionCount(), id));
    // The entry is added only after all four files exist, and the commit below covers the files
    // and the entry together.
    db.TableList()->AddEntry(entry);
    pages.CommitSessionPages(kEngine);
}

void DropTable(TQLMDiskDatabaseData& db, const std::string& name) {
    TQLMDiskPageManager& pages = *db.DiskPageManager();
    TQLMTableListEntry entry;
    // ASSERT_TRUE returns from this void function when the table is missing, so nothing is
    // deleted.
    ASSERT_TRUE(db.FindTableEntry(name, entry));
    db.TableList()->DeleteEntry(name);
    TQLMTableMetadataFile(pages).DeleteFile(kEngine, entry.MetadataFileID());
    TQLMTableMostUpdatedFile(pages, {}).DeleteFile(kEngine, entry.MostUpdatedFileID());
    TQLMTablePFSMapFile(pages, {}).DeleteFile(kEngine, entry.PFSMapFileID());
    TQLMTableLocksFile locks(pages, db.LockParams());
    // Unlike the other three files, the locks file is opened by its ID before DeleteFile, which
    // takes no ID.
    locks.OpenFile(entry.LocksFileID());
    locks.DeleteFile();
    pages.CommitSessionPages(kEngine);
}

// A small life of a database: created, three tables added, one dropped and
// one renamed, closed.
void Workload(TQLMFileSystem* fileSystem, const std::string& name) {
    TQLMDiskDatabaseData db(name, {}, fileSystem);
    TQLMTestSession creator(name);
    creator.Options.PageSize = 512;
    creator.Options.ExtentPageCount = 4;
    creator.Options.MaxSessionCount = 40;
    db.CreateDatabase(creator);
    TQLMTestSession session(name);
    db.ConnectSession(session);
    // On any throw, including one from a cut write, uncommitted engine pages are rolled back and
    // the session is disconnected. The exception is then rethrown, so the drill still sees it.
    try {
        for (const char* table : {"Alpha", "Beta", "Gamma"})
            AddTable(db, table);
        DropTable(db, "Beta");
        db.TableList()->RenameEntry("Gamma", "Delta");
        // A separate commit for the rename, the workload's last change.
        db.DiskPageManager()->CommitSessionPages(kEngine);
    } catch (...) {
        db.DiskPageManager()->RollbackSessionPages(kEngine);
        db.DisconnectSession(session);
        throw;
    }
    db.DisconnectSession(session);
}

// Whatever a broken run left behind opens and reads, or raises an engine
// error: never another exception or a crash.
void ExpectReopenIsSafe(const std::string& name, const std::string& what) {
    try {
        TQLMDiskDatabaseData db(name, {});
        TQLMTestSession session(name);
        db.ConnectSession(session);
        try {
            std::vector<std::string> names;
            db.GetTableNames(names);
            for (const std::string& table : names) {
                TQLMTableListEntry entry;
                db.FindTableEntry(table, entry);
                TQLMDiskPageManager& pages = *db.DiskPageManager();
                TQLMMemoryStream stream;
                TQLMTableMetadataFile(pages).LoadToStream(1, entry.MetadataFileID(), stream);
                TQLMTableMostUpdatedFile mostUpdated(pages, {});
                mostUpdated.OpenFile(entry.MostUpdatedFileID(), false);
                mostUpdated.ReadFile(1);
                TQLMTablePFSMapFile map(pages, {});
                map.OpenFile(entry.PFSMapFileID(), false);
                map.LoadMap(1);
                // The locks file is only opened, not read.
                TQLMTableLocksFile(pages, db.LockParams()).OpenFile(entry.LocksFileID());
            }
            // Adding a table checks that the reopened table list and free space still take writes.
            AddTable(db, "Epsilon");
        } catch (...) {
            // Disconnecting before the rethrow lets the outer catch sort the error without a
            // session left connected.
            db.DisconnectSession(session);
            throw;
        }
        db.DisconnectSession(session);
    } catch (const EQLMException&) {
    } catch (const std::exception& e) {
        ADD_FAILURE() << what << ": " << e.what();
    }
}

TEST(QLMDatabaseCrashSafety, ReopenAfterACutAtEveryWrite) {
    TQLMCutDrill drill(Workload, ExpectReopenIsSafe);
    int64_t writes = drill.CountWrites();
    // Fails when the workload makes too few writes for the drill to exercise much.
    ASSERT_GT(writes, 40) << "the workload no longer exercises much";
    drill.CutAtEveryWrite(writes);
}

TEST(QLMDatabaseCrashSafety, ReopenAfterWritesStartFailing) {
    TQLMCutDrill drill(Workload, ExpectReopenIsSafe);
    drill.FailFromEveryThirdWrite(drill.CountWrites());
}

} // namespace
