/*
 * Every cursor operation here fails at once by throwing std::logic_error from NotUsed. A test
 * cursor derived from this class therefore overrides only the calls its test expects, and any
 * other call ends the test with an error instead of quietly returning a default. The overrides
 * share no state and need no order of calls. Overrides returning bool or int64_t pass on NotUsed's
 * int, which converts to both; the two whose return types take no int call it as a statement and
 * then return a value the throw keeps from ever being reached.
 */
#pragma once

#include "dbengine/base/TQLMCursor.h"
#include "dbengine/base/TQLMScanSearchConditionArray.h"
#include "dbengine/base/TQLMStream.h"

#include <stdexcept>

// A cursor whose every operation fails the test that calls it: test cursors
// derive from it and override only what their tests drive.
class TQLMUnusedCursor : public TQLMCursor {
public:
    void CreateTable(const TQLMFieldDefs&, const TQLMIndexDefs&,
                     const TQLMConstraintDefs&) override {
        NotUsed();
    }
    void DeleteTable(bool) override { NotUsed(); }
    void EmptyTable() override { NotUsed(); }
    void RenameTable(const std::string&) override { NotUsed(); }
    bool RepairTable(std::string&, TQLMBaseSession*) override { return NotUsed(); }
    void AddConstraint(const TQLMConstraintDef&) override { NotUsed(); }
    void DropConstraint(const std::string&, bool, bool) override { NotUsed(); }
    void LoadFromStream(TQLMStream&) override { NotUsed(); }
    void SaveToStream(TQLMStream&, bool, uint8_t, int32_t) override { NotUsed(); }
    void GetSQLScript(bool, bool, bool, bool, bool, bool, bool, std::string&) override {
        NotUsed();
    }
    void LoadFieldDefs() override { NotUsed(); }
    void OpenTable(const TQLMFieldDefs*, const TQLMIndexDefs*, const TQLMConstraintDefs*) override {
        NotUsed();
    }
    void CloseTable() override { NotUsed(); }
    void InitRecordBuffer(void*, bool) override { NotUsed(); }
    void AddIndex(const TQLMIndexDef&) override { NotUsed(); }
    void DeleteIndex(const std::string&) override { NotUsed(); }
    void DeleteAllIndexes() override { NotUsed(); }
    void FindIndexForFields(const std::vector<std::string>*, const std::vector<std::string>*,
                            const std::vector<std::string>*, std::string&) override {
        NotUsed();
    }
    bool CurrentRecordExists() override { return NotUsed(); }
    // The int from NotUsed widens to int64_t here and in the other count and number overrides; the
    // conversion only satisfies the return type.
    int64_t GetRecordCount() override { return NotUsed(); }
    // TQLMGetRecordResult takes no int, so NotUsed is called on its own and grrError is written
    // only to give the function a return value.
    TQLMGetRecordResult GetRecord(TQLMGetRecordMode) override {
        NotUsed();
        return grrError;
    }
    void SetRecNo(int64_t) override { NotUsed(); }
    int64_t GetRecNo() override { return NotUsed(); }
    void BeginInsert() override { NotUsed(); }
    void BeginEdit() override { NotUsed(); }
    void CancelRecord(bool) override { NotUsed(); }
    void PostRecord(bool) override { NotUsed(); }
    void DeleteRecord() override { NotUsed(); }
    int64_t DeleteAllRecords() override { return NotUsed(); }
    int64_t UpdateAllRecords(const std::vector<std::string>&,
                             const std::vector<const TQLMVariant*>&, bool) override {
        return NotUsed();
    }
    void ResetRecordBitmap() override { NotUsed(); }
    void SetProjection(const std::vector<std::string>&, const std::vector<std::string>&) override {
        NotUsed();
    }
    void SetFilter(const std::string&, bool, bool) override { NotUsed(); }
    void ClearFilter() override { NotUsed(); }
    bool Locate(const std::vector<std::string>&, const std::vector<const TQLMVariant*>&, bool,
                bool) override {
        return NotUsed();
    }
    bool SeekKey(int32_t) override { return NotUsed(); }
    void CancelRange() override { NotUsed(); }
    void SetRange(void*, void*, int32_t, int32_t, bool, bool) override { NotUsed(); }
    void SetFilterExpression(std::unique_ptr<TQLMScanExpression>) override { NotUsed(); }
    // Likewise for the pointer: nullptr is never returned, because NotUsed throws first.
    TQLMStream* OpenBlob(bool, int32_t, TQLMBlobOpenMode) override {
        NotUsed();
        return nullptr;
    }
    void CloseBlob(int32_t) override { NotUsed(); }
    void CloseBlobs(bool) override { NotUsed(); }
    int64_t GetLastAutoinc(int32_t) override { return NotUsed(); }
    void SetLastAutoinc(int32_t, int64_t) override { NotUsed(); }
    void BeginRead() override { NotUsed(); }
    void EndRead() override { NotUsed(); }
    void LockTableS(int32_t) override { NotUsed(); }
    void UnlockTableS(int32_t) override { NotUsed(); }
    void LockTableIRW(int32_t) override { NotUsed(); }
    void UnlockTableIRW(int32_t) override { NotUsed(); }
    void LockTableRW(int32_t) override { NotUsed(); }
    void UnlockTableRW(int32_t) override { NotUsed(); }
    // The Try lock and unlock calls throw as well rather than report failure by returning false,
    // so an unexpected lock attempt cannot pass for a refused one.
    bool TryLockTableS() override { return NotUsed(); }
    bool TryUnlockTableS() override { return NotUsed(); }
    bool TryLockTableIRW() override { return NotUsed(); }
    bool TryUnlockTableIRW() override { return NotUsed(); }
    bool TryLockTableRW() override { return NotUsed(); }
    bool TryUnlockTableRW() override { return NotUsed(); }

protected:
    // Declared to return int though it only throws, so that one expression both fails the call and
    // fits the bool and int64_t return types; static, as it touches no cursor state.
    static int NotUsed() { throw std::logic_error("not used by these tests"); }
};
