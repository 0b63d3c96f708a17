/*
 * A test environment around one database file: it owns the file's folder, the database object and
 * every session opened on it, and hands out cursors on its tables. Both constructors register the
 * disk test cursor opener and the test expression creator globally, and the destructor clears both
 * registrations. The usual order is Connect for a session, then CreateTable and Open with that
 * session. Close and Reopen destroy every session, so no session reference or cursor from before
 * may be used afterwards. The disktest helpers move column values through TQLMVariant by column
 * name, with an empty optional standing for null.
 */
#pragma once

#include "TQLMDiskTestCursor.h"
#include "TQLMDiskTestSession.h"
#include "TQLMTestScanExpression.h"
#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMExpressionRegistry.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/TQLMConstraintDefs.h"
#include "dbengine/base/TQLMFieldDefs.h"
#include "dbengine/base/TQLMIndexDefs.h"
#include "dbengine/base/TQLMVariant.h"
#include "dbengine/storage/QLMTableCursorOpener.h"
#include "dbengine/storage/TQLMDiskDatabaseData.h"
#include "tests/dbengine/base/support/QLMTestErrors.h"
#include "tests/dbengine/storage/support/QLMTestSchema.h"
#include "tests/dbengine/storage/support/TQLMTestFolder.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TQLMFileSystem;

// A database file in a test folder, its database object, and sessions on
// it; partner tables open as disk test cursors and conditions are built as
// test expressions.
class TQLMDiskTableTestEnvironment {
public:
    // folder is declared before fileName, so folder.File can be called in the initializer list.
    // The database is created through a short-lived session with the given page size and stays
    // open only through the database object.
    explicit TQLMDiskTableTestEnvironment(int32_t retryCount = 3, int32_t delay = 10,
                                          TQLMFileSystem* fileSystem = nullptr,
                                          int32_t pageSize = 1024)
        : fileName(folder.File("tables.adb")), retryCount_(retryCount), delay_(delay),
          fileSystem_(fileSystem) {
        RegisterTableCursorOpener(&TQLMDiskTestCursor::Open);
        RegisterExpressionCreator(&TQLMTestScanExpression::Create);
        NewDatabaseObject();
        TQLMDiskTestSession creator(*database, retryCount, delay);
        creator.Options.PageSize = pageSize;
        database->CreateDatabase(creator);
    }
    // Works on the database file of that name; with a file system it first
    // creates it there, unless `create` is false. Sessions use `crypto`
    // (its password too).
    explicit TQLMDiskTableTestEnvironment(const std::string& file,
                                          TQLMFileSystem* fileSystem = nullptr,
                                          const TQLMCryptoInfo& crypto = TQLMCryptoInfo(),
                                          bool create = true)
        : fileName(file), retryCount_(1), delay_(0), fileSystem_(fileSystem), crypto_(crypto) {
        RegisterTableCursorOpener(&TQLMDiskTestCursor::Open);
        RegisterExpressionCreator(&TQLMTestScanExpression::Create);
        NewDatabaseObject();
        // With no file system, or with create false, the file must already exist and is opened on
        // the first Connect.
        if (!fileSystem || !create)
            return;
        TQLMDiskTestSession creator(*database, retryCount_, delay_);
        creator.CryptoInfo = crypto_;
        database->CreateDatabase(creator);
    }
    ~TQLMDiskTableTestEnvironment() {
        // Close runs before the registrations are cleared, so no session or database is left using
        // them.
        Close();
        RegisterTableCursorOpener(nullptr);
        RegisterExpressionCreator(nullptr);
    }

    // Disconnects every session, closing the file, and drops the database object.
    void Close() {
        // Sessions go first because each one refers to *database.
        sessions.clear();
        database.reset();
    }

    // A new connected session.
    TQLMDiskTestSession& Connect(bool exclusive = false) {
        // The vector holds unique_ptr, so a returned reference stays valid as more sessions are
        // added, until Close or Reopen.
        sessions.push_back(
            std::make_unique<TQLMDiskTestSession>(*database, retryCount_, delay_, exclusive));
        sessions.back()->CryptoInfo = crypto_;
        sessions.back()->SetConnected(true);
        return *sessions.back();
    }
    // Disconnects every session (closing the file) and starts over with a
    // new database object, so everything is read from the file again.
    void Reopen() {
        Close();
        NewDatabaseObject();
    }

    void CreateTable(TQLMDiskTestSession& session, const std::string& name,
                     const std::vector<TQLMTestColumn>& columns,
                     const std::vector<TQLMTestIndex>& indexes = {},
                     const TQLMConstraintDefs& constraints = TQLMConstraintDefs()) {
        TQLMDiskTestCursor creator(session, name);
        // Fields and Indexes turn the test column and index lists into engine definitions; the
        // cursor exists only to create the table.
        creator.CreateTable(*Fields(columns), *Indexes(indexes), constraints);
    }

    std::unique_ptr<TQLMDiskTestCursor> Open(TQLMDiskTestSession& session, const std::string& name,
                                             bool exclusive = false) {
        auto cursor = std::make_unique<TQLMDiskTestCursor>(session, name, exclusive);
        // After OpenTable, LoadFieldDefs fills FieldDefs, which Put, Get and the other helpers use
        // to find columns by name.
        cursor->OpenTable(nullptr, nullptr, nullptr);
        cursor->LoadFieldDefs();
        return cursor;
    }

    TQLMTestFolder folder;
    std::string fileName;
    std::unique_ptr<TQLMDiskDatabaseData> database;
    std::vector<std::unique_ptr<TQLMDiskTestSession>> sessions;

private:
    void NewDatabaseObject() {
        database = std::make_unique<TQLMDiskDatabaseData>(fileName, crypto_, fileSystem_);
    }

    int32_t retryCount_;
    int32_t delay_;
    TQLMFileSystem* fileSystem_;
    TQLMCryptoInfo crypto_;
};

namespace disktest {

inline void Put(TQLMCursor& cursor, const std::string& field, std::optional<int64_t> value) {
    TQLMVariant variant;
    // An empty optional leaves the variant as default-constructed, which the tests read back as
    // null.
    if (value)
        variant.SetAsLargeInt(*value);
    cursor.SetFieldValue(variant, cursor.FieldDefs->IndexOfName(field), true);
}

inline void PutText(TQLMCursor& cursor, const std::string& field,
                    const std::optional<std::string>& value) {
    TQLMVariant variant;
    if (value)
        variant.SetAsString(*value);
    cursor.SetFieldValue(variant, cursor.FieldDefs->IndexOfName(field), true);
}

// Returns nullopt for a null column; callers use * only on columns that are never null.
inline std::optional<int64_t> Get(TQLMCursor& cursor, const std::string& field) {
    TQLMVariant value;
    cursor.GetFieldValue(value, cursor.FieldDefs->IndexOfName(field), true, true);
    if (value.IsNull())
        return std::nullopt;
    return value.GetAsLargeInt();
}

inline std::optional<std::string> GetText(TQLMCursor& cursor, const std::string& field) {
    TQLMVariant value;
    cursor.GetFieldValue(value, cursor.FieldDefs->IndexOfName(field), true, true);
    if (value.IsNull())
        return std::nullopt;
    return value.GetAsString();
}

// Writes a BLOB column of the current record buffer.
inline void PutBlob(TQLMDiskTestCursor& cursor, const std::string& field,
                    const std::string& bytes) {
    const int32_t fieldNo = cursor.FieldDefs->IndexOfName(field);
    // Writing goes through a BLOB stream; CloseBlob after the write stores the value in the record
    // buffer.
    TQLMStream* stream = cursor.OpenBlob(false, fieldNo, bomWrite);
    if (bytes.empty())
        stream->SetSize(0); // an empty value makes the column null
    else
        stream->Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    cursor.CloseBlob(fieldNo);
}

// The BLOB column of the current record; nullopt when null.
inline std::optional<std::string> GetBlob(TQLMDiskTestCursor& cursor, const std::string& field) {
    const int32_t fieldNo = cursor.FieldDefs->IndexOfName(field);
    // Checks for null through GetFieldData without a buffer, so a null column is never opened as a
    // stream.
    if (!cursor.GetFieldData(fieldNo, nullptr, cursor.RecordBuffer))
        return std::nullopt;
    TQLMStream* stream = cursor.OpenBlob(false, fieldNo, bomRead);
    std::string bytes(static_cast<size_t>(stream->GetSize()), '\0');
    // The stream is moved back to the start before reading; a zero-size stream gives an empty
    // string, not nullopt.
    stream->SetPosition(0);
    if (!bytes.empty())
        stream->Read(bytes.data(), static_cast<int32_t>(bytes.size()));
    cursor.CloseBlob(fieldNo);
    return bytes;
}

} // namespace disktest
