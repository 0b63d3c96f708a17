#pragma once

#include "dbengine/base/TQLMScanSearchConditionArray.h"
#include "dbengine/base/TQLMVariant.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TQLMFieldDefs;

// The storage tests' stand-in for an SQL condition: an AND of comparisons
// of a column with a constant (kinds of TQLMScanSearchCondition, plus "<>"),
// with the column's null failing every comparison. It hands equalities and
// lower bounds on the first column of an index to the scan, as the SQL layer
// does, and
// builds the key conditions of foreign keys.
class TQLMTestScanExpression : public TQLMScanExpression {
public:
    static constexpr uint8_t NotEqual = 6;

    explicit TQLMTestScanExpression(const TQLMFieldDefs* fields = nullptr) : fields_(fields) {}
    static std::unique_ptr<TQLMScanExpression> Create();

    TQLMTestScanExpression& Add(const std::string& fieldName, uint8_t op, int32_t value);
    TQLMTestScanExpression& AddText(const std::string& fieldName, uint8_t op,
                                    const std::string& value);
    // The comparisons currently taken out for indexes.
    int32_t ExtractedCount() const;

    void ParseFilter(TQLMCursor*, const std::string&, bool, bool) override { NotUsed(); }
    void PrepareLocate(TQLMCursor*, const std::vector<std::string>&,
                       const std::vector<const TQLMVariant*>&, bool, bool) override {
        NotUsed();
    }
    void BuildParentKeyCondition(TQLMCursor* referenced, TQLMCursor* referencing,
                                 const TQLMIndexDef& keyIndex,
                                 const TQLMConstraintDefForeignKeyAction& foreignKey) override;
    void BuildChildKeyCondition(TQLMCursor* referencing, TQLMCursor* referenced,
                                const TQLMIndexDef& keyIndex,
                                const TQLMConstraintDefForeignKeyAction& foreignKey) override;
    void BindToCursor(TQLMCursor*) override {}
    void BindToRecordBuffer(void* recordBuffer) override { record_ = recordBuffer; }
    bool RecordPasses() override;
    bool HasUnsatisfiableEquality() override;
    void ExtractIndexConditions(const TQLMIndexDefs* indexDefs,
                                TQLMScanSearchConditionArray& conditions,
                                TQLMExtractedConditionList& extracted) override;
    void RestoreCondition(TQLMExprNode* comparison) override;

    // Whether the comparisons hold for a record buffer of the table.
    bool Holds(const void* recordBuffer) const;

private:
    struct TTerm {
        int32_t fieldNo;
        uint8_t op;
        std::unique_ptr<TQLMVariant> value;
        bool extracted = false;
    };
    static void NotUsed();
    int32_t FieldNo(const std::string& name) const;
    void AddTerm(int32_t fieldNo, uint8_t op, const TQLMVariant& value);

    const TQLMFieldDefs* fields_;
    std::vector<std::unique_ptr<TTerm>> terms_;
    void* record_ = nullptr;
};
