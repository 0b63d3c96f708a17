#pragma once

#include "dbengine/access/TQLMDataSet.h"
#include "dbengine/access/TQLMQueryParams.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TDataSource;
class TQLMQueryDataLink;
class TQLMSQLProcessor;

// Runs SQL text on a database. Preparing makes the SQL layer's processor
// (through the creator it registers, QLMSQLProcessorRegistry.h); ExecSQL
// runs the statements without a result set, Open shows the result cursor of
// the last statement as the dataset's rows. The result stays with the
// processor while the query is prepared, so closing and opening again shows
// the same rows without running the text again, as long as the parameter
// values it ran with stand; new values run the text again.
//
// Parameters (":name" in the text) are listed in Params when the text is
// set (ParamCheck); their values reach the statements as values, never as
// SQL text. With a DataSource, every parameter the application has not bound
// takes the value of the master's field of the same name at each run, and
// the query runs again whenever the master opens or moves to another row.
//
// Life: unprepared -> prepared (processor) -> opened -> closed -> unprepared
// when the SQL changes, on Disconnect, when the last use flag is released or
// on UnPrepare. RowsAffected is kept across unpreparing when the last run
// returned no result set.
class TQLMQuery : public TQLMDataSet {
public:
    explicit TQLMQuery(TComponent* owner);
    ~TQLMQuery() override;

    // ---- text
    const std::vector<std::string>& SQL() const noexcept { return sql_; }
    // Takes the lines when they differ from the current ones.
    void SetSQL(const std::vector<std::string>& lines);
    // The text split at line breaks.
    void SetSQLText(const std::string& text);
    // The lines joined with CR LF.
    std::string SQLText() const;
    // The text as handed to the processor.
    const std::string& ParsedText() const noexcept { return text_; }

    // ---- parameters
    TQLMQueryParams& Params() noexcept { return params_; }
    const TQLMQueryParams& Params() const noexcept { return params_; }
    // Takes the values of the same-named parameters.
    void SetParams(const TQLMQueryParams& params) { params_.AssignValues(params); }
    TQLMQueryParam& ParamByName(const std::string& name) { return params_.ParamByName(name); }
    bool ParamCheck() const noexcept { return paramCheck_; }
    void SetParamCheck(bool check) noexcept { paramCheck_ = check; }

    // ---- master dataset
    TDataSource* DataSource() const noexcept;
    // Raises "Circular datalinks are not allowed" when the source's dataset
    // is this query or follows it.
    void SetDataSource(TDataSource* source);
    TDataSource* GetDataSource() const override { return DataSource(); }
    // For each parameter named after a master field: that field, and this
    // query's field of the same name when there is one.
    void GetDetailLinkFields(std::vector<TField*>& masterFields,
                             std::vector<TField*>& detailFields) override;
    // Closes and runs the query again on the master's current row, unless
    // the master is closed or in its set-key state.
    void RefreshParams();

    bool RequestLive() const noexcept { return requestLive_; }
    void SetRequestLive(bool live) noexcept { requestLive_ = live; }
    // The result of the last run is read-only (a live result needs
    // RequestLive and a statement that can give one).
    bool ResultReadOnly() const noexcept { return resultReadOnly_; }

    // ---- running
    void Prepare();
    void UnPrepare();
    bool Prepared() const noexcept { return prepared_; }
    // Runs the text without a result set; the dataset must be closed.
    void ExecSQL();
    // Rows affected by the last run: -1 before any statement.
    int32_t RowsAffected() const;
    TQLMSQLProcessor* Processor() const noexcept { return processor_.get(); }

    // ---- use flags
    void Disconnect() override;
    void SetDBFlag(int flag, bool value) override;

    // ---- data provider support
    void PSExecute() { ExecSQL(); }
    TQLMQueryParams& PSGetParams() noexcept { return params_; }
    // The table after the statement's first FROM ("" when none).
    std::string PSGetTableName() const;
    void PSSetCommandText(const std::string& text);
    void PSSetParams(const TQLMQueryParams& params);

protected:
    TQLMCursor* CreateHandle() override;
    bool HandleFieldDefsLoaded() const override { return freshHandle_; }
    bool InternalCanModify() const override;
    // Opening with no index chosen keeps the order the statement gave its
    // result cursor (ORDER BY); a chosen index replaces it.
    void InternalSwitchIndex(const TIndexDef* index) override;

private:
    void QueryChanged();
    void SetPrepared(bool value);
    void CreateProcessor(const std::string& text);
    void FreeProcessor() noexcept;
    TQLMCursor* Execute(bool resultWanted);
    TQLMCursor* RunProcessor(bool resultWanted);
    void FillProcessorParams();
    void SetParamsFromDataSource();

    std::unique_ptr<TQLMSQLProcessor> processor_;
    std::vector<std::string> sql_;
    bool prepared_ = false;
    TQLMQueryParams params_;
    TQLMQueryParams reusedCursorParams_; // the values the reused cursor was made with
    std::string text_;
    int32_t rowsAffected_ = -1;
    bool requestLive_ = false;
    bool paramCheck_ = true;
    bool rowsAffectedValid_ = false; // the last run returned no result set
    bool resultReadOnly_ = false;
    // The handle comes from a run just made, which loaded its definitions.
    bool freshHandle_ = false;
    std::unique_ptr<TQLMQueryDataLink> dataLink_;
};
