#include "dbengine/access/TQLMRepairFiles.h"

#include "dbengine/access/TQLMDatabaseFiles.h"
#include "dbengine/base/QLMRandomName.h"
#include "platform/os/FileNames.h"
#include "platform/os/FileSystem.h"
#include "platform/os/TFileSearch.h"
#include "platform/rtl/StrUtils.h"

#include <algorithm>
#include <mutex>

namespace {

const char* const kInfix = ".repair-";

// The last names of the repair files of this process's running repairs,
// upper-cased: the names compare as the file system's names do.
struct TLiveNames {
    std::mutex lock;
    std::vector<std::string> names;
};

TLiveNames& Live() {
    static TLiveNames live;
    return live;
}

void Register(const std::string& name) {
    TLiveNames& live = Live();
    std::lock_guard<std::mutex> guard(live.lock);
    live.names.push_back(UpperCase(ExtractFileName(name)));
}

void Unregister(const std::string& name) {
    TLiveNames& live = Live();
    std::lock_guard<std::mutex> guard(live.lock);
    const auto found =
        std::find(live.names.begin(), live.names.end(), UpperCase(ExtractFileName(name)));
    if (found != live.names.end())
        live.names.erase(found);
}

// Whether the file (a repair file or its journal) belongs to a running repair.
bool IsLive(std::string lastName) {
    lastName = UpperCase(lastName);
    const std::string journal = UpperCase(TQLMDatabaseFiles::JournalName(""));
    if (lastName.size() > journal.size() &&
        lastName.compare(lastName.size() - journal.size(), journal.size(), journal) == 0)
        lastName.resize(lastName.size() - journal.size());
    TLiveNames& live = Live();
    std::lock_guard<std::mutex> guard(live.lock);
    return std::find(live.names.begin(), live.names.end(), lastName) != live.names.end();
}

std::string FreeName(const std::string& databaseFileName) {
    return TQLMDatabaseFiles::FreeName(
        [&](int) { return MakeRandomName(databaseFileName + kInfix); });
}

} // namespace

TQLMRepairFiles::TQLMRepairFiles(const std::string& databaseFileName)
    : databaseFileName_(databaseFileName) {
    AddName();
}

TQLMRepairFiles::~TQLMRepairFiles() {
    for (const std::string& name : names_)
        Unregister(name);
}

std::string TQLMRepairFiles::AddName() {
    names_.push_back(FreeName(databaseFileName_));
    Register(names_.back());
    return names_.back();
}

void TQLMRepairFiles::Delete(const std::string& name) noexcept {
    TQLMDatabaseFiles::Delete(name);
}

void TQLMRepairFiles::RemoveLeftovers(const std::string& databaseFileName) noexcept {
    if (databaseFileName.empty())
        return;
    try {
        const std::string folder = ExtractFilePath(databaseFileName);
        std::vector<std::string> found;
        TSearchRec rec;
        for (int r = FindFirst(databaseFileName + kInfix + "*", 0, rec); r == 0; r = FindNext(rec))
            found.push_back(rec.Name);
        FindClose(rec);
        // A file some process holds open is not deleted (DeleteFile).
        for (const std::string& name : found)
            if (!IsLive(name))
                DeleteFile(folder + name);
    } catch (...) {
        // Leftovers only take room: a folder that cannot be searched keeps them.
    }
}
