/*
 * Tests table structure through TQLMTable on the fixture's DISK database: advanced field
 * definitions with autoincrement, check and default values, the constraint lists an open table
 * shows, foreign keys that are created, dropped and added back, deleting a referenced table,
 * renaming a column and refusals on a read-only database. Customers builds and fills its table,
 * while Orders only defines fields, so each test adds keys before calling CreateTable.
 */
#include "tests/dbengine/access/TQLMTableTestSupport.h"

using namespace tabletest;

namespace {

class TTableDefinitionsTest : public TTableTest {
protected:
    // CUSTOMERS (ID, NAME) with primary key PK on ID, rows 1 and 2.
    TQLMTable& Customers() {
        TQLMTable& table = Table("DISK", "CUSTOMERS");
        table.FieldDefs().Add("ID", ftInteger, 0, true);
        table.FieldDefs().Add("NAME", ftString, 20);
        table.IndexDefs().Add("PK", "ID", ixPrimary | ixUnique);
        table.CreateTable();
        table.Open();
        table.AppendRecord({1, "Ann"});
        table.AppendRecord({2, "Bob"});
        table.Close();
        return table;
    }

    // ORDERS (NO, CUST) without keys.
    TQLMTable& Orders() {
        TQLMTable& table = Table("DISK", "ORDERS");
        table.FieldDefs().Add("NO", ftInteger);
        table.FieldDefs().Add("CUST", ftInteger);
        return table;
    }

    // The key maps ORDERS.CUST to CUSTOMERS. The returned reference points into `keys`, so it
    // stays valid only while that collection does.
    static TQLMForeignKeyDef& AddCustomerKey(TQLMForeignKeyDefs& keys) {
        TQLMForeignKeyDef& key = *keys.Add();
        key.Name = "FK_CUST";
        key.ReferencedTableName = "CUSTOMERS";
        key.Columns = "CUST";
        return key;
    }

    // Appends an order; the error text, "(no error)" when it was posted.
    static std::string AppendOrder(TQLMTable& orders, int no, int customer) {
        orders.Append();
        orders.FieldByName("NO").SetAsInteger(no);
        orders.FieldByName("CUST").SetAsInteger(customer);
        const std::string error = ErrorOf([&] { orders.Post(); });
        // A refused post leaves the row in insert state, so it is cancelled before the next
        // Append. A posted row is already in browse state.
        if (orders.State() == dsInsert)
            orders.Cancel();
        return error;
    }
};

// The autoincrement starts at 100 and steps by 10, so the first row gets 110. Rows without LEVEL
// take the default of 5, and the check range 0..9 refuses 10.
TEST_F(TTableDefinitionsTest, AdvancedDefinitionsCarryEngineSettings) {
    TQLMTable& table = Table("DISK", "METER");
    TQLMAdvFieldDefs& defs = table.AdvFieldDefs();
    TQLMAdvFieldDef& id = *defs.Add();
    id.Name = "ID";
    id.AdvancedType = aftAutoIncInteger;
    id.AutoincInitialValue = 100;
    id.AutoincIncrement = 10;
    TQLMAdvFieldDef& level = *defs.Add();
    level.Name = "LEVEL";
    level.AdvancedType = aftInteger;
    level.CheckMinValue.SetAsInteger(0);
    level.CheckMaxValue.SetAsInteger(9);
    level.DefaultValue.SetAsInteger(5);
    TQLMAdvFieldDef& note = *defs.Add();
    note.Name = "NOTE";
    note.AdvancedType = aftString;
    note.Size = 8;
    note.Required = true;
    table.CreateTable();
    EXPECT_EQ(table.FieldDefs().Count(), 3) << "FieldDefs follow the advanced definitions";

    table.Open();
    table.Append();
    table.FieldByName("NOTE").SetAsString("first");
    table.Post();
    EXPECT_EQ(table.FieldByName("ID").AsInteger(), 110);
    EXPECT_EQ(table.FieldByName("LEVEL").AsInteger(), 5);
    table.Append();
    table.FieldByName("NOTE").SetAsString("high");
    table.FieldByName("LEVEL").SetAsInteger(10);
    EXPECT_NE(ErrorOf([&] { table.Post(); }), "(no error)") << "outside the check range";
    table.Cancel();
    // The cancelled row used up 120, so the last autoincrement value is 120, not 110.
    EXPECT_EQ(table.GetLastAutoinc("ID"), 120) << "the cancelled row drew a value too";
    // The last value is set to 500, so the next row gets 500 + 10 = 510.
    table.SetLastAutoinc(0, 500);
    table.Append();
    table.FieldByName("NOTE").SetAsString("next");
    table.Post();
    EXPECT_EQ(table.FieldByName("ID").AsInteger(), 510);
    table.Close();
    EXPECT_EQ(table.AdvFieldDefs().GetCount(), 0) << "emptied on closing";
    EXPECT_EQ(table.RestructureFieldDefs().GetCount(), 3) << "kept for a restructure";

    // A new component reads the definitions of the closed table.
    TQLMTable& other = Table("DISK", "METER");
    // InitFieldDefs reads the stored structure without opening the table: NOTE at index 2 is
    // required, and the autoincrement and check settings come back as they were given.
    other.InitFieldDefs();
    ASSERT_EQ(other.FieldDefs().Count(), 3);
    EXPECT_TRUE(other.FieldDefs().Items(2).Required);
    ASSERT_EQ(other.AdvFieldDefs().GetCount(), 3);
    const TQLMAdvFieldDef& read = *other.AdvFieldDefs().GetItem(0);
    EXPECT_EQ(read.AdvancedType, aftAutoIncInteger);
    EXPECT_EQ(read.AutoincInitialValue, 100);
    EXPECT_EQ(read.AutoincIncrement, 10);
    EXPECT_EQ(other.AdvFieldDefs().GetItem(1)->CheckMaxValue.GetAsInteger(), 9);
}

// The NOT NULL and key constraints of the table reach the open component:
// its required fields and its engine constraint list, on every opening.
TEST_F(TTableDefinitionsTest, AnOpenTableShowsItsConstraints) {
    TQLMTable& table = Customers();
    // The table is opened twice, to show that the lists are rebuilt on each opening.
    for (int opening = 0; opening < 2; ++opening) {
        table.Open();
        EXPECT_TRUE(table.FieldDefs().Items(0).Required);
        EXPECT_FALSE(table.FieldDefs().Items(1).Required);
        // The component's list must match the engine's list by count and by each name in order.
        const TQLMConstraintDefs& constraints = *table.Handle()->ConstraintDefs;
        ASSERT_GT(constraints.GetCount(), 0);
        ASSERT_EQ(table.EngineConstraintDefs().GetCount(), constraints.GetCount());
        for (int32_t i = 0; i < constraints.GetCount(); ++i)
            EXPECT_EQ(table.EngineConstraintDefs().GetConstraintDef(i)->Name,
                      constraints.GetConstraintDef(i)->Name);
        table.Close();
    }
}

TEST_F(TTableDefinitionsTest, ForeignKeysAreCreatedAddedAndDropped) {
    Customers();
    TQLMTable& orders = Orders();
    AddCustomerKey(orders.ForeignKeyDefs());
    orders.CreateTable();
    orders.Open();
    EXPECT_EQ(AppendOrder(orders, 1, 1), "(no error)");
    // The post is refused because there is no customer 9.
    EXPECT_NE(AppendOrder(orders, 2, 9), "(no error)") << "no customer 9";
    ASSERT_EQ(orders.ForeignKeyDefs().GetCount(), 1);
    EXPECT_EQ(orders.ForeignKeyDefs().GetItem(0)->ReferencedTableName, "CUSTOMERS");
    orders.Close();

    orders.DropConstraint("FK_CUST", false);
    orders.Open();
    EXPECT_EQ(AppendOrder(orders, 3, 9), "(no error)");
    orders.Close();
    // This removes the order for customer 9 before the key is added back.
    orders.EmptyTable();

    // A standalone collection supplies the definition that AddForeignKey applies to the existing
    // table.
    TQLMForeignKeyDefs keys;
    orders.AddForeignKey(AddCustomerKey(keys));
    orders.Open();
    EXPECT_NE(AppendOrder(orders, 4, 7), "(no error)") << "the added key is enforced";
    orders.Close();

    TQLMTable& missing = Table("DISK", "NOSUCH");
    EXPECT_EQ(ErrorOf([&] { missing.AddForeignKey(*keys.GetItem(0)); }),
              missing.Name() + ": Table 'NOSUCH' does not exist");
}

// Deleting CUSTOMERS is refused while ORDERS refers to it. With the flag the table goes, and the
// key in ORDERS goes with it, so an order for a missing customer posts.
TEST_F(TTableDefinitionsTest, DeletingAReferencedTableNeedsTheIgnoreFlag) {
    TQLMTable& customers = Customers();
    TQLMTable& orders = Orders();
    AddCustomerKey(orders.ForeignKeyDefs());
    orders.CreateTable();

    EXPECT_NE(ErrorOf([&] { customers.DeleteTable(); }), "(no error)");
    EXPECT_TRUE(customers.Exists());
    customers.DeleteTable(true);
    EXPECT_FALSE(customers.Exists());
    orders.Open();
    EXPECT_EQ(AppendOrder(orders, 1, 9), "(no error)") << "the partner lost its key";
}

TEST_F(TTableDefinitionsTest, ARenamedColumnKeepsItsValues) {
    TQLMTable& customers = Customers();
    customers.RenameField("NAME", "FULLNAME");
    customers.Open();
    ASSERT_TRUE(customers.Locate("ID", {2}));
    EXPECT_EQ(customers.FieldByName("FULLNAME").AsString(), "Bob");
}

// Each structural operation raises the same read-only error, while reading still works and shows
// both rows.
TEST_F(TTableDefinitionsTest, OperationsRefuseAReadOnlyDatabase) {
    Customers();
    disk->Close();
    disk->SetReadOnly(true);
    TQLMTable& table = Table("DISK", "CUSTOMERS");
    for (const auto& operation : std::vector<std::function<void()>>{
             [&] { table.EmptyTable(); },
             [&] { table.DeleteTable(); },
             [&] { table.RenameTable("OTHER"); },
             [&] { table.CreateTable(); },
         })
        EXPECT_EQ(ErrorOf(operation), table.Name() + ": Error - database is in read only mode");
    table.Open();
    EXPECT_EQ(table.RecordCount(), 2);
}

} // namespace
