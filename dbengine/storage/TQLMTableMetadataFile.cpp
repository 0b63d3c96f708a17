/*
 * Moves a table's metadata between its internal database file and a stream as one block. Creating
 * and deleting go straight to the wrapped file. Loading reads the file and copies its buffer into
 * a stream resized to match. Saving reads the file, resizes its buffer to the stream's size,
 * copies the stream in and writes the file.
 */
#include "dbengine/storage/TQLMTableMetadataFile.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMConstants.h"
#include "dbengine/base/QLMStreams.h"
#include "dbengine/base/TQLMStream.h"

#include <limits>

TQLMTableMetadataFile::TQLMTableMetadataFile(TQLMPageManager& pageManager)
    : file_(pageManager, QLMPageTypeIDTableMetadata) {}

int32_t TQLMTableMetadataFile::CreateFile(int32_t sessionID, int32_t tableID) {
    file_.CreateFile(sessionID, tableID);
    return file_.FirstPageNo();
}

void TQLMTableMetadataFile::DeleteFile(int32_t sessionID, int32_t firstPageNo) {
    file_.DeleteFile(sessionID, firstPageNo);
}

void TQLMTableMetadataFile::LoadToStream(int32_t sessionID, int32_t firstPageNo,
                                         TQLMStream& stream) {
    file_.OpenFile(firstPageNo, false);
    file_.ReadFile(sessionID);
    // A file of size 0 or less is refused with 10667, so a loaded stream always has content.
    if (file_.Size() <= 0)
        throw EQLMException::CreateFmt(10667, "Error - invalid file size = %d", {file_.Size()});
    stream.SetSize(file_.Size());
    SetPositionExact(stream, 10659, 0);
    WriteBufferExact(file_.Buffer(), file_.Size(), stream, 10659);
    // Rewinding after the copy leaves the stream ready to be read from its start.
    SetPositionExact(stream, 10659, 0);
}

void TQLMTableMetadataFile::SaveFromStream(int32_t sessionID, int32_t firstPageNo,
                                           TQLMStream& stream) {
    file_.OpenFile(firstPageNo, false);
    int64_t size = stream.GetSize();
    // The size must fit the file's int32 size. An empty stream, or one over INT32_MAX bytes,
    // raises 10668 before the file is read.
    if (size <= 0 || size > std::numeric_limits<int32_t>::max())
        throw EQLMException::CreateFmt(10668, "Error - invalid file size = %d", {size});
    file_.ReadFile(sessionID);
    file_.SetSize(static_cast<int32_t>(size));
    SetPositionExact(stream, 10660, 0);
    ReadBufferExact(file_.Buffer(), static_cast<int32_t>(size), stream, 10660);
    // The stream is rewound before the write, so it is back at its start even if the write fails.
    SetPositionExact(stream, 10660, 0);
    file_.WriteFile(sessionID);
}
