#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// A session whose every operation fails the test that calls it: test
// sessions derive from it over the session class they stand in for and
// override only what their tests drive.
template <class TSession>
class TQLMUnusedSession : public TSession {
public:
    bool GetConnected() override { return NotUsed(); }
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
    bool InTransaction() override { return NotUsed(); }
    void StartTransaction() override { NotUsed(); }
    void Commit(bool) override { NotUsed(); }
    void Rollback() override { NotUsed(); }

protected:
    static int NotUsed() { throw std::logic_error("not used by these tests"); }
};
