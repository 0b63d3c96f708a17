// Opens a Paradox table whose files come from the fuzzer and reads every
// value of every record: a damaged table gets the table engine's error,
// never a crash, an overrun or a hang.
// Input: uint32 LE length n of the table (.DB), its n bytes, then the memo
// file (.MB), if any.
#include "platform/paradox/TSession.h"
#include "platform/paradox/TTable.h"
#include "platform/rtl/Exception.h"
#include "tests/dbengine/storage/support/TQLMTestFolder.h"
#include "tests/fuzz/TFuzzTarget.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

TQLMTestFolder& Folder() {
    static TQLMTestFolder folder;
    return folder;
}

std::unique_ptr<TTable> Table(TSession& session, bool readOnly) {
    auto table = std::make_unique<TTable>(nullptr);
    table->SetSession(&session);
    table->SetDatabaseName(Folder().Path());
    table->SetTableName("FUZZ.DB");
    table->SetReadOnly(readOnly);
    return table;
}

void Put(const std::string& name, const uint8_t* data, size_t size) {
    std::ofstream(Folder().File(name), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

std::string Get(const std::string& name) {
    std::ifstream in(Folder().File(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int Run(const uint8_t* data, size_t size) {
    if (size < 4)
        return 0;
    uint32_t length = 0;
    std::memcpy(&length, data, 4);
    const size_t table = std::min<size_t>(length, size - 4);
    Put("FUZZ.DB", data + 4, table);
    std::remove(Folder().File("FUZZ.MB").c_str());
    std::remove(Folder().File("FUZZ.PX").c_str());
    if (size - 4 > table)
        Put("FUZZ.MB", data + 4 + table, size - 4 - table);
    try {
        TSession session(nullptr);
        auto reader = Table(session, true);
        reader->Open();
        for (reader->First(); !reader->Eof(); reader->Next())
            for (int i = 0; i < reader->FieldCount(); ++i)
                reader->Fields(i).AsString();
    } catch (const Exception&) {
    }
    return 0;
}

// A table of several field types, one with memos.
std::vector<std::string> Seeds() {
    std::vector<std::string> seeds;
    for (bool memo : {false, true}) {
        for (const char* name : {"FUZZ.DB", "FUZZ.MB", "FUZZ.PX"})
            std::remove(Folder().File(name).c_str());
        TSession session(nullptr);
        auto table = Table(session, false);
        table->FieldDefs().Add("ID", ftInteger);
        table->FieldDefs().Add("Name", ftString, 12);
        table->FieldDefs().Add("Lati", ftFloat);
        table->FieldDefs().Add("Day", ftDate);
        if (memo)
            table->FieldDefs().Add("Note", ftMemo, 4);
        table->CreateTable();
        table->Open();
        for (int i = 1; i <= 5; ++i) {
            std::vector<TVariant> row{i, "row " + std::to_string(i), i / 7.0, TVariant()};
            if (memo)
                row.push_back(std::string(size_t(i * 30), 'n'));
            table->AppendRecord(row);
        }
        table->Close();
        const std::string db = Get("FUZZ.DB");
        const auto length = uint32_t(db.size());
        std::string seed(4, '\0');
        std::memcpy(seed.data(), &length, 4);
        seeds.push_back(seed + db + (memo ? Get("FUZZ.MB") : std::string()));
    }
    return seeds;
}

} // namespace

SKYROW_FUZZ_TARGET("paradox_table", Run, Seeds)
