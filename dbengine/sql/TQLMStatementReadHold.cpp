#include "dbengine/sql/TQLMStatementReadHold.h"

#include "dbengine/access/TQLMBaseDatabase.h"
#include "dbengine/access/TQLMLocalSession.h"
#include "dbengine/access/TQLMQuery.h"
#include "dbengine/storage/TQLMDiskDatabaseData.h"
#include "dbengine/storage/TQLMDiskPageManager.h"

TQLMStatementReadHold::TQLMStatementReadHold(TQLMQuery* query) {
    TQLMBaseDatabase* database = query != nullptr ? query->Database() : nullptr;
    auto* session =
        database != nullptr ? dynamic_cast<TQLMLocalSession*>(database->Handle()) : nullptr;
    auto* data =
        session != nullptr ? dynamic_cast<TQLMDiskDatabaseData*>(session->DatabaseData()) : nullptr;
    TQLMDiskPageManager* pages = data != nullptr ? data->DiskPageManager() : nullptr;
    if (pages == nullptr)
        return;
    pages->BeginFileRead();
    pages_ = pages;
}

TQLMStatementReadHold::~TQLMStatementReadHold() {
    if (pages_ != nullptr)
        pages_->EndFileRead();
}
