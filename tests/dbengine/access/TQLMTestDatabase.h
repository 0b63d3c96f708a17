#pragma once

// A database component for the session and dataset tests: opening and
// closing only count and flip a flag (a failure can be asked for), and the
// transaction is a flag. TQLMTestDatabase::Register makes sessions create
// this kind for datasets that name an unknown database.

#include "dbengine/access/TQLMBaseDatabase.h"
#include "dbengine/access/TQLMSession.h"
#include "dbengine/base/EQLMException.h"

#include <string>

namespace accesstest {

class TQLMTestDatabase : public TQLMBaseDatabase {
public:
    explicit TQLMTestDatabase(TComponent* owner) : TQLMBaseDatabase(owner) {}
    ~TQLMTestDatabase() override {
        SetDestroying();
        Close();
    }

    static TQLMBaseDatabase* Create(TQLMSession* owner) {
        return TComponent::CreateOwned<TQLMTestDatabase>(owner);
    }
    static void Register() { RegisterDatabaseCreator(&TQLMTestDatabase::Create); }
    static void Unregister() { RegisterDatabaseCreator(nullptr); }

    void SetSessionName(const std::string& name) override {
        StoreSessionName(name);
        AttachSession(false);
    }
    bool Connected() const override { return connected_; }
    void Open() override {
        if (connected_)
            return;
        if (FailOpen)
            throw EQLMException(99998, "Test database cannot open");
        connected_ = true;
        ++Opens;
    }
    void Close() override {
        if (!connected_)
            return;
        CloseDataSets();
        connected_ = false;
        SetRefCount(0);
        ++Closes;
    }
    TQLMBaseSession* Handle() const override { return nullptr; }
    void AttachSession(bool activate) override {
        TQLMSession& session = Sessions().GetSession(SessionName());
        MoveToSession(&session);
        if (activate)
            session.SetActive(true);
    }
    bool InTransaction() override { return transaction_; }
    void StartTransaction() override { transaction_ = true; }
    void Commit(bool) override { transaction_ = false; }
    void Rollback() override { transaction_ = false; }

    bool FailOpen = false;
    int Opens = 0;
    int Closes = 0;

private:
    bool connected_ = false;
    bool transaction_ = false;
};

} // namespace accesstest
