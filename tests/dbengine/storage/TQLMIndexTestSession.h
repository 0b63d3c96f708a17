#pragma once

#include "dbengine/base/TQLMBaseSession.h"

#include <stdexcept>

// A session for index and sequence tests: an ID, a transaction flag and the
// sequence values it drew; nothing else is used.
class TQLMIndexTestSession : public TQLMBaseSession {
public:
    explicit TQLMIndexTestSession(int32_t sessionID) { SessionID = sessionID; }

    bool InTransaction() override { return inTransaction; }
    void StartTransaction() override { inTransaction = true; }
    void Commit(bool) override { inTransaction = false; }
    void Rollback() override { inTransaction = false; }

    bool GetConnected() override { return true; }
    void SetConnected(bool) override { NotUsed(); }
    void Flush() override { NotUsed(); }
    double GetFormatVersion() override { return NotUsed(); }
    int32_t GetPageCount() override { return NotUsed(); }
    int32_t GetFreePageCount() override { return NotUsed(); }
    bool IsEncrypted() override { return NotUsed(); }
    bool HasPassword() override { return NotUsed(); }
    bool CheckPassword() override { return NotUsed(); }
    bool DatabaseExists() override { return NotUsed(); }
    void GetTableNames(std::vector<std::string>&) override { NotUsed(); }
    bool TableExists(const std::string&) override { return NotUsed(); }
    void EmbedInFile(const std::string&, const std::string&) override { NotUsed(); }
    void DetachFromHostFile() override { NotUsed(); }
    bool DatabaseFileExists() override { return NotUsed(); }

    bool inTransaction = false;

private:
    static int NotUsed() { throw std::logic_error("not used by these tests"); }
};
