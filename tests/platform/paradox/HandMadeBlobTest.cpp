// A memo table assembled byte by byte from the file layout (not by our
// writer): its values must read back, and our writer's changes must keep the
// rest readable. pxlib cannot check blobs, so this is their independent check.

#include "PxTestFolder.h"
#include "platform/paradox/TTable.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

void Put16(std::string& s, size_t at, uint16_t v) {
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>(v >> 8);
}

void Put32(std::string& s, size_t at, uint32_t v) {
    Put16(s, at, static_cast<uint16_t>(v & 0xFFFF));
    Put16(s, at + 2, static_cast<uint16_t>(v >> 16));
}

std::string Text(size_t length, char first) {
    std::string text;
    for (size_t i = 0; i < length; ++i) {
        text.push_back(static_cast<char>(first + i % 20));
    }
    return text;
}

// NOTES.DB: K (long integer), Memo (M, leader 4), unkeyed, level 7; three rows:
// K=1 memo "abc" (in the leader), K=2 a 40-byte memo in slot 63 of a
// sub-allocated block, K=3 a 5000-byte memo in a block of its own.
void WriteFixture(const std::string& folder) {
    const std::string small = Text(40, 'a');
    const std::string large = Text(5000, 'A');
    // --- NOTES.DB header
    std::string h(0x800, '\0');
    Put16(h, 0x00, 18); // record: 4 + 14
    Put16(h, 0x02, 0x800);
    h[0x04] = 2;       // unkeyed
    h[0x05] = 2;       // 2 KiB blocks
    Put32(h, 0x06, 3); // records
    Put16(h, 0x0A, 1);
    Put16(h, 0x0C, 1);
    Put16(h, 0x0E, 1);
    Put16(h, 0x10, 1);
    Put16(h, 0x21, 2); // fields
    h[0x25] = 0;       // 00 FF 00 FF: not encrypted at this level
    h[0x26] = static_cast<char>(0xFF);
    h[0x28] = static_cast<char>(0xFF);
    h[0x39] = 12; // level 7
    Put16(h, 0x3A, 1);
    h[0x3E] = 0x1F;
    h[0x3F] = 0x0F;
    h[0x56] = 0x20;
    Put16(h, 0x58, 0x010C);
    Put16(h, 0x5A, 0x010C);
    size_t at = 0x78;
    h[at++] = 0x04;
    h[at++] = 4; // K: long
    h[at++] = 0x0C;
    h[at++] = 14;    // Memo: leader 4 + 10
    at += 4 + 2 * 4; // table name pointer, field name pointers
    std::memcpy(&h[at], "NOTES.DB", 8);
    at += 261;
    std::memcpy(&h[at], "K\0Memo\0", 7);
    at += 7;
    Put16(h, 0x66, static_cast<uint16_t>(at - 0x58));
    Put16(h, at, 1);
    Put16(h, at + 2, 2);
    at += 4;
    Put16(h, 0x6E, static_cast<uint16_t>(at - 0x58));
    std::memcpy(&h[at], "ascii\0", 6);
    Put16(h, 0x51, static_cast<uint16_t>(at + 6));
    // --- block 1
    std::string b(0x800, '\0');
    Put16(b, 4, 2 * 18); // last record offset: 3 records
    auto row = [&](size_t r, char k, const std::string& memo, uint32_t pointer, uint16_t mod) {
        size_t p = 6 + r * 18;
        b[p] = static_cast<char>(0x80);
        b[p + 3] = k;
        std::memcpy(&b[p + 4], memo.data(), std::min<size_t>(4, memo.size()));
        Put32(b, p + 8, pointer);
        Put32(b, p + 12, static_cast<uint32_t>(memo.size()));
        Put16(b, p + 16, mod);
    };
    row(0, 1, "abc", 0, 0);
    row(1, 2, small, 0x1000 | 63, 2);
    row(2, 3, large, 0x2000 | 0xFF, 3);
    PxTestFolder::Write(folder + "/NOTES.DB", h + b);

    // --- NOTES.MB: header, one sub-allocated block, one large block run
    std::string mb(4096 * 4, '\0');
    const unsigned char start[] = {0x00, 0x01, 0x00, 0x03, 0x00, 0x82, 0x73, 0x02, 0x00, 0x29, 0x00,
                                   0x00, 0x10, 0x00, 0x10, 0x00, 0x10, 0x40, 0x00, 0x00, 0x08};
    std::memcpy(mb.data(), start, sizeof start);
    mb[0x29] = static_cast<char>(0xA1);
    mb[0x2A] = 0x02;
    size_t sub = 0x1000;
    mb[sub] = 3;
    Put16(mb, sub + 1, 1);
    size_t slot = sub + 12 + 5 * 63;
    mb[slot] = 21;    // data at chunk 21
    mb[slot + 1] = 3; // 3 chunks of 16
    Put16(mb, slot + 2, 2);
    mb[slot + 4] = 8; // 40 = 2*16 + 8
    std::memcpy(&mb[sub + 21 * 16], small.data(), small.size());
    size_t big = 0x2000;
    mb[big] = 2;
    Put16(mb, big + 1, 2); // two 4 KiB blocks
    Put32(mb, big + 3, static_cast<uint32_t>(large.size()));
    Put16(mb, big + 7, 3);
    std::memcpy(&mb[big + 9], large.data(), large.size());
    PxTestFolder::Write(folder + "/NOTES.MB", mb);
}

TEST(HandMadeBlobs, ReadAndUpdate) {
    PxTestFolder folder;
    WriteFixture(folder.Path());
    TTable table(nullptr);
    table.SetDatabaseName(folder.Path());
    table.SetTableName("NOTES");
    table.Open();
    ASSERT_EQ(table.RecordCount(), 3);
    table.First();
    EXPECT_EQ(table.FieldByName("Memo").AsString(), "abc");
    table.Next();
    EXPECT_EQ(table.FieldByName("Memo").AsString(), Text(40, 'a'));
    table.Next();
    EXPECT_EQ(table.FieldByName("Memo").AsString(), Text(5000, 'A'));

    // Our writer adds to that file: the old values stay readable.
    table.Edit();
    table.FieldByName("Memo").SetAsString(Text(300, 'k'));
    table.Post();
    table.AppendRecord({4, Text(9000, 'q')});
    table.Close();
    table.Open();
    std::vector<std::string> memos;
    for (table.First(); !table.Eof(); table.Next()) {
        memos.push_back(table.FieldByName("Memo").AsString());
    }
    EXPECT_EQ(memos,
              (std::vector<std::string>{"abc", Text(40, 'a'), Text(300, 'k'), Text(9000, 'q')}));
    // The replaced large value's block was released (type 4), not reused in place.
    std::string mb = PxTestFolder::Read(folder.File("NOTES.MB"));
    EXPECT_EQ(mb[0x2000], 4);
}

} // namespace

namespace {

// A two-field unkeyed table (Code S, Name A8) in the header layout of a level:
// 3.0 has an exact-length header and no extended part, 3.5 a 2 KiB header
// without it, 4 and 5 the extended part and the 79-byte name area, 7 the
// 261-byte one.
std::string LevelTable(uint8_t version) {
    const bool extended = version >= 5;
    std::string h(extended ? 0x78 : 0x58, '\0');
    Put16(h, 0x00, 10);
    h[0x04] = 2;
    h[0x05] = 1; // 1 KiB blocks, as old tables often have
    Put32(h, 0x06, 2);
    Put16(h, 0x0A, 1);
    Put16(h, 0x0C, 1);
    Put16(h, 0x0E, 1);
    Put16(h, 0x10, 1);
    Put16(h, 0x21, 2);
    if (extended) {
        h[0x26] = static_cast<char>(0xFF);
        h[0x28] = static_cast<char>(0xFF);
    }
    h[0x39] = static_cast<char>(version);
    h += std::string("\x03\x02\x01\x08", 4);
    h += std::string(4 + 2 * 4, '\0');
    std::string area(version >= 12 ? 261 : 79, '\0');
    std::memcpy(area.data(), "OLD.DB", 6);
    h += area;
    h += std::string("Code\0Name\0", 10);
    if (version != 3) {
        h.resize(0x800, '\0');
    }
    Put16(h, 0x02, static_cast<uint16_t>(h.size()));
    std::string block(1024, '\0');
    Put16(block, 4, 10);
    std::memcpy(&block[6], "\x80\x07old\0\0\0\0\0", 10);
    std::memcpy(&block[16], "\x7F\xF9\xE9t\xE9\0\0\0\0\0", 10);
    return h + block;
}

TEST(HandMadeLevels, EveryLevelLayoutReads) {
    for (uint8_t version : {3, 4, 9, 11, 12}) {
        SCOPED_TRACE(static_cast<int>(version));
        PxTestFolder folder;
        PxTestFolder::Write(folder.File("OLD.DB"), LevelTable(version));
        TTable table(nullptr);
        table.SetDatabaseName(folder.Path());
        table.SetTableName("OLD.DB");
        table.Open();
        ASSERT_EQ(table.RecordCount(), 2);
        EXPECT_EQ(table.Fields(1).FieldName(), "Name");
        table.First();
        EXPECT_EQ(table.FieldByName("Code").AsInteger(), 7);
        EXPECT_EQ(table.FieldByName("Name").AsString(), "old");
        table.Next();
        EXPECT_EQ(table.FieldByName("Code").AsInteger(), -7);
        EXPECT_EQ(table.FieldByName("Name").AsString(), "\xE9t\xE9");
        // Writing keeps the level's layout readable.
        table.AppendRecord({9, "new"});
        table.Close();
        table.Open();
        table.Last();
        EXPECT_EQ(table.FieldByName("Name").AsString(), "new");
        EXPECT_EQ(static_cast<uint8_t>(PxTestFolder::Read(folder.File("OLD.DB"))[0x39]), version);
    }
}

} // namespace
