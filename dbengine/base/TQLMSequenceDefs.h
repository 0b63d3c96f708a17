#pragma once

#include "dbengine/base/TQLMMetaObjectDefs.h"
#include "dbengine/base/TQLMSequenceDef.h"

// The sequences of a table. Its stream form is the base's (the item count
// alone): the table metadata writes and reads the sequences one by one.
class TQLMSequenceDefs : public TQLMMetaObjectDefs {
public:
    TQLMMetaObjectDef* InternalAddCreated() override;
    const char* ClassName() const override { return "TQLMSequenceDefs"; }

    TQLMSequenceDef* GetSequenceDef(int32_t index) const;
    TQLMSequenceDef* AddSequenceDef();

protected:
    void CheckItem(const TQLMMetaObjectDef& definition) const override;
};
