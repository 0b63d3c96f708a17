/*
 * Tests master-detail linking between two MEMORY tables. The fixture leaves CUST open on its first
 * row as the master, reached through a TDataSource, and leaves ORDERS closed, set to index BYCUST
 * with MasterFields ID, so each test links a MasterSource and then opens it. The master's ID
 * matches the CUST field of BYCUST: customer 1 has orders 2 and 4, customer 2 has orders 1, 3 and
 * 5, customer 3 has none, and order 6 has a null CUST.
 */
#include "platform/data/TDataSource.h"
#include "tests/dbengine/access/TQLMTableTestSupport.h"

using namespace tabletest;

namespace {

using Names = std::vector<std::string>;

// CUST (ID, NAME) and ORDERS (NO, CUST, ITEM) on MEMORY, the orders
// indexed by customer; customer 3 has no orders, order 6 no customer.
class TTableMasterTest : public TTableTest {
protected:
    TTableMasterTest() : source(nullptr) {
        TQLMTable& cust = Table("MEMORY", "CUST");
        cust.FieldDefs().Add("ID", ftInteger, 0, true);
        cust.FieldDefs().Add("NAME", ftString, 10);
        cust.IndexDefs().Add("PK", "ID", ixPrimary);
        cust.CreateTable();
        cust.Open();
        for (const auto& row :
             std::vector<std::vector<TVariant>>{{1, "Anna"}, {2, "Bert"}, {3, "Carl"}})
            cust.AppendRecord(row);
        cust.First();
        master = &cust;

        TQLMTable& orders = Table("MEMORY", "ORDERS");
        orders.FieldDefs().Add("NO", ftInteger, 0, true);
        orders.FieldDefs().Add("CUST", ftInteger);
        orders.FieldDefs().Add("ITEM", ftString, 10);
        orders.IndexDefs().Add("PK", "NO", ixPrimary);
        orders.IndexDefs().Add("BYCUST", "CUST;NO", 0);
        orders.CreateTable();
        orders.Open();
        for (const auto& row : std::vector<std::vector<TVariant>>{{1, 2, "pen"},
                                                                  {2, 1, "ink"},
                                                                  {3, 2, "cap"},
                                                                  {4, 1, "map"},
                                                                  {5, 2, "box"},
                                                                  {6, TVariant(), "odd"}})
            orders.AppendRecord(row);
        orders.Close();
        orders.SetIndexName("BYCUST");
        // ID is matched against CUST, the first field of BYCUST. NO, the second field, orders the
        // detail rows.
        orders.SetMasterFields("ID");
        source.SetDataSet(master);
        detail = &orders;
    }

    TDataSource source;
    TQLMTable* master = nullptr;
    TQLMTable* detail = nullptr;
};

// Walking the master gives 2,4, then 1,3,5, then nothing. A closed master or an unlinked detail
// shows all 6 rows, including the order without a customer.
TEST_F(TTableMasterTest, DetailFollowsTheMastersMovesOpeningAndClosing) {
    detail->SetMasterSource(&source);
    detail->Open();
    EXPECT_EQ(Column(*detail, "NO"), (Names{"2", "4"}));
    master->Next();
    EXPECT_EQ(Column(*detail, "NO"), (Names{"1", "3", "5"}));
    master->Next();
    EXPECT_TRUE(detail->IsEmpty()) << "a customer without orders";
    ASSERT_TRUE(master->Locate("ID", {1}));
    EXPECT_EQ(Column(*detail, "ITEM"), (Names{"ink", "map"}));

    master->Close();
    EXPECT_EQ(detail->RecordCount(), 6) << "a closed master shows every row";
    master->Open();
    EXPECT_EQ(Column(*detail, "NO"), (Names{"2", "4"})) << "the reopened master's first row";

    // Unlinking shows every row again.
    detail->SetMasterSource(nullptr);
    EXPECT_EQ(detail->RecordCount(), 6);
}

// The detail's CUST is filled from the master's ID before OnNewRecord runs, so the handler sees 2,
// and the new order 7 joins customer 2's list.
TEST_F(TTableMasterTest, NewDetailRowsTakeTheMastersValuesBeforeOnNewRecord) {
    detail->SetMasterSource(&source);
    detail->Open();
    master->Next(); // customer 2
    TVariant seen;
    detail->OnNewRecord = [&](TDataSet* dataSet) { seen = dataSet->FieldByName("CUST").Value(); };
    detail->Append();
    detail->FieldByName("NO").SetAsInteger(7);
    detail->FieldByName("ITEM").SetAsString("cup");
    detail->Post();
    EXPECT_EQ(seen.AsString(), "2");
    EXPECT_EQ(Column(*detail, "NO"), (Names{"1", "3", "5", "7"}));
}

// Moving the master posts a pending detail edit. While the master row is edited, changing ID to 2
// moves the detail to customer 2's orders, and Cancel brings back customer 1's.
TEST_F(TTableMasterTest, DetailEditIsPostedBeforeFollowingAndMasterEditsOfLinkFieldsCount) {
    detail->SetMasterSource(&source);
    detail->Open();
    detail->Edit();
    detail->FieldByName("ITEM").SetAsString("pin");
    master->Next();
    EXPECT_EQ(detail->State(), dsBrowse);
    master->Prior();
    EXPECT_EQ(Column(*detail, "ITEM"), (Names{"pin", "map"})) << "the edit was posted, not lost";

    // While the master's row is edited, its link field moves the detail;
    // other fields do not.
    master->Edit();
    master->FieldByName("NAME").SetAsString("Ann");
    EXPECT_EQ(detail->RecordCount(), 2);
    master->FieldByName("ID").SetAsInteger(2);
    EXPECT_EQ(Column(*detail, "NO"), (Names{"1", "3", "5"}));
    master->Cancel();
    EXPECT_EQ(Column(*detail, "NO"), (Names{"2", "4"}));
}

// An empty master leaves the detail empty, including order 6, whose CUST is null.
TEST_F(TTableMasterTest, MasterWithoutRowsShowsNoDetails) {
    master->Close();
    master->EmptyTable();
    master->Open();
    detail->SetMasterSource(&source);
    detail->Open();
    EXPECT_TRUE(detail->IsEmpty()) << "not even the order without customer";
    EXPECT_EQ(detail->RecordCount(), 0);
}

// A link back to the detail itself, or from the master to the detail, is refused. Two master
// fields against the single-field PK index fail on Open, and the table stays closed.
TEST_F(TTableMasterTest, RefusesCircularLinksAndLinksLongerThanTheIndex) {
    TDataSource detailSource(nullptr);
    detailSource.SetDataSet(detail);
    EXPECT_NE(ErrorOf([&] {
                  detail->SetMasterSource(&detailSource);
              }).find("Circular datalinks are not allowed"),
              std::string::npos);
    detail->SetMasterSource(&source);
    EXPECT_NE(ErrorOf([&] {
                  master->SetMasterSource(&detailSource);
              }).find("Circular datalinks are not allowed"),
              std::string::npos);

    detail->SetIndexName("PK");
    detail->SetMasterFields("ID;NAME");
    EXPECT_NE(ErrorOf([&] { detail->Open(); }).find("Field index out of range"), std::string::npos);
    EXPECT_FALSE(detail->Active());
}

} // namespace
