/*
 * Checks the sequence bookkeeping of TQLMBaseSession, and its refusal of CreateDatabase, through a
 * derived class whose overrides do nothing and return false or zero. A sequence's last value is
 * stored under its exact, case-sensitive name and updated in place when set again. Names longer
 * than 255 characters are kept by their first 255.
 */
#include "dbengine/base/TQLMBaseSession.h"

#include "dbengine/base/EQLMException.h"

#include <gtest/gtest.h>

namespace {

// Only the base's own operations are exercised.
class TStandInSession : public TQLMBaseSession {
public:
    bool GetConnected() override { return false; }
    void SetConnected(bool) override {}
    void Flush() override {}
    double GetFormatVersion() override { return 0; }
    int32_t GetPageCount() override { return 0; }
    int32_t GetFreePageCount() override { return 0; }
    bool IsEncrypted() override { return false; }
    bool HasPassword() override { return false; }
    bool CheckPassword() override { return false; }
    bool DatabaseExists() override { return false; }
    void GetTableNames(std::vector<std::string>&) override {}
    bool TableExists(const std::string&) override { return false; }
    void EmbedInFile(const std::string&, const std::string&) override {}
    void DetachFromHostFile() override {}
    bool DatabaseFileExists() override { return false; }
    bool InTransaction() override { return false; }
    void StartTransaction() override {}
    void Commit(bool) override {}
    void Rollback() override {}
};

TEST(TQLMBaseSession, KeepsTheLastValueOfEachSequenceByExactName) {
    TStandInSession session;
    // A new session has SessionID -1 and no sequences.
    EXPECT_EQ(session.SessionID, -1);
    EXPECT_EQ(session.FindSequenceLastValue("S"), nullptr);
    session.SetSequenceLastValue("S", 5);
    session.SetSequenceLastValue("s", 9);
    // Setting "S" again updates its entry, so the count stays 2, with "S" and "s" as separate
    // names.
    session.SetSequenceLastValue("S", 6);
    EXPECT_EQ(session.GetNamedObjectCount(), 2);
    ASSERT_NE(session.FindSequenceLastValue("S"), nullptr);
    EXPECT_EQ(session.FindSequenceLastValue("S")->LastValue, 6);
    EXPECT_EQ(session.FindSequenceLastValue("s")->LastValue, 9);

    const std::string longName(300, 'q');
    session.SetSequenceLastValue(longName, 1);
    session.SetSequenceLastValue(longName, 2);
    // Two sets of the same 300-character name add just one entry, taking the count from 2 to 3.
    EXPECT_EQ(session.GetNamedObjectCount(), 3);
    // A lookup by the first 255 characters finds the second value, so the name was stored cut to
    // that length.
    EXPECT_EQ(session.FindSequenceLastValue(longName.substr(0, 255))->LastValue, 2);
}

TEST(TQLMBaseSession, CreatingADatabaseIsNotOfferedByTheBase) {
    TStandInSession session;
    try {
        session.CreateDatabase();
        ADD_FAILURE();
    } catch (const EQLMException& e) {
        // The base throws EQLMException with native error 10888 instead of creating anything.
        EXPECT_EQ(e.Message(), "Error - operation is not supported - Native error: 10888");
    }
}

} // namespace
