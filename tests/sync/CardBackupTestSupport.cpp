/*
 * Builds card and backup tables for the card backup tests, reads their rows back as text, damages
 * the backup's database files in place and records which tables a backup run writes. Rows are
 * appended by position and read back as fields joined with "|", with trailing spaces trimmed. The
 * damage helpers read the file through TQLMDatabaseImage, pick pages by page type, by owning table
 * and by searching the page bytes for a row's text, and overwrite those pages at their file
 * offset. Helpers that read a copy of the backup open it through an exclusive component named
 * "CheckedBackupCopy", which stays alive while its table is used. TWriteLog hooks the write events
 * of the backup and integrity databases.
 */
#include "tests/sync/CardBackupTestSupport.h"

#include "core/MakeMissingTables.h"
#include "core/TSchemaTables.h"
#include "dbengine/base/QLMConstants.h"
#include "sync/TBackupGeneration.h"
#include "sync/TBackupTableCheck.h"
#include "tests/dbengine/storage/support/TQLMDatabaseImage.h"
#include "tests/sync/CardBackupTables.h"

#include <algorithm>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <sys/stat.h>

namespace cardtest {

// Creates an empty table in `folder` with the given columns, in order; a non-empty `key` gets a
// primary, unique index on that field.
void MakeCardTable(const std::string& folder, const std::string& name,
                   const std::vector<TColumn>& columns, const std::string& key) {
    TTable table(nullptr);
    table.SetDatabaseName(folder);
    table.SetTableName(name);
    for (const TColumn& c : columns)
        table.FieldDefs().Add(c.name, c.type, c.size);
    // With an empty key the table is created with no index at all.
    if (!key.empty())
        table.IndexDefs().Add("", key, ixPrimary | ixUnique);
    table.CreateTable();
}

std::unique_ptr<TTable> CardTable(const std::string& folder, const std::string& name) {
    auto table = std::make_unique<TTable>(nullptr);
    table->SetDatabaseName(folder);
    table->SetTableName(name);
    return table;
}

// Appends each row in order, with values placed by position; the table is left open or closed as
// it was found.
void AppendRows(TDataSet& table, const std::vector<Row>& rows) {
    const bool wasOpen = table.Active();
    table.Open();
    for (const Row& row : rows)
        table.AppendRecord(row);
    if (!wasOpen)
        table.Close();
}

// Walks every record from the first, joining its fields with "|" in field order; the table's open
// state is kept as found.
Strings Rows(TDataSet& table) {
    Strings rows;
    const bool wasOpen = table.Active();
    table.Open();
    for (table.First(); !table.Eof(); table.Next()) {
        std::string row;
        for (int i = 0; i < table.FieldCount(); ++i) {
            std::string text = table.Fields(i).AsString();
            // Trims padding from fixed-size text: "Cedar   " becomes "Cedar". A field of only
            // spaces gives npos, npos + 1 wraps to 0, and the whole text is erased to "".
            text.erase(text.find_last_not_of(' ') + 1);
            row += (i ? "|" : "") + text;
        }
        rows.push_back(row);
    }
    if (!wasOpen)
        table.Close();
    return rows;
}

// The component is returned closed; by default it is bound to the data module's backup database.
std::unique_ptr<TQLMTable> BackupTable(const std::string& name, const char* database) {
    auto table = std::make_unique<TQLMTable>(nullptr);
    table->SetDatabaseName(database);
    table->SetTableName(name);
    return table;
}

// Unlike the card table, the backup table keeps Name as fixed-size characters, so its values come
// back padded and are trimmed by Rows.
void MakeCustomers(const std::string& folder, const std::vector<Row>& card,
                   const std::vector<Row>& backup) {
    MakeCardTable(folder, "Custs", {{"ID", ftInteger}, {"Name", ftString, 60}, {"Logo", ftBlob}},
                  "ID");
    AppendRows(*CardTable(folder, "Custs"), card);
    auto table = BackupTable("Custs");
    table->FieldDefs().Add("ID", ftInteger);
    table->FieldDefs().Add("Name", ftFixedChar, 60);
    table->FieldDefs().Add("Logo", ftBlob);
    table->CreateTable();
    // The index is added after CreateTable under the data module's key name, which BackupRows
    // looks for to order the rows.
    table->AddIndex(TDataModuleCardSync::PrimaryKeyName, "ID", ixPrimary | ixUnique);
    AppendRows(*table, backup);
}

// Rows come back in primary-key order when the table has that index, and otherwise in stored
// order.
Strings BackupRows(const std::string& name, const char* database) {
    auto table = BackupTable(name, database);
    table->Open();
    if (table->IndexDefs().Find(TDataModuleCardSync::PrimaryKeyName) != nullptr)
        table->SetIndexName(TDataModuleCardSync::PrimaryKeyName);
    return Rows(*table);
}

namespace {

const char* const kCardRoot = "d:\\kestrix";

std::unique_ptr<TTable> CardIn(const std::string& folder, const std::string& table) {
    return CardTable(std::string(kCardRoot) + "\\" + folder, table);
}

} // namespace

// Creates the tables the schema describes under the card root, then fills them with a fixed set of
// rows. Each row lists its values in the column order the schema gives that table.
void MakeCardWithRows(const TSandboxMachine& machine) {
    const char* const kCard = kCardRoot;
    MakeMissingTables(TSchemaTables::Load(std::string(SKYROW_SOURCE_DIR) + "/data/schema.txt"),
                      kCard);
    // Tables of the card that the schema does not describe.
    MakeCardTable("d:\\kestrix\\XRef", "Pilot", {{"Pilot", ftString, 30}}, "Pilot");
    // Each of the four raw stores gets the same two rows, so a test can expect identical contents
    // from all four.
    for (const char* raw : {"Raw0", "Raw1", "Raw3", "Raw"}) {
        const std::string folder = std::string(kCard) + "\\" + raw;
        // The sandbox folder is made before the table is created in the matching card path.
        machine.MakeFolder(std::string("D/kestrix/") + raw);
        MakeCardTable(folder, "RawData", {{"RawID", ftInteger}, {"Lati", ftFloat}}, "RawID");
        AppendRows(*CardTable(folder, "RawData"), {{1, 50.5}, {2, 50.25}});
    }
    AppendRows(*CardIn("cust", "Custs"), {{1, "Alder Farms"}, {2, "Birch Air"}, {3, "Cedar"}});
    AppendRows(*CardIn("XRef", "Pilot"), {{"Ann"}});
    AppendRows(*CardIn("XRef", "UnitName"), {{"Unit 7"}});
    AppendRows(*CardIn("XRef", "XRef"), {{1.5, 7, "Alder", "Alder Farms"}});
    AppendRows(*CardIn("Nav", "FldNavPt"), {{1, "North", "Gate", 50.1, -110.2, 700.0}});
    AppendRows(*CardIn("job", "tasks"), {{1, "North field", "image-1"}, {2, "Hill", "image-2"}});
    AppendRows(*CardIn("poly", "GoodArea"), {{1, "Area", 1, 10}});
    AppendRows(*CardIn("poly", "GoodVert"), {{10, 1, 1.0, 2.0, 3.0}, {10, 2, 4.0, 5.0, 6.0}});
    AppendRows(*CardIn("JobRaw", "JobRaw"), {{1, "North field", "Unit 7", "Ann", 46000.5}});
    // The value holds a zero byte, so it is built with an explicit length of 4; built from the
    // literal alone it would stop after two bytes.
    AppendRows(*CardIn("JobRaw", "RawRec"), {{1, std::string("\x01\x02\x00\x03", 4)}});
}

namespace {

// A kind of page of a table's rows: fixed-size rows, or the items that rows
// of varying size are kept in.
bool HoldsRowsOfType(int16_t type) {
    // Fixed-size row pages, or the pages of small or large items that hold rows of varying size.
    return type == PageTypeIDTableRows || type == PageTypeIDTableDataSmall ||
           type == PageTypeIDTableDataLarge;
}

bool HoldsRows(const std::vector<uint8_t>& page) {
    return HoldsRowsOfType(TQLMDatabaseImage::PageType(page));
}

} // namespace

// Overwrites one fixed-size row page of the backup file that contains `text`, either with zeros or
// with a copy of a metadata page. If several row pages match, the last one in file order is taken.
void DamageRowPage(const TSandboxMachine& machine, const std::string& text, bool zeros) {
    const std::string file = machine.Native("D/KestCardBackup.adb");
    const TQLMDatabaseImage image(file);
    std::vector<uint8_t> fill(image.PageSize(), 0);
    int32_t damaged = -1;
    for (int32_t pageNo = 0; pageNo < image.PageCount(); ++pageNo) {
        const std::vector<uint8_t> page = image.Page(pageNo);
        const int16_t type = TQLMDatabaseImage::PageType(page);
        // `fill` ends up as the last metadata page in file order; with no metadata page it stays
        // all zeros.
        if (type == QLMPageTypeIDTableMetadata && !zeros)
            fill = page;
        if (type == PageTypeIDTableRows &&
            std::search(page.begin(), page.end(), text.begin(), text.end()) != page.end())
            damaged = pageNo;
    }
    if (damaged < 0)
        throw std::runtime_error("no page of the backup holds " + text);
    std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
    // Widening to 64 bits before the multiply keeps the offset from overflowing. With 4096-byte
    // pages, page 3 starts 12288 bytes after PagesStart.
    out.seekp(image.PagesStart() + int64_t{damaged} * image.PageSize());
    out.write(reinterpret_cast<const char*>(fill.data()),
              static_cast<std::streamsize>(fill.size()));
}

// Zeros every page of the table that owns the first row-holding page containing `text`, whatever
// the page type and whether or not the page is in use.
void DamageWholeTable(const TSandboxMachine& machine, const std::string& text) {
    const std::string file = machine.Native("D/KestCardBackup.adb");
    const TQLMDatabaseImage image(file);
    int32_t owner = -1;
    // The search stops at the first matching page, so its owner decides which table is wiped.
    for (int32_t pageNo = 0; pageNo < image.PageCount() && owner < 0; ++pageNo) {
        const std::vector<uint8_t> page = image.Page(pageNo);
        if (HoldsRows(page) &&
            std::search(page.begin(), page.end(), text.begin(), text.end()) != page.end())
            owner = TQLMDatabaseImage::PageOwner(page);
    }
    if (owner < 0)
        throw std::runtime_error("no page of the backup holds " + text);
    const std::vector<char> zeros(image.PageSize(), 0);
    std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
    for (int32_t pageNo = 0; pageNo < image.PageCount(); ++pageNo) {
        if (TQLMDatabaseImage::PageOwner(image.Page(pageNo)) != owner)
            continue;
        out.seekp(image.PagesStart() + int64_t{pageNo} * image.PageSize());
        out.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
    }
}

namespace {

// Zeros `size` bytes at each of `offsets` of a file as a medium that loses
// them behind the file system's back: written through a descriptor of its
// own, the file's size and times as they were.
void ZeroBytesBehindTheFileSystem(const std::string& file, const std::vector<int64_t>& offsets,
                                  size_t size) {
    // The file's times are read first, so they can be put back after the bytes are changed; a
    // missing file throws before anything is written.
    struct stat before {};
    if (stat(file.c_str(), &before) != 0)
        throw std::runtime_error("no file to damage: " + file);
    const std::vector<char> zeros(size, 0);
    {
        std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
        for (const int64_t offset : offsets) {
            out.seekp(offset);
            out.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
        }
    }
    // utimensat takes the access time first and the modification time second.
    const timespec times[2] = {before.st_atim, before.st_mtim};
    if (utimensat(AT_FDCWD, file.c_str(), times, 0) != 0)
        throw std::runtime_error("the times of " + file + " cannot be put back");
}

// The same with whole pages of a database file.
void ZeroBehindTheFileSystem(const std::string& file, const TQLMDatabaseImage& image,
                             const std::vector<int32_t>& pages) {
    // Each page number becomes its byte offset, PagesStart plus page number times page size.
    std::vector<int64_t> offsets;
    for (const int32_t pageNo : pages)
        offsets.push_back(image.PagesStart() + int64_t{pageNo} * image.PageSize());
    ZeroBytesBehindTheFileSystem(file, offsets, image.PageSize());
}

// The pages in use of the table whose row `text` is, of the kinds `kind`
// takes, in file order from the one that holds that row on.
std::vector<int32_t> PagesOfTheTableOf(const TQLMDatabaseImage& image, const std::string& text,
                                       const std::function<bool(int16_t type)>& kind) {
    // Pages that the PFS marks as unused are skipped. The owner is taken from the first in-use row
    // page that contains `text`, and from then on every in-use page of that owner whose type
    // `kind` accepts is collected. Pages of the same table that come earlier in the file are left
    // out.
    std::vector<int32_t> pages;
    int32_t owner = -1;
    for (int32_t pageNo = 0; pageNo < image.PageCount(); ++pageNo) {
        const std::vector<uint8_t> page = image.Page(pageNo);
        // A page a table gave up keeps its old rows.
        if (!image.PFSInUse(pageNo))
            continue;
        // The owner is fixed once, so later matches in other tables do not change it.
        if (owner < 0 && HoldsRows(page) &&
            std::search(page.begin(), page.end(), text.begin(), text.end()) != page.end())
            owner = TQLMDatabaseImage::PageOwner(page);
        if (owner >= 0 && TQLMDatabaseImage::PageOwner(page) == owner &&
            kind(TQLMDatabaseImage::PageType(page)))
            pages.push_back(pageNo);
    }
    if (owner < 0)
        throw std::runtime_error("no page of the backup holds the row asked for");
    return pages;
}

} // namespace

// Zeros at most `pages` of the table's row pages, starting from the page holding `text`, and
// returns how many were zeroed. With 5 pages found and `pages` = 2, the first two are zeroed and 2
// is returned.
int LoseRowPages(const TSandboxMachine& machine, const std::string& text, int pages,
                 const std::string& damaged) {
    const std::string file = machine.Native(damaged);
    const TQLMDatabaseImage image(file);
    std::vector<int32_t> rowPages = PagesOfTheTableOf(image, text, HoldsRowsOfType);
    rowPages.resize(std::min(rowPages.size(), static_cast<size_t>(pages)));
    ZeroBehindTheFileSystem(file, image, rowPages);
    return static_cast<int>(rowPages.size());
}

// Zeros the middle large-value page of the table that holds `text`. With 4 such pages, index 4 / 2
// = 2, the third, is lost.
void LoseBlobPage(const TSandboxMachine& machine, const std::string& text) {
    const std::string file = machine.Native("D/KestCardBackup.adb");
    const TQLMDatabaseImage image(file);
    const std::vector<int32_t> blobPages = PagesOfTheTableOf(
        image, text, [](int16_t type) { return type == PageTypeIDTableDataLarge; });
    if (blobPages.empty())
        throw std::runtime_error("the table of the row asked for has no page of large values");
    ZeroBehindTheFileSystem(file, image, {blobPages[blobPages.size() / 2]});
}

// Zeros only the first in-use page of large values that contains `bytes`, in the database file
// `damaged`; no match throws.
void LoseValuePage(const TSandboxMachine& machine, const std::string& bytes,
                   const std::string& damaged) {
    const std::string file = machine.Native(damaged);
    const TQLMDatabaseImage image(file);
    for (int32_t pageNo = 0; pageNo < image.PageCount(); ++pageNo) {
        const std::vector<uint8_t> page = image.Page(pageNo);
        if (image.PFSInUse(pageNo) &&
            TQLMDatabaseImage::PageType(page) == PageTypeIDTableDataLarge &&
            std::search(page.begin(), page.end(), bytes.begin(), bytes.end()) != page.end()) {
            ZeroBehindTheFileSystem(file, image, {pageNo});
            return;
        }
    }
    throw std::runtime_error("no page of large values holds the bytes asked for");
}

// Zeros one 4096-byte block of the file, counted from 0. Block 3 covers bytes 12288 to 16383.
// `block` is widened to 64 bits by the multiply with kBlock.
void LoseFileBlock(const TSandboxMachine& machine, const std::string& file, int block) {
    constexpr int64_t kBlock = 4096;
    ZeroBytesBehindTheFileSystem(machine.Native(file), {block * kBlock}, kBlock);
}

// Finds the table that holds `text`, then zeros that table's first in-use page in file order,
// which may be of any type and may come before the row's page. Returns the number of the page
// lost.
int32_t LoseFirstPageOfTheTableOf(const TSandboxMachine& machine, const std::string& file,
                                  const std::string& text) {
    const std::string native = machine.Native(file);
    const TQLMDatabaseImage image(native);
    const std::vector<int32_t> rowPages = PagesOfTheTableOf(image, text, HoldsRowsOfType);
    const int32_t owner = TQLMDatabaseImage::PageOwner(image.Page(rowPages.front()));
    for (int32_t pageNo = 0; pageNo < image.PageCount(); ++pageNo) {
        if (image.PFSInUse(pageNo) && TQLMDatabaseImage::PageOwner(image.Page(pageNo)) == owner) {
            ZeroBehindTheFileSystem(native, image, {pageNo});
            return pageNo;
        }
    }
    throw std::runtime_error("the table of the row asked for has no page");
}

namespace {

// A component of its own for a database file that the data module does not
// name (a copy of the backup).
std::unique_ptr<TQLMDatabase> DatabaseOf(const std::string& file) {
    // Opened exclusively under a fixed name, so only one such component can be in use at a time.
    auto database = std::make_unique<TQLMDatabase>(nullptr);
    database->SetDatabaseName("CheckedBackupCopy");
    database->SetDatabaseFileName(file);
    database->SetExclusive(true);
    return database;
}

} // namespace

// Each entry reads "table: reason", as the table check reports it.
Strings UnreadableTables(const std::string& file) {
    Strings names;
    for (const auto& [table, why] : TBackupTableCheck(*DatabaseOf(file)).DamagedTables())
        names.push_back(table + ": " + why);
    return names;
}

// Names are sorted so tests can compare them with a fixed list.
Strings TablesOf(const std::string& file) {
    Strings names;
    DatabaseOf(file)->GetTableNames(names);
    std::sort(names.begin(), names.end());
    return names;
}

int TableRowCount(const std::string& file, const std::string& name) {
    int rows = 0;
    ReadTableOf(file, name, [&rows](TDataSet& table) { rows = table.RecordCount(); });
    return rows;
}

void ReadTableOf(const std::string& file, const std::string& name,
                 const std::function<void(TDataSet& table)>& read) {
    // The database component is held in a local until the end of the function, so the table bound
    // to "CheckedBackupCopy" can find it while it is open.
    const std::unique_ptr<TQLMDatabase> database = DatabaseOf(file);
    auto table = BackupTable(name, "CheckedBackupCopy");
    table->Open();
    read(*table);
    table->Close();
}

void DeleteRowsOf(const std::string& file, const std::string& name,
                  const std::function<bool(TDataSet& table)>& which) {
    const std::unique_ptr<TQLMDatabase> database = DatabaseOf(file);
    auto table = BackupTable(name, "CheckedBackupCopy");
    table->Open();
    table->First();
    // Next is called only for rows that are kept, because after Delete the cursor is already on
    // the following record.
    while (!table->Eof()) {
        if (which(*table))
            table->Delete();
        else
            table->Next();
    }
    table->Close();
}

// Replaces table `name` with one that has only `fields`, in the order given, and a single row.
// Each value is taken from the table's first record, unless `values` gives text for that field.
// The new table is created without indexes.
void LeaveEarlierLayout(const std::string& file, const std::string& name,
                        const std::vector<std::string>& fields,
                        const std::map<std::string, std::string>& values) {
    const std::unique_ptr<TQLMDatabase> database = DatabaseOf(file);
    auto table = BackupTable(name, "CheckedBackupCopy");
    table->Open();
    std::vector<TFieldDef> defs;
    Row row;
    for (const std::string& field : fields) {
        // Right after Open the cursor is on the first record, so FieldByName reads that row's
        // values.
        defs.push_back(*table->FieldDefs().Find(field));
        const auto value = values.find(field);
        row.push_back(value == values.end() ? table->FieldByName(field).Value()
                                            : TVariant(value->second));
    }
    table->Close();
    table->DeleteTable();
    // A fresh component is used to create the table again after DeleteTable.
    table = BackupTable(name, "CheckedBackupCopy");
    for (const TFieldDef& def : defs)
        table->FieldDefs().Add(def.Name, def.DataType, def.Size);
    table->CreateTable();
    AppendRows(*table, {row});
}

// The database component outlives the temporary table, which Rows opens and then closes.
Strings RowsOf(const std::string& file, const std::string& name) {
    const std::unique_ptr<TQLMDatabase> database = DatabaseOf(file);
    return Rows(*BackupTable(name, "CheckedBackupCopy"));
}

// The table is created in the data module's backup database, with no index.
void MakeBackupTable(const std::string& name, const std::vector<TColumn>& columns,
                     const std::vector<Row>& rows) {
    auto table = BackupTable(name);
    for (const TColumn& c : columns)
        table->FieldDefs().Add(c.name, c.type, c.size);
    table->CreateTable();
    AppendRows(*table, rows);
}

// The identity table is left out and the rest are sorted, so only the copied tables are compared.
Strings BackupTableNames(TDataModuleCardSync& sync) {
    Strings names;
    sync.QLMDatabaseBackup->GetTableNames(names);
    names.erase(std::remove(names.begin(), names.end(), TBackupGeneration::IdentityTableName),
                names.end());
    std::sort(names.begin(), names.end());
    return names;
}

// Replaces the insert and update handlers of both databases. Backup writes are logged as "insert
// T" or "update T". On the integrity database only rows of BackupTableEdits are logged, as
// "journal <FieldNo> @<RecordNumber>".
TWriteLog::TWriteLog(TDataModuleCardSync& sync) {
    TQLMDatabase& backup = *sync.QLMDatabaseBackup;
    backup.AfterInsertRecord = [this](TQLMDataSet*, const std::string& table,
                                      const TQLMArrayOfTQLMVariant&) {
        lines.push_back("insert " + table);
    };
    backup.AfterUpdateRecord =
        [this](TQLMDataSet*, const std::string& table, const TQLMArrayOfTQLMVariant&,
               const TQLMArrayOfTQLMVariant&) { lines.push_back("update " + table); };
    // The handlers capture `this`, so the log must exist for as long as the databases can raise
    // these events.
    auto journal = [this](TQLMDataSet* dataSet, const std::string& table) {
        if (table != "BackupTableEdits")
            return;
        lines.push_back("journal " + dataSet->FieldByName("FieldNo").AsString() + " @" +
                        dataSet->FieldByName("RecordNumber").AsString());
    };
    TQLMDatabase& integrity = *sync.QLMDatabaseIntegrity;
    integrity.AfterInsertRecord = [journal](TQLMDataSet* dataSet, const std::string& table,
                                            const TQLMArrayOfTQLMVariant&) {
        journal(dataSet, table);
    };
    integrity.AfterUpdateRecord =
        [journal](TQLMDataSet* dataSet, const std::string& table, const TQLMArrayOfTQLMVariant&,
                  const TQLMArrayOfTQLMVariant&) { journal(dataSet, table); };
}

} // namespace cardtest
