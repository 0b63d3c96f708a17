#include "dbengine/access/TQLMEngine.h"

#include "dbengine/access/TQLMDatabase.h"
#include "dbengine/access/TQLMSession.h"
#include "dbengine/base/QLMShortcuts.h"
#include "dbengine/base/TQLMMemoryManager.h"
#include "dbengine/storage/TQLMDatabaseList.h"
#include "dbengine/storage/TQLMFileSystem.h"
#include "dbengine/storage/TQLMMemoryDatabaseData.h"
#include "dbengine/storage/TQLMTemporaryDatabaseData.h"

namespace {

template <class T>
void AddBuiltInDatabase(const char* name) {
    TQLMDatabaseList& list = OpenDatabaseList();
    list.Lock();
    try {
        if (list.FindByName(name) == nullptr)
            list.Add(std::make_unique<T>());
    } catch (...) {
        list.Unlock();
        throw;
    }
    list.Unlock();
}

// The engine starts when the program loads, before any code can reach it.
[[maybe_unused]] const bool gStarted = (TQLMEngine::Instance(), true);

} // namespace

std::string TQLMEngine::RefusedEnvironment() {
    return QLMShortcuts::EnvironmentRefusal();
}

TQLMEngine& TQLMEngine::Instance() {
    static TQLMEngine engine;
    return engine;
}

TQLMEngine::TQLMEngine() : sessions_(std::make_unique<TQLMSessionList>()) {
    // What the databases use while they close at process end is made first,
    // so that it goes after them.
    MemoryManager();
    TQLMFileSystem::OS();
    AddBuiltInDatabase<TQLMMemoryDatabaseData>("MEMORY");
    AddBuiltInDatabase<TQLMTemporaryDatabaseData>("TEMP");
    defaultSession_ = sessions_->AdoptSession(std::make_unique<TQLMSession>(nullptr, *sessions_));
    defaultSession_->SetSessionName("Default");
    // Datasets naming a database that no component has get one of these.
    RegisterDatabaseCreator(&TQLMDatabase::CreateForSession);
}

TQLMEngine::~TQLMEngine() {
    sessions_.reset(); // the sessions close their databases first
    OpenDatabaseList().Clear();
}

TQLMDataSetList& DataSetList() {
    return TQLMEngine::Instance().DataSets();
}

TQLMSessionList& Sessions() {
    return TQLMEngine::Instance().SessionList();
}

TQLMSession& DefaultSession() {
    return TQLMEngine::Instance().DefaultSession();
}
