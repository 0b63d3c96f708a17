/*
 * Joins a session on construction and keeps a duplicate-free list of the datasets that use the
 * database. On destruction it tells each remaining dataset that the database is gone, then leaves
 * its session.
 */
#include "dbengine/access/TQLMBaseDatabase.h"

#include "dbengine/access/TQLMDataSet.h"
#include "dbengine/access/TQLMEngine.h"
#include "dbengine/access/TQLMSession.h"
#include "dbengine/access/TQLMSessionList.h"

#include <algorithm>

TQLMBaseDatabase::TQLMBaseDatabase(TComponent* owner) : TComponent(owner) {
    TQLMSession* session = dynamic_cast<TQLMSession*>(owner);
    if (session == nullptr)
        session = Sessions().DefaultSession();
    if (session != nullptr)
        sessionName_ = session->SessionName();
    MoveToSession(session);
}

TQLMBaseDatabase::~TQLMBaseDatabase() {
    // Set first, so Destroying() already reports true while the datasets are being told.
    destroying_ = true;
    while (!dataSets_.empty()) {
        TQLMDataSet* dataSet = dataSets_.back();
        // Popped before DatabaseGone, so a RemoveDataSet made from there finds nothing and the
        // loop never meets the dataset again.
        dataSets_.pop_back();
        dataSet->DatabaseGone(this);
    }
    MoveToSession(nullptr);
}

void TQLMBaseDatabase::MoveToSession(TQLMSession* session) {
    if (session == session_)
        return;
    if (session_ != nullptr)
        session_->RemoveDatabase(this);
    session_ = session;
    if (session_ != nullptr)
        session_->AddDatabase(this);
}

void TQLMBaseDatabase::AddDataSet(TQLMDataSet* dataSet) {
    if (std::find(dataSets_.begin(), dataSets_.end(), dataSet) == dataSets_.end())
        dataSets_.push_back(dataSet);
}

void TQLMBaseDatabase::RemoveDataSet(TQLMDataSet* dataSet) noexcept {
    auto it = std::find(dataSets_.begin(), dataSets_.end(), dataSet);
    if (it != dataSets_.end())
        dataSets_.erase(it);
}

void TQLMBaseDatabase::CloseDataSets() {
    for (int i = DataSetCount() - 1; i >= 0; --i)
        if (i < DataSetCount())
            DataSets(i)->Disconnect();
}
