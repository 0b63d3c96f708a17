// MEMO values a cursor's moves read with its rows (TQLMRowBlobs): a read
// of the row's buffer gets what a read of the value's item would give,
// also after the table's rows changed under the buffer.
#include "QLMLocalTestSupport.h"
#include "tests/dbengine/base/support/QLMTestShortcuts.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace {

using QLMShortcuts::TShortcut;

// Table T (ID, Note MEMO) of rows 1 to 3 noted "note n".
void CreateNotes(TQLMLocalTestDatabase& db) {
    db.Cursor("T")->CreateTable(*Fields({{"ID"}, {"Note", aftMemo}}),
                                *Indexes({{"PK", {"ID"}, true, true}}), TQLMConstraintDefs());
    TQLMTestTable fill(db.Cursor("T"));
    for (int id = 1; id <= 3; ++id)
        ASSERT_EQ(fill.Insert(Texts({std::to_string(id).c_str()}),
                              [&] { fill.SetBlob(1, "note " + std::to_string(id)); }),
                  0);
}

// The note of the row the table's buffer holds, or the error code of its
// read.
std::string NoteOf(TQLMTestTable& t) {
    try {
        return t.Get(1).value_or("NULL");
    } catch (const EQLMException& e) {
        return "#" + std::to_string(e.NativeError());
    }
}

// The note of the buffer, read once the moves read the notes with the rows,
// then after `change`: as the read without the values read with the rows.
void ExpectNoteAfter(TQLMTestTable& reader, const std::function<void()>& change,
                     const std::string& before) {
    ASSERT_TRUE(reader.First());
    EXPECT_EQ(NoteOf(reader), before); // asks for the notes
    ASSERT_EQ(reader.Read(grmCurrent), grrOK);
    EXPECT_EQ(NoteOf(reader), before);
    change();
    const std::string read = NoteOf(reader);
    std::string plain;
    {
        const TShortcutOff off(TShortcut::HeldBlobReads);
        plain = NoteOf(reader);
    }
    EXPECT_EQ(read, plain);
}

// Another cursor of the session gives the row the buffer holds a new note
// of the old one's size, whose item takes the place and number the old one
// gave up.
TEST(TQLMLocalCursorRowBlobs, ANoteReadWithItsRowIsReadAnewOnceTheTablesRowsChanged) {
    TQLMLocalTestDatabase db(TQLMTestDatabaseKind::Disk);
    ASSERT_NO_FATAL_FAILURE(CreateNotes(db));
    TQLMTestTable reader(db.Cursor("T"));
    TQLMTestTable writer(db.Cursor("T"));
    ExpectNoteAfter(
        reader,
        [&] {
            ASSERT_TRUE(writer.First());
            ASSERT_EQ(writer.Update({}, [&] { writer.SetBlob(1, "edit 1"); }), 0);
        },
        "note 1");
}

// A note changed and read inside a transaction, whose rollback puts the
// old note back under the same item.
TEST(TQLMLocalCursorRowBlobs, ANoteReadInsideATransactionIsReadAnewAfterItsRollback) {
    TQLMLocalTestDatabase db(TQLMTestDatabaseKind::Disk);
    ASSERT_NO_FATAL_FAILURE(CreateNotes(db));
    db.session->StartTransaction();
    TQLMTestTable reader(db.Cursor("T"));
    ASSERT_TRUE(reader.First());
    ASSERT_EQ(reader.Update({}, [&] { reader.SetBlob(1, "edit 1"); }), 0);
    ExpectNoteAfter(
        reader, [&] { db.session->Rollback(); }, "edit 1");
}

} // namespace
