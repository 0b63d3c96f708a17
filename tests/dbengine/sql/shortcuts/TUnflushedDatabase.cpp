/*
 * Builds a database component whose file writes go through `files`, a file system that skips
 * flushes. The constructor first creates the file with a throwaway component when it is missing.
 * It then adds a disk database object for the file to the list of open databases, carrying the
 * component's crypto info and `files`, and only after that opens a second component, so that
 * object is already listed when the component opens. The destructor closes the component and takes
 * the object off the list; Data looks it up by file name.
 */
#include "tests/dbengine/sql/shortcuts/TUnflushedDatabase.h"

#include "dbengine/base/TQLMCryptoInfo.h"
#include "dbengine/storage/TQLMDatabaseList.h"
#include "dbengine/storage/TQLMDiskDatabaseData.h"
#include "tests/dbengine/storage/support/TQLMFaultyFileSystem.h"

namespace {

std::unique_ptr<TQLMDatabase> Component(const std::string& name, const std::string& file,
                                        bool exclusive, const std::string& password) {
    auto database = std::make_unique<TQLMDatabase>(nullptr);
    database->SetDatabaseName(name);
    database->SetDatabaseFileName(file);
    database->SetExclusive(exclusive);
    // One lock retry with a delay of one, so a lock that another connection holds fails quickly
    // instead of stalling the scenario.
    database->LockParams().SetRetryCount(1);
    database->LockParams().SetDelay(1);
    // An empty password leaves the file unencrypted; any other password uses Rijndael 128.
    if (!password.empty()) {
        database->CryptoParams().SetCryptoAlgorithm(craRijndael_128);
        database->CryptoParams().SetPassword(password);
    }
    return database;
}

} // namespace

TUnflushedDatabase::TUnflushedDatabase(TQLMFaultyFileSystem& files, const std::string& name,
                                       const std::string& file, bool exclusive,
                                       const std::string& password)
    : file_(file) {
    {
        // Made and closed through the system's files: its database object goes with it.
        const auto maker = Component(name, file, exclusive, password);
        if (!maker->DatabaseExists())
            maker->CreateDatabase();
    }
    // Built with the same arguments as the maker, so its crypto settings match the ones the file
    // was created with.
    database_ = Component(name, file, exclusive, password);
    TQLMCryptoInfo crypto;
    // The crypto info comes from the password set by Component and goes to the listed object,
    // which reads the file through `files`.
    database_->CryptoParams().GetCryptoInfo(crypto);
    OpenDatabaseList().Add(std::make_unique<TQLMDiskDatabaseData>(file, crypto, &files));
    database_->Open();
}

TUnflushedDatabase::~TUnflushedDatabase() {
    database_->Close();
    // The object may already be off the list; it is removed only when it is still found.
    if (TQLMDatabaseData* left = OpenDatabaseList().FindByName(file_))
        OpenDatabaseList().Remove(left);
}

TQLMDatabaseData* TUnflushedDatabase::Data() const {
    return OpenDatabaseList().FindByName(file_);
}
