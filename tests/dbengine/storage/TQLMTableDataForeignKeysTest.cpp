/*
 * Tests foreign keys between tables: which child rows need a parent under each match option, the
 * checks made when a key is added, the action entry a key creates in the table it refers to,
 * delete and update actions checked against an in-memory model, and how dropping and renaming
 * reach the partner entry. Each test builds its tables in a fresh TQLMTableTestEnvironment. The
 * helpers here create a table with a primary key, add a key through a cursor opened with the flag
 * set, and move or edit a cursor's record. The model tests fill three linked tables from a seeded
 * generator, so each action and operation always replays the same data.
 */
#include "QLMTableTestSupport.h"
#include "dbengine/storage/TQLMBaseConstraintManager.h"
#include "dbengine/storage/TQLMBaseFieldManager.h"
#include "dbengine/storage/TQLMBaseIndexManager.h"
#include "dbengine/storage/TQLMTableData.h"

#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <set>

namespace {

using TEnv = TQLMTableTestEnvironment;
using TRows = std::vector<std::vector<std::optional<int32_t>>>;

// Declares the key twice, as the constraint PK_<name> and as an index named PK over the same
// columns; the other tests rely on both being present.
void CreateKeyed(TEnv& env, const std::string& name, const std::vector<TQLMTestColumn>& columns,
                 const std::vector<std::string>& key) {
    TQLMConstraintDefs constraints;
    AddKeyConstraint(constraints, "PK_" + name, "PK", key, true);
    env.CreateTable(name, columns, {{"PK", key, true, true}}, constraints);
}

// The cursor returned by Open lives only for this statement, so it is closed again before the
// caller goes on.
void AddForeignKey(TEnv& env, const std::string& table, const TQLMConstraintDefForeignKey& key) {
    env.Open(table, true)->AddConstraint(key);
}

// Reads the definitions kept by the table's shared data rather than by a cursor, so callers see
// what the engine actually stored.
const TQLMConstraintDefs& ConstraintsOf(TEnv& env, const std::string& table) {
    return env.Table(table).ConstraintManager()->ConstraintDefs();
}

// Moves the cursor onto the record whose column holds the value.
void Seek(TQLMTableTestCursor& cursor, const std::string& column, int32_t value) {
    // Each call scans again from the start, so the first record with the value is the one chosen.
    cursor.SetToBegin();
    while (cursor.GetRecord(grmNext) == grrOK)
        if (Get(cursor, column) == value)
            return;
    // Reached only when the scan ends without a match; FAIL returns from this helper alone, so the
    // calling test goes on with the cursor past the end.
    FAIL() << "no record with " << column << " = " << value;
}

// Posts a change of one column of the record the cursor stands on.
void Update(TQLMTableTestCursor& cursor, const std::string& column, std::optional<int32_t> value) {
    // The old image is set to the unchanged record before the edit, so the posted old and new
    // records differ only in the named column.
    std::memcpy(cursor.OldRecordBuffer, cursor.RecordBuffer,
                static_cast<size_t>(cursor.RecordBufferSize));
    Put(cursor, column, value);
    cursor.PostRecord(false);
}

// Every case uses a parent P keyed on (A, B) that holds only (1, 1) and inserts one child (X, Y).
// The cases show that moNone accepts any pair with a null, moFull refuses a pair with one null,
// and moPartial accepts (1, null) but refuses (2, null), where no parent has A = 2.
TEST(TQLMTableDataForeignKeys, MatchOptionsDecideWhichRecordsNeedAParent) {
    struct TCase {
        uint8_t match;
        std::optional<int32_t> x, y;
        bool violated;
    };
    const std::vector<TCase> cases = {
        {moNone, 1, 1, false},
        {moNone, 1, 2, true},
        {moNone, 1, std::nullopt, false},
        {moNone, 9, std::nullopt, false},
        {moFull, 1, std::nullopt, true},
        {moFull, std::nullopt, std::nullopt, false},
        {moFull, 2, 2, true},
        {moFull, 1, 1, false},
        {moPartial, 1, std::nullopt, false},
        {moPartial, 2, std::nullopt, true},
        {moPartial, std::nullopt, std::nullopt, false},
    };
    // Each case gets a fresh environment, so no row or key carries over into the next case.
    for (const TCase& c : cases) {
        TEnv env;
        CreateKeyed(env, "P", {{"A"}, {"B"}}, {"A", "B"});
        env.CreateTable("C", {{"X"}, {"Y"}});
        Insert(*env.Open("P"), {{"A", 1}, {"B", 1}});
        AddForeignKey(env, "C",
                      *ForeignKey("FK", "P", {"X", "Y"}, raRestrict, raRestrict, c.match));
        auto child = env.Open("C");
        // An empty message means the insert went through, so a non-empty one is read as the
        // violation.
        const std::string message = MessageOf([&] { Insert(*child, {{"X", c.x}, {"Y", c.y}}); });
        EXPECT_EQ(!message.empty(), c.violated) << int(c.match) << ": " << message;
        // The exact text is checked only for refused inserts, since it must name both the key and
        // the child table.
        if (c.violated) {
            EXPECT_NE(message.find("Constraint foreign key 'FK' violated in table 'C'"),
                      std::string::npos);
        }
    }
}

// Each case adds a key to C that must fail with its code. The cases are: a child row with Ref = 7
// and no such parent, a key named like C's own primary key, a missing column, a table Q that is
// never created, table N that has no primary key, two columns against P's one-column key, and the
// aftBytes column Bytes.
TEST(TQLMTableDataForeignKeys, AddingAForeignKeyChecksItAndTheRowsFirst) {
    struct TCase {
        std::function<void(TEnv&)> prepare;
        std::unique_ptr<TQLMConstraintDefForeignKey> key;
        int32_t code;
    };
    // Most cases need no rows; only the first puts a row into C before the key is added.
    auto nothing = [](TEnv&) {};
    std::vector<TCase> cases;
    cases.push_back({[](TEnv& env) {
                         Insert(*env.Open("C"), {{"ID", 1}, {"Ref", 7}});
                     },
                     ForeignKey("FK", "P", {"Ref"}), 11586});
    cases.push_back({nothing, ForeignKey("PK_C", "P", {"Ref"}), 11588});
    cases.push_back({nothing, ForeignKey("FK", "P", {"Nope"}), 11587});
    cases.push_back({nothing, ForeignKey("FK", "Q", {"Ref"}), 11435});
    cases.push_back({nothing, ForeignKey("FK", "N", {"Ref"}), 11442});
    cases.push_back({nothing, ForeignKey("FK", "P", {"Ref", "ID"}), 11443});
    cases.push_back({nothing, ForeignKey("FK", "P", {"Bytes"}), 11446});
    for (TCase& c : cases) {
        TEnv env;
        CreateKeyed(env, "P", {{"ID"}}, {"ID"});
        CreateKeyed(env, "C", {{"ID"}, {"Ref"}, {"Bytes", aftBytes, 4}}, {"ID"});
        env.CreateTable("N", {{"ID"}});
        Insert(*env.Open("P"), {{"ID", 1}});
        c.prepare(env);
        EXPECT_EQ(CodeOf([&] { AddForeignKey(env, "C", *c.key); }), c.code) << c.key->Name;
        // Nothing of the refused key is left in either table.
        EXPECT_FALSE(ConstraintsOf(env, "C").HasForeignKeys);
        EXPECT_FALSE(ConstraintsOf(env, "P").HasForeignKeyActions);
    }
}

// The action named FK_Action is added to P in advance, so the action made for the new key cannot
// take that name. The key and its action then point at each other through Refs[1], by both name
// and object ID, and the action records the key's delete and update actions.
TEST(TQLMTableDataForeignKeys, AddedKeysPairWithActionsInTheReferencedTable) {
    TEnv env;
    CreateKeyed(env, "P", {{"ID"}}, {"ID"});
    env.CreateTable("C", {{"Ref"}});
    // This entry is added to P's definitions in memory, so P's saved-metadata count reflects only
    // the key's addition.
    env.Table("P").ConstraintManager()->ConstraintDefs().AddForeignKeyAction()->Name = "FK_Action";
    AddForeignKey(env, "C", *ForeignKey("FK", "P", {"Ref"}, raCascade, raSetNull));
    // The key is C's only constraint, so it sits at index 0.
    const auto& key = static_cast<const TQLMConstraintDefForeignKey&>(
        *ConstraintsOf(env, "C").GetConstraintDef(0));
    const auto& action = static_cast<const TQLMConstraintDefForeignKeyAction&>(
        *ConstraintsOf(env, "P").FindByName(key.Refs[1].Name));
    // The name "FK_Action" was taken: the action gets a numbered one.
    EXPECT_EQ(action.Name.rfind("FK_Action_", 0), 0u);
    EXPECT_EQ(action.Refs[0].Name, "C");
    EXPECT_EQ(action.Refs[1].Name, "FK");
    EXPECT_EQ(action.Refs[1].ObjectID, key.ObjectID);
    EXPECT_EQ(key.Refs[1].ObjectID, action.ObjectID);
    EXPECT_EQ(action.OnDeleteAction, raCascade);
    EXPECT_EQ(action.OnUpdateAction, raSetNull);
    // Adding the key saves P's metadata exactly once.
    EXPECT_EQ(env.Table("P").metadataSaves, 1);
}

// A key given no name at table creation gets a name starting with FOREIGN_KEY_, and the parent
// gains an action with that name plus _Action.
TEST(TQLMTableDataForeignKeys, TablesCreatedWithForeignKeysTellTheirParents) {
    TEnv env;
    CreateKeyed(env, "P", {{"ID"}}, {"ID"});
    TQLMConstraintDefs constraints;
    constraints.AddForeignKey()->Assign(*ForeignKey("", "P", {"Ref"}));
    env.CreateTable("C", {{"Ref"}}, {}, constraints);
    const TQLMConstraintDef& key = *ConstraintsOf(env, "C").GetConstraintDef(0);
    EXPECT_EQ(key.Name.rfind("FOREIGN_KEY_", 0), 0u);
    EXPECT_NE(ConstraintsOf(env, "P").FindByName(key.Name + "_Action"), nullptr);
}

// ---- referential actions against a model

// P(ID, V) <- C(ID, PID: the actions under test, default 0) <- G(ID, CID: on
// delete cascade). Parent 0 stays, so that SET DEFAULT always has a parent.
struct TModel {
    // IDs of the rows in P.
    std::set<int32_t> parents;
    // Child ID to PID; std::nullopt is a null PID.
    std::map<int32_t, std::optional<int32_t>> children;
    // Grandchild ID to CID; CID is never null.
    std::map<int32_t, int32_t> grandchildren;

    // std::map iterates in ascending ID order, so the rows come out sorted by ID.
    TRows Children() const {
        TRows rows;
        for (const auto& [id, pid] : children)
            rows.push_back({id, pid});
        return rows;
    }
    TRows Grandchildren() const {
        TRows rows;
        for (const auto& [id, cid] : grandchildren)
            rows.push_back({id, cid});
        return rows;
    }
};

// Inserts 6 parents (0 to 5) with V = 0, 12 children each pointing at a drawn parent or, one time
// in five, at nothing, and 12 grandchildren each pointing at one of the 12 children. All rows go
// in before the keys exist, and every drawn reference names an existing row, so adding the keys
// passes their check of the rows.
void BuildFamily(TEnv& env, TModel& model, uint8_t onDelete, uint8_t onUpdate, std::mt19937& rng) {
    CreateKeyed(env, "P", {{"ID"}, {"V"}}, {"ID"});
    CreateKeyed(env, "C", {{"ID"}, {"PID"}}, {"ID"});
    CreateKeyed(env, "G", {{"ID"}, {"CID"}}, {"ID"});
    auto p = env.Open("P");
    for (int32_t id = 0; id < 6; ++id) {
        Insert(*p, {{"ID", id}, {"V", 0}});
        model.parents.insert(id);
    }
    auto c = env.Open("C");
    for (int32_t id = 0; id < 12; ++id) {
        // The order of rng() calls fixes the data for a seed; adding or moving a draw changes
        // every later row.
        std::optional<int32_t> pid = static_cast<int32_t>(rng() % 6);
        if (rng() % 5 == 0)
            pid.reset();
        Insert(*c, {{"ID", id}, {"PID", pid}});
        model.children[id] = pid;
    }
    auto g = env.Open("G");
    for (int32_t id = 0; id < 12; ++id) {
        const auto cid = static_cast<int32_t>(rng() % 12);
        Insert(*g, {{"ID", id}, {"CID", cid}});
        model.grandchildren[id] = cid;
    }
    // PID's default is set only after the rows are in, so it affects SET DEFAULT alone and no
    // inserted row.
    env.Table("C").FieldManager()->FieldDefs().FindFieldDef("PID")->DefaultValue.SetAsInteger(0);
    // FK_C gets the actions under test; FK_G always cascades, so removing a child also removes its
    // grandchildren.
    AddForeignKey(env, "C", *ForeignKey("FK_C", "P", {"PID"}, onDelete, onUpdate));
    AddForeignKey(env, "G", *ForeignKey("FK_G", "C", {"CID"}, raCascade, raCascade));
}

// What the model expects of the children of parent `from` when it is
// deleted (`to` empty) or its key becomes `to`; false when refused.
bool ApplyToModel(TModel& model, uint8_t action, int32_t from, std::optional<int32_t> to) {
    // Collects the children that refer to the changed parent.
    std::vector<int32_t> hit;
    for (const auto& [id, pid] : model.children)
        if (pid == from)
            hit.push_back(id);
    // Restrict refuses only when some child refers to the parent; a parent without children may be
    // deleted or rekeyed even then.
    if (!hit.empty() && action == raRestrict)
        return false;
    // The parent set is updated whether or not children exist, so later steps choose only from
    // keys that still exist.
    model.parents.erase(from);
    if (to)
        model.parents.insert(*to);
    for (int32_t id : hit) {
        switch (action) {
        // On update the child follows the new key. On delete the child goes, and through FK_G's
        // cascade so does every grandchild that points at it.
        case raCascade:
            if (to) {
                model.children[id] = *to;
                break;
            }
            model.children.erase(id);
            std::erase_if(model.grandchildren, [&](const auto& g) { return g.second == id; });
            break;
        case raSetNull:
            model.children[id] = std::nullopt;
            break;
        // 0 is the default set in BuildFamily; parent 0 is never chosen, so the default always has
        // a parent.
        case raSetDefault:
            model.children[id] = 0;
            break;
        // raNoAction lands here: the change is allowed and the children keep the old key.
        default:
            break;
        }
    }
    return true;
}

// For each action and for delete and update in turn, the action under test goes on the operation
// being run and Restrict on the other. Up to four steps each pick a random nonzero parent, predict
// the result on a copy of the model, run the change on the engine, and compare the error code and
// both child tables. The seed action * 2 + updating gives each pair its own repeatable data.
TEST(TQLMTableDataForeignKeys, ReferentialActionsMatchTheModel) {
    const std::vector<uint8_t> actions = {raRestrict, raCascade, raSetNull, raSetDefault,
                                          raNoAction};
    for (uint8_t action : actions)
        for (bool updating : {false, true}) {
            std::mt19937 rng(action * 2 + updating);
            TEnv env;
            TModel model;
            const uint8_t other = raRestrict;
            BuildFamily(env, model, updating ? other : action, updating ? action : other, rng);
            auto p = env.Open("P");
            for (int step = 0; step < 4; ++step) {
                std::vector<int32_t> candidates(model.parents.begin(), model.parents.end());
                // Parent 0 is never changed, so SET DEFAULT always has a target.
                std::erase(candidates, 0);
                // Stops early once only parent 0 is left.
                if (candidates.empty())
                    break;
                const int32_t from = candidates[rng() % candidates.size()];
                const std::optional<int32_t> to =
                    updating ? std::optional<int32_t>(100 + step) : std::nullopt;
                // The prediction is made on a copy, so a refused step leaves the model unchanged.
                TModel expected = model;
                const bool allowed = ApplyToModel(expected, action, from, to);
                Seek(*p, "ID", from);
                const int32_t code = CodeOf([&] {
                    if (updating)
                        Update(*p, "ID", to);
                    else
                        p->DeleteRecord();
                });
                const std::string what = "action " + std::to_string(action) +
                                         (updating ? " update " : " delete ") +
                                         std::to_string(from);
                // A refused update and a refused delete are expected to give different codes.
                EXPECT_EQ(code, allowed ? 0 : updating ? 11454 : 11455) << what;
                // The model is taken over only when the change was allowed; after a refusal, both
                // tables must still match the old model.
                if (allowed)
                    model = expected;
                EXPECT_EQ(ReadAll(env, "C", {"ID", "PID"}), model.Children()) << what;
                EXPECT_EQ(ReadAll(env, "G", {"ID", "CID"}), model.Grandchildren()) << what;
            }
        }
}

// Only V changes, never the key, so neither Restrict (which refuses a rekey that has children) nor
// SetNull (which would null them) may touch C.
TEST(TQLMTableDataForeignKeys, AnUpdateThatKeepsTheKeyLeavesReferencingRowsAlone) {
    for (uint8_t action : {raRestrict, raSetNull}) {
        TEnv env;
        std::mt19937 rng(7);
        TModel model;
        BuildFamily(env, model, raRestrict, action, rng);
        auto p = env.Open("P");
        for (int32_t id = 0; id < 6; ++id) {
            Seek(*p, "ID", id);
            Update(*p, "V", 42);
        }
        EXPECT_EQ(ReadAll(env, "C", {"ID", "PID"}), model.Children());
    }
}

// The chain is 5→4→3→2→1 and 6→1, with 1 and 7 having no Boss. Deleting 3 cascades to 4 and then
// to 5, leaving 1, 2, 6 and 7. Rekeying 1 to 10 then moves the Boss of 2 and 6 to 10.
TEST(TQLMTableDataForeignKeys, ASelfReferenceCascadesDownItsChain) {
    TEnv env;
    CreateKeyed(env, "E", {{"ID"}, {"Boss"}}, {"ID"});
    auto e = env.Open("E");
    Insert(*e, {{"ID", 1}});
    for (int32_t id = 2; id <= 6; ++id)
        Insert(*e, {{"ID", id}, {"Boss", id == 6 ? 1 : id - 1}});
    Insert(*e, {{"ID", 7}});
    // E is closed before the key is added and is opened again afterwards.
    e->CloseTable();
    AddForeignKey(env, "E", *ForeignKey("FK_Boss", "E", {"Boss"}, raCascade, raCascade));
    e = env.Open("E");
    Seek(*e, "ID", 3);
    e->DeleteRecord();
    EXPECT_EQ(ReadAll(env, "E", {"ID"}), (TRows{{1}, {2}, {6}, {7}}));
    Seek(*e, "ID", 1);
    Update(*e, "ID", 10);
    EXPECT_EQ(ReadAll(env, "E", {"ID", "Boss"}),
              (TRows{{10, std::nullopt}, {2, 10}, {6, 10}, {7, std::nullopt}}));
}

// ---- dropping and renaming

// P keyed on ID, and C and D each referring to it by Ref through FK_C and FK_D.
void CreateParentOfTwo(TEnv& env) {
    CreateKeyed(env, "P", {{"ID"}}, {"ID"});
    env.CreateTable("C", {{"Ref"}});
    env.CreateTable("D", {{"Ref"}});
    // After these two adds, P holds three constraints: PK_P and one action for each key.
    AddForeignKey(env, "C", *ForeignKey("FK_C", "P", {"Ref"}));
    AddForeignKey(env, "D", *ForeignKey("FK_D", "P", {"Ref"}));
}

// Lookup by name ignores case ("fk_c" drops FK_C). Dropping FK_C also removes its action from P,
// leaving PK_P and FK_D's action. PK_P is refused while the second argument is false; with true it
// goes, along with the PK index, the other action and FK_D itself.
TEST(TQLMTableDataForeignKeys, DroppingConstraintsTakesTheirPartnersAlong) {
    TEnv env;
    CreateParentOfTwo(env);
    auto c = env.Open("C", true);
    EXPECT_EQ(CodeOf([&] { c->DropConstraint("Nope", false, false); }), 11482);
    c->DropConstraint("fk_c", false, false);
    EXPECT_FALSE(ConstraintsOf(env, "C").HasForeignKeys);
    EXPECT_EQ(ConstraintsOf(env, "P").GetCount(), 2);

    auto p = env.Open("P", true);
    EXPECT_EQ(CodeOf([&] { p->DropConstraint("PK_P", false, false); }), 11483);
    p->DropConstraint("PK_P", true, false);
    EXPECT_EQ(ConstraintsOf(env, "P").GetCount(), 0);
    EXPECT_EQ(env.Table("P").IndexManager()->IndexDefs().GetCount(), 0);
    EXPECT_FALSE(ConstraintsOf(env, "D").HasForeignKeys);
}

// After P's table data is freed, the actions paired with FK_C and FK_D are out of reach, yet
// dropping the key and deleting D must still clear each key.
TEST(TQLMTableDataForeignKeys, KeysWhosePartnerIsGoneCanStillBeDropped) {
    TEnv env;
    CreateParentOfTwo(env);
    env.database.FreeTableData(&env.Table("P"));
    env.Open("C", true)->DropConstraint("FK_C", false, false);
    EXPECT_FALSE(ConstraintsOf(env, "C").HasForeignKeys);
    env.Table("D").DeleteTable(&env.session, true, false);
    EXPECT_FALSE(ConstraintsOf(env, "D").HasForeignKeys);
}

// The key is created as QLMFKTNP_FK. Renaming P through a cursor updates the key's reference to
// Parent and leaves the key named FK with its action FK_Action.
TEST(TQLMTableDataForeignKeys, RenamesReachThePartners) {
    TEnv env;
    CreateKeyed(env, "P", {{"ID"}}, {"ID"});
    env.CreateTable("C", {{"Ref"}});
    AddForeignKey(env, "C", *ForeignKey("QLMFKTNP_FK", "P", {"Ref"}));
    TQLMTableTestCursor renamer(env.session, "P");
    env.Table("P").RenameTable(renamer, "Parent");
    const auto& key = static_cast<const TQLMConstraintDefForeignKey&>(
        *ConstraintsOf(env, "C").GetConstraintDef(0));
    EXPECT_EQ(key.Refs[0].Name, "Parent");
    // Names the restructuring gave for the while are restored.
    EXPECT_EQ(key.Name, "FK");
    EXPECT_EQ(key.Refs[1].Name, "FK_Action");
    EXPECT_NE(ConstraintsOf(env, "Parent").FindByName("FK_Action"), nullptr);

    // Setting the key's name to the bare prefix makes RenameReferencedTable fail with 11585, and
    // the key still names Parent afterwards.
    auto& broken = static_cast<TQLMConstraintDefForeignKey&>(
        *env.Table("C").ConstraintManager()->ConstraintDefs().GetConstraintDef(0));
    broken.Name = "QLMFKTNP_";
    TQLMTableTestCursor child(env.session, "C");
    EXPECT_EQ(CodeOf([&] { env.Table("C").RenameReferencedTable(child, "X", "Y"); }), 11585);
    EXPECT_EQ(key.Refs[0].Name, "Parent");
}

} // namespace
