#pragma once

#include "QLMTableTestSupport.h"
#include "dbengine/base/TQLMMemoryStream.h"
#include "dbengine/storage/TQLMLocalBLOBStream.h"

#include <memory>
#include <string>
#include <vector>

// One of the engine's built-in databases ("MEMORY" or "TEMP") with a session
// on it, whose tables reach their partners through test cursors and build
// conditions as test expressions.
template <class TDatabase>
class TQLMBuiltInTestEnvironment {
public:
    explicit TQLMBuiltInTestEnvironment(int32_t sessionID = 0) : session(database, sessionID) {
        RegisterTableCursorOpener(&TQLMTableTestCursor::Open);
        RegisterExpressionCreator(&TQLMTestScanExpression::Create);
    }
    ~TQLMBuiltInTestEnvironment() {
        RegisterTableCursorOpener(nullptr);
        RegisterExpressionCreator(nullptr);
    }

    void CreateTable(const std::string& name, const std::vector<TQLMTestColumn>& columns,
                     const std::vector<TQLMTestIndex>& indexes = {},
                     const TQLMConstraintDefs& constraints = TQLMConstraintDefs()) {
        TQLMTableTestCursor creator(session, name);
        creator.CreateTable(*Fields(columns), *Indexes(indexes), constraints);
    }

    std::unique_ptr<TQLMTableTestCursor> Open(const std::string& name) {
        auto cursor = std::make_unique<TQLMTableTestCursor>(session, name);
        cursor->OpenTable(nullptr, nullptr, nullptr);
        cursor->LoadFieldDefs();
        return cursor;
    }

    // The table object of that name; null when there is none.
    TQLMTableData* Find(const std::string& name) {
        TQLMTableTestCursor probe(session, name);
        return database.FindTableData(probe);
    }

    TDatabase database;
    TQLMTableTestSession session;
};

// The cursor's current record's BLOB column as text.
inline std::string ReadBlob(TQLMTableData& table, TQLMCursor& cursor, int32_t fieldNo) {
    auto stream = table.OpenBLOBStream(cursor, TQLMLocalBLOBStream::omRead, fieldNo);
    std::string text(static_cast<size_t>(stream->GetSize()), '\0');
    stream->Read(text.data(), static_cast<int32_t>(text.size()));
    return text;
}

// Stores the text as the BLOB column's new value in the cursor's buffer.
inline void WriteBlob(TQLMTableData& table, TQLMCursor& cursor, int32_t fieldNo,
                      const std::string& text) {
    auto stream = table.OpenBLOBStream(cursor, TQLMLocalBLOBStream::omWrite, fieldNo);
    stream->Write(text.data(), static_cast<int32_t>(text.size()));
    table.SaveBLOBStream(cursor, fieldNo, *stream);
}

inline std::vector<uint8_t> BytesOf(TQLMStream& stream) {
    std::vector<uint8_t> bytes(static_cast<size_t>(stream.GetSize()));
    stream.SetPosition(0);
    stream.Read(bytes.data(), static_cast<int32_t>(bytes.size()));
    return bytes;
}

inline std::unique_ptr<TQLMMemoryStream> StreamOfBytes(const std::vector<uint8_t>& bytes) {
    auto stream = std::make_unique<TQLMMemoryStream>();
    stream->Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    stream->SetPosition(0);
    return stream;
}
