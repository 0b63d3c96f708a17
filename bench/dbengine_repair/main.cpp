// bench_dbengine_repair [RAW_TABLES] [FOLDER]: builds a database shaped like
// the card backup (RAW_TABLES raw-data tables of 13,000 GPS fixes each, 10 by
// default: 11.5 MB with the job and customer tables, the size of the demo's
// backup), then makes a plain copy of its file and repairs it, each variant
// on a copy of its own, and prints for each the time taken and the calls it
// made on files. Given a FOLDER, it works there and keeps the files.
//
//   what            MB  seconds  writes  syncs  sizes
//
// Goal: the repair's calls grow with the file's pages, not with its rows (a
// commit a row made over 140,000 of them for a 1.8 MB file, and took
// minutes), so that the card backup repairs in seconds. The repaired file
// must hold the same rows; the program fails when it does not.
#include "dbengine/access/TQLMDatabase.h"
#include "dbengine/access/TQLMEngine.h"
#include "dbengine/access/TQLMLocalCursor.h"
#include "dbengine/access/TQLMTable.h"
#include "dbengine/sql/TQLMLocalSQLProcessor.h"
#include "platform/os/FileSystem.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Calls on files, counted by the functions below, which stand in for the C
// library's in this program: standard input, output and error are left out.
std::atomic<long> gWrites{0};
std::atomic<long> gSyncs{0};
std::atomic<long> gSizes{0};

bool Counted(int fd) {
    return fd > 2;
}

} // namespace

extern "C" {

ssize_t write(int fd, const void* bytes, size_t count) {
    if (Counted(fd))
        ++gWrites;
    return syscall(SYS_write, fd, bytes, count);
}

ssize_t pwrite(int fd, const void* bytes, size_t count, off_t offset) {
    if (Counted(fd))
        ++gWrites;
    return syscall(SYS_pwrite64, fd, bytes, count, offset);
}

ssize_t pwrite64(int fd, const void* bytes, size_t count, off_t offset) {
    return pwrite(fd, bytes, count, offset);
}

int fsync(int fd) {
    if (Counted(fd))
        ++gSyncs;
    return static_cast<int>(syscall(SYS_fsync, fd));
}

int fdatasync(int fd) {
    if (Counted(fd))
        ++gSyncs;
    return static_cast<int>(syscall(SYS_fdatasync, fd));
}

int ftruncate(int fd, off_t length) noexcept {
    if (Counted(fd))
        ++gSizes;
    return static_cast<int>(syscall(SYS_ftruncate, fd, length));
}

int ftruncate64(int fd, off_t length) noexcept {
    return ftruncate(fd, length);
}

} // extern "C"

namespace {

constexpr int kRawRows = 13000;

void AddRawColumns(TQLMTable& table) {
    TFieldDefs& f = table.FieldDefs();
    f.Add("RawID", ftInteger, 0, true);
    f.Add("GPSNow", ftDateTime);
    f.Add("Lati", ftFloat);
    f.Add("Longi", ftFloat);
    f.Add("Alti", ftFloat);
    f.Add("PointType", ftInteger);
    f.Add("LatiSD", ftFloat);
    f.Add("LongiSD", ftFloat);
    f.Add("AltiSD", ftFloat);
    f.Add("Status", ftInteger);
    f.Add("Filled", ftBoolean);
    table.IndexDefs().Add("PK", "RawID", ixPrimary);
}

void AddTaskColumns(TQLMTable& table) {
    TFieldDefs& f = table.FieldDefs();
    f.Add("CustomerID", ftInteger);
    f.Add("TaskName", ftString, 60);
    f.Add("TaskImage", ftBlob);
    f.Add("LastUpdated", ftDateTime);
}

void AddCustomerColumns(TQLMTable& table) {
    TFieldDefs& f = table.FieldDefs();
    f.Add("ID", ftInteger, 0, true);
    f.Add("Name", ftString, 60);
    table.IndexDefs().Add("PK", "ID", ixPrimary);
}

// Makes the table and fills it in one transaction.
void MakeTable(TQLMDatabase& db, const std::string& name,
               const std::function<void(TQLMTable&)>& columns, int rows,
               const std::function<std::vector<TVariant>(int)>& row) {
    TQLMTable table(nullptr);
    table.SetDatabaseName(db.DatabaseName());
    table.SetTableName(name);
    columns(table);
    table.CreateTable();
    table.Open();
    db.StartTransaction();
    for (int i = 1; i <= rows; ++i)
        table.AppendRecord(row(i));
    db.Commit(true);
    table.Close();
}

void MakeBackup(const std::string& file, int rawTables) {
    TQLMDatabase db(nullptr);
    db.SetDatabaseName("BUILD");
    db.SetDatabaseFileName(file);
    db.CreateDatabase();
    db.Open();
    for (int t = 0; t < rawTables; ++t)
        MakeTable(db, "CurrentRawData" + std::to_string(t), AddRawColumns, kRawRows, [t](int id) {
            return std::vector<TVariant>{id,
                                         46000.0 + t + id / 86400.0,
                                         49.2 + id * 1e-5,
                                         -122.69 - id * 1e-6,
                                         30.0 + id % 17,
                                         id % 97 == 0 ? 4096 : 0,
                                         0.8,
                                         0.9,
                                         1.4,
                                         2,
                                         true};
        });
    MakeTable(db, "Custs", AddCustomerColumns, 200, [](int id) {
        return std::vector<TVariant>{id, "Customer " + std::to_string(id)};
    });
    MakeTable(db, "Tasks", AddTaskColumns, 24, [](int id) {
        std::string image(24 * 1024, '\0');
        for (size_t i = 0; i < image.size(); ++i)
            image[i] = static_cast<char>((i * 7 + static_cast<size_t>(id)) % 251);
        return std::vector<TVariant>{id % 5, "Task " + std::to_string(id), image, 46000.5};
    });
    db.Close();
}

// Rows of each table of the file.
std::map<std::string, int> RowCounts(const std::string& file) {
    TQLMDatabase db(nullptr);
    db.SetDatabaseName("CHECK");
    db.SetDatabaseFileName(file);
    db.Open();
    std::vector<std::string> names;
    db.GetTableNames(names);
    std::map<std::string, int> counts;
    for (const std::string& name : names) {
        TQLMTable table(nullptr);
        table.SetDatabaseName("CHECK");
        table.SetTableName(name);
        table.Open();
        counts[name] = table.RecordCount();
        table.Close();
    }
    db.Close();
    return counts;
}

struct TFigures {
    double seconds;
    long writes, syncs, sizes;
};

TFigures Measure(const std::function<void()>& work) {
    gWrites = 0;
    gSyncs = 0;
    gSizes = 0;
    const auto start = std::chrono::steady_clock::now();
    work();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return {took.count(), gWrites, gSyncs, gSizes};
}

void Print(const char* what, double megabytes, const TFigures& f) {
    std::printf("%-18s %6.1f %8.2f %7ld %6ld %6ld\n", what, megabytes, f.seconds, f.writes, f.syncs,
                f.sizes);
    std::fflush(stdout);
}

bool Repair(const std::string& file, bool inPlace) {
    TQLMDatabase db(nullptr);
    db.SetDatabaseName(inPlace ? "INPLACE" : "REPAIR");
    db.SetDatabaseFileName(file);
    db.SetExclusive(true);
    std::string log;
    const bool repaired = db.RepairDatabaseLog(log, inPlace);
    if (!log.empty())
        std::fprintf(stderr, "%s\n", log.c_str());
    return repaired && log.empty();
}

} // namespace

int main(int argc, char** argv) {
    const int rawTables = argc > 1 ? std::atoi(argv[1]) : 10;
    namespace fs = std::filesystem;
    const fs::path folder = argc > 2 ? fs::path(argv[2])
                                     : fs::temp_directory_path() /
                                           ("bench_dbengine_repair." + std::to_string(getpid()));
    fs::create_directories(folder);
    int status = 0;
    try {
        TQLMEngine::Instance();
        RegisterLocalTableCursors();
        RegisterSQLEngine();
        const std::string backup = (folder / "KestCardBackup.adb").string();
        MakeBackup(backup, rawTables);
        const double megabytes = static_cast<double>(fs::file_size(backup)) / (1024.0 * 1024.0);
        const std::map<std::string, int> rows = RowCounts(backup);
        std::printf("%-18s %6s %8s %7s %6s %6s\n", "what", "MB", "seconds", "writes", "syncs",
                    "sizes");
        const std::string copy = (folder / "copy.adb").string();
        Print("plain copy", megabytes, Measure([&] {
                  if (!CopyFile(backup, copy, false))
                      throw std::runtime_error("the copy failed");
              }));
        for (const bool inPlace : {false, true}) {
            const std::string repaired =
                (folder / (inPlace ? "inplace.adb" : "repair.adb")).string();
            if (!CopyFile(backup, repaired, false))
                throw std::runtime_error("the copy failed");
            bool done = false;
            Print(inPlace ? "repair in place" : "repair", megabytes,
                  Measure([&] { done = Repair(repaired, inPlace); }));
            if (!done || RowCounts(repaired) != rows) {
                std::fprintf(stderr, "the repair%s did not give the same rows\n",
                             inPlace ? " in place" : "");
                status = 1;
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_dbengine_repair: %s\n", e.what());
        status = 1;
    }
    if (argc <= 2)
        fs::remove_all(folder);
    return status;
}
