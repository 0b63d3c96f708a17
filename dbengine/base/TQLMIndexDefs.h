#pragma once

#include "dbengine/base/TQLMIndexDef.h"
#include "dbengine/base/TQLMMetaObjectDefs.h"

#include <string>
#include <vector>

// The indexes of a table. Its stream form counts and holds only the
// definitions whose not-stored flag is clear.
class TQLMIndexDefs : public TQLMMetaObjectDefs {
public:
    TQLMMetaObjectDef* InternalAddCreated() override;
    void LoadFromStream(TQLMStream& stream) override;
    void SaveToStream(TQLMStream& stream) override;
    const char* ClassName() const override { return "TQLMIndexDefs"; }

    virtual TQLMIndexDef* GetIndexDef(int32_t index) const;
    // Frees the old definition.
    virtual void SetIndexDef(int32_t index, std::unique_ptr<TQLMIndexDef> definition);

    // The object ID of the first index whose leading columns match the
    // names (ignoring case), the directions ("ASC", "DESC"; other words set
    // no condition) and the case options ("CASE", "NO_CASE"); -1 when none.
    // An absent list raises 10389-10391; lists of different lengths 10276
    // (names against directions) or 10277 (names against case options).
    int32_t FindIndexIDByFields(const std::vector<std::string>* fieldNames,
                                const std::vector<std::string>* directions,
                                const std::vector<std::string>* caseOptions) const;
    TQLMIndexDef* GetPrimaryIndex() const;
    TQLMIndexDef* AddIndexDef();
    TQLMIndexDef* FindIndexDef(const std::string& name) const;

protected:
    void CheckItem(const TQLMMetaObjectDef& definition) const override;

private:
    static bool Matches(const TQLMIndexDef& index, const std::vector<std::string>& fieldNames,
                        const std::vector<std::string>& directions,
                        const std::vector<std::string>& caseOptions);
};
