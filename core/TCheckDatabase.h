#pragma once

#include "core/TDatabaseGroupItem.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/TObject.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>

class TComponent;
class TStrings;
class TTable;

class ECheckDatabase : public Exception {
    using Exception::Exception;
};
class ETableNotCopiedOut : public Exception {
    using Exception::Exception;
};

// Brings Paradox tables into line with the structure the schema tables
// require: checkout.db lists the tables of each group (root alias or folder,
// folder below it, table name, ID), fields.db their fields in order and
// indices.db their indexes. Missing tables are made; wrong indexes are
// deleted and made again; a table whose fields differ is rebuilt and its old
// records copied back. Every step is reported in the log list and on the
// warning form.
//
// The raw store's file-check thread repairs stores through the checker too,
// so the public operations take the checker's lock; lines reach the warning
// form only from the main thread.
class TCheckDatabase : public TObject {
public:
    using TTableMadeEvent = std::function<void(TObject* sender, const TDatabaseGroupItem& item)>;

    explicit TCheckDatabase(TComponent* owner);
    ~TCheckDatabase() override;

    // Every table's indexes are deleted before it is checked.
    bool RebuildFlag = false;
    // Alias or folder of the schema tables.
    std::string SchemaFolder;
    // When set, checked paths hang below this root instead of their drive.
    std::string SubstituteRoot;
    // The report; may be null.
    TStrings* LogList = nullptr;
    // Called after a table was made.
    TTableMadeEvent OnTableMade;

    void SetDefaultAlias(const std::string& aliasOrFolder);
    const std::string& DefaultAlias() const noexcept { return defaultAlias_; }
    const std::string& DefaultPath() const noexcept { return defaultPath_; }
    // The alias's folder, else the name when it is a folder; ECheckDatabase otherwise.
    void ResolveAliasPath(const std::string& aliasOrFolder, std::string& path) const;

    void CheckGroup(const std::string& group);
    // Mode 0 checks; mode 1 deletes each table's indexes first. Raises
    // EUserMessage when the group itself cannot be walked.
    void RunGroupCheckup(int mode, const std::string& group);
    // Raises EUserMessage when the table could not be checked or made.
    void CheckTable(const TDatabaseGroupItem& item);
    void DeleteIndexes(const TDatabaseGroupItem& item);
    void RebuildIndexes(const TDatabaseGroupItem& item);
    void FindGroupTable(const std::string& group, const std::string& tableName,
                        TDatabaseGroupItem& item);
    int32_t FindTableID(const std::string& group, const std::string& path,
                        const std::string& tableName);
    void CloseTables();

private:
    struct TAssessment {
        bool OpenFailed = false;
        bool IndexesWrong = false;
        bool FieldsWrong = false;
    };

    void Log(const std::string& line);
    void CheckExisting(const TDatabaseGroupItem& item);
    TAssessment Assess(const TDatabaseGroupItem& item);
    bool IndexesWrong(const TDatabaseGroupItem& item);
    bool FieldsWrong(const TDatabaseGroupItem& item);
    void DefineFields(TTable& table, const TDatabaseGroupItem& item);
    void MakeTable(TTable& table, const TDatabaseGroupItem& item, bool create);
    void AddIndices(const TDatabaseGroupItem& item);
    void RebuildTable(const TDatabaseGroupItem& item);
    std::string MoveTableAside(const TDatabaseGroupItem& item);
    bool CopyBackRecords(const TDatabaseGroupItem& item, const std::string& backupName);
    void ResetWorkTable(const TDatabaseGroupItem& item);

    std::string defaultAlias_ = "kest";
    std::string defaultPath_;
    std::unique_ptr<TTable> checkout_;
    std::unique_ptr<TTable> fields_;
    std::unique_ptr<TTable> indices_;
    std::unique_ptr<TTable> work_;
    std::recursive_mutex mutex_;
};
