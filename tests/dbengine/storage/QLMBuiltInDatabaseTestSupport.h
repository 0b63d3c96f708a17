#pragma once

#include "QLMTableTestSupport.h"
#include "dbengine/base/TQLMMemoryStream.h"
#include "dbengine/storage/TQLMLocalBLOBStream.h"

#include <memory>
#include <string>
#include <vector>

// One of the engine's built-in databases ("MEMORY" or "TEMP") with a session
// on it.
template <class TDatabase>
using TQLMBuiltInTestEnvironment = TQLMTestEnvironment<TDatabase>;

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
