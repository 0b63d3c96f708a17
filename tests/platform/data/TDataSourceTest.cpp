/*
 * Tests how TDataSource passes its dataset's changes to attached TDetailDataLink objects. A
 * recording link logs activation, row and field changes, and browse checks, each tagged with the
 * current ID. The tests cover the order of these notifications, nested DisableControls, destroying
 * either end of the link first, and refusing a dataset that would follow itself through a chain of
 * sources.
 */
#include "platform/data/TDataSource.h"

#include "platform/data/EDatabaseError.h"
#include "platform/data/TDetailDataLink.h"
#include "platform/data/TMemoryTable.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

// Writes down what reaches it, with the master's ID at that moment.
class TRecordingLink : public TDetailDataLink {
public:
    std::vector<std::string> log;

protected:
    void ActiveChanged() override { log.push_back(Active() ? "active " + Id() : "inactive"); }
    // A null field means the whole row changed. Otherwise just that field did.
    void RecordChanged(TField* field) override {
        log.push_back(field != nullptr ? "field " + field->FieldName() : "row " + Id());
    }
    void CheckBrowseMode() override { log.push_back("browse check"); }

private:
    std::string Id() const {
        TField& id = DataSet()->FieldByName("ID");
        return id.IsNull() ? "-" : std::to_string(id.AsInteger());
    }
};

// A table that follows a master source, as detail datasets do.
class TFollowingTable : public TMemoryTable {
public:
    using TMemoryTable::TMemoryTable;
    TDataSource* master = nullptr;
    // The source inspects this chain of masters when checking whether a dataset is linked to it.
    TDataSource* GetDataSource() const override { return master; }
};

struct Links : ::testing::Test {
    std::unique_ptr<TMemoryTable> table = std::make_unique<TMemoryTable>(nullptr);
    std::unique_ptr<TDataSource> source = std::make_unique<TDataSource>(nullptr);
    TRecordingLink link;

    void SetUp() override {
        table->FieldDefs().Add("ID", ftInteger, 0, true);
        table->IndexDefs().Add("", "ID", ixPrimary | ixUnique);
        table->Open();
        for (int id : {1, 2, 3})
            table->AppendRecord({id});
        // The rows are added and the table closed again before the link is attached, so each test
        // starts from a closed table and an empty log.
        table->Close();
        source->SetDataSet(table.get());
        link.SetDataSource(source.get());
    }
};

TEST_F(Links, ALinkFollowsOpeningMovesEditsAndClosing) {
    table->Open();
    table->Next();
    table->Edit();
    table->FieldByName("ID").SetAsInteger(5);
    table->Post();
    table->Close();
    // Each move or edit is preceded by a browse check. The ID change is reported as a field
    // change, and Post as a row change that already shows the new ID 5.
    EXPECT_EQ(link.log,
              (std::vector<std::string>{"active 1", "browse check", "row 2", "browse check",
                                        "field ID", "row 5", "inactive"}));
}

TEST_F(Links, DisabledControlsHoldBackAllButOpeningClosingAndTheBrowseCheck) {
    table->Open();
    link.log.clear();
    table->DisableControls();
    table->DisableControls();
    table->Next();
    table->Last();
    table->EnableControls();
    // Two disables need two enables. After the first, only the browse checks from Next and Last
    // have come through.
    EXPECT_EQ(link.log, (std::vector<std::string>{"browse check", "browse check"}));
    table->EnableControls();
    // The held-back moves arrive as a single row change showing the current row, ID 3.
    EXPECT_EQ(link.log.back(), "row 3") << "one change once controls are enabled again";

    link.log.clear();
    table->DisableControls();
    table->Close();
    table->EnableControls();
    // Closing is reported even while controls are disabled, and enabling them afterwards adds
    // nothing.
    EXPECT_EQ(link.log, (std::vector<std::string>{"inactive"}));
}

TEST_F(Links, EitherSideMayGoFirst) {
    table->Open();
    ASSERT_TRUE(link.Active());
    table.reset();
    // Destroying the dataset detaches it from the source, and the link goes inactive.
    EXPECT_EQ(source->DataSet(), nullptr);
    EXPECT_FALSE(link.Active());
    EXPECT_EQ(link.log.back(), "inactive");

    source.reset();
    EXPECT_EQ(link.DataSource(), nullptr);
    EXPECT_EQ(link.DataSet(), nullptr);

    auto other = std::make_unique<TDataSource>(nullptr);
    {
        TRecordingLink shortLived;
        shortLived.SetDataSource(other.get());
    }
    TMemoryTable plain(nullptr);
    plain.FieldDefs().Add("ID", ftInteger);
    other->SetDataSet(&plain);
    // The link destroyed above must have detached from `other`, or this Open would notify an
    // object that no longer exists.
    plain.Open(); // reaches no link that is gone
    EXPECT_EQ(other->State(), dsBrowse);
}

TEST_F(Links, ASourceRefusesADataSetThatFollowsIt) {
    TFollowingTable detail(nullptr);
    TFollowingTable grandDetail(nullptr);
    TDataSource detailSource(nullptr);
    detail.master = source.get();
    detailSource.SetDataSet(&detail);
    grandDetail.master = &detailSource;

    // `detail` follows `source`, whose dataset is `table`, so `detailSource` is linked to `table`.
    EXPECT_TRUE(detailSource.IsLinkedTo(table.get()));
    EXPECT_FALSE(source->IsLinkedTo(&detail));
    // `grandDetail` follows `detailSource`, which follows `source`, so making it the dataset of
    // `source` would close a loop.
    EXPECT_THROW(source->SetDataSet(&grandDetail), EDatabaseError);
    EXPECT_EQ(source->DataSet(), table.get()) << "a refused dataset leaves the source as it was";
}

} // namespace
