#pragma once

#include "platform/rtl/Exception.h"
#include "platform/rtl/TComponent.h"

#include <cstdint>
#include <set>
#include <string>

class TBatchMove;
class TTable;

class EFormDataError : public Exception {
    using Exception::Exception;
};

// One entry of the translation list: a text of one context and what it
// becomes (no output: the text stays as it is).
struct TTranslationRecord {
    uint8_t Context = 0;
    uint8_t InLength = 0;
    uint8_t OutLength = 0;
    std::string Input;
    std::string Output;

    // The list's order: input length, then context, then the input text.
    bool operator<(const TTranslationRecord& other) const;
};

// The job database: the Paradox table components of the job tables with
// their field lists, pointed at their folders below the data root; the
// one-time system updates delivered on the card; the current job; and the
// text translations behind the translate hook. Created once before the forms;
// main thread only.
class TDataModuleAg : public TComponent {
public:
    // The program's language in translation.db.
    static constexpr int32_t LanguageNumber = 0;
    // Rows the job backup queue is padded to.
    static constexpr int JobBackupQueueSize = 500;

    explicit TDataModuleAg(TComponent* owner);
    ~TDataModuleAg() override;

    // Tables in the order of their declaration; every one owned by the module.
    TTable* TableTempRaw;
    TTable* TableRaw;
    TTable* TableRawProfile;
    TTable* TableUnitXref;
    TTable* TableUnitName;
    TTable* TableCustomers;
    TTable* TableTasks;
    TTable* TableNavPoint;
    TTable* TableTempVert;
    TTable* TableInstructions;
    TTable* TableGoodArea;
    TTable* TableGoodVertices;
    TTable* TableBMP;
    TTable* TableBMPOver;
    TTable* TableRawDup;
    TTable* TableLaserData;
    TTable* TableTaskQueue;
    TTable* TableUpdates;
    TTable* TableInternalUpdates;
    TTable* TableRawIndex;
    TTable* TableReccyPoint;
    TTable* TableReccyJobs;
    TTable* TableReccyPoly;
    TTable* TableRawX;
    TTable* TableTranslation;
    TTable* TableAssignedLines;
    TTable* TableAssignedSplines;
    TBatchMove* BatchMove1;

    std::string DataFolder;
    int32_t CurrentCustomerID = -1;
    std::string CurrentTaskName;
    std::string CurrentTaskNameAlias;

    void DataModuleAgCreate(TObject* sender);
    void DataModuleAgDestroy(TObject* sender);

    void SetDataFolders(const std::string& root);
    void ApplyOneTimeUpdates();
    void RunOneTimeUpdate(int32_t id);
    // Leaves TableTasks open on the task's row; raises EFormDataError.
    void ReOpenTask(int32_t customerID, const std::string& taskName);
    void InitJobBackupQueue();
    bool FetchTranslations();
    void LookupTranslation(uint8_t context, const std::string& text, std::string& result);
    static void StripJobNameTag(const std::string& name, std::string& result);
    void GetJobDisplayName(std::string& result) const;

    const std::set<TTranslationRecord>& Translations() const noexcept { return translations_; }

private:
    bool CreateInternalUpdates();

    std::set<TTranslationRecord> translations_;
};
