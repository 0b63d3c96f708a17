#pragma once

#include <string>
#include <vector>

// The files a repair of a disk database makes beside the database file, on
// its file system, so that the repaired file takes the old one's place by a
// rename alone: the new database and, for the in-place variant, the working
// copy of the old one. They are named "<database file>.repair-<number>". A
// repair that a kill cut off leaves them behind; they are removed at the
// next repair and at the next exclusive open of the database. Names of a
// repair running in this process are never removed; those of another
// process are kept while it holds them open, and removing one it does not
// hold at that moment only makes that repair fail, leaving its database as
// it was.
class TQLMRepairFiles {
public:
    // Registers a new free name beside the database file as a live file of
    // this process's repair until the object goes.
    explicit TQLMRepairFiles(const std::string& databaseFileName);
    ~TQLMRepairFiles();
    TQLMRepairFiles(const TQLMRepairFiles&) = delete;
    TQLMRepairFiles& operator=(const TQLMRepairFiles&) = delete;

    // Another name of this repair (the working copy), registered likewise.
    std::string AddName();
    const std::string& FirstName() const noexcept { return names_.front(); }
    // Deletes the file of `name` and its rollback journal, when there.
    static void Delete(const std::string& name) noexcept;

    // Deletes the leftovers of earlier repairs of the database, with their
    // journals.
    static void RemoveLeftovers(const std::string& databaseFileName) noexcept;

private:
    std::string databaseFileName_;
    std::vector<std::string> names_;
};
