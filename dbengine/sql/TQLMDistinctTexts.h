#pragma once

#include "dbengine/access/TQLMKeyBytesSort.h"

#include <cstdint>
#include <string>

class TQLMVariant;

// The texts a DISTINCT aggregate meets in one group where its argument is a
// MEMO or WIDEMEMO, whose values no index key takes: each text goes to a
// sort as the bytes it is told apart by (TQLMGroupKey), and once the group
// has come the texts are counted, equal ones once. Memory stays within the
// sort's budget, the rest in its temporary file, however many texts.
class TQLMDistinctTexts {
public:
    TQLMDistinctTexts();

    // A text met (not null).
    void Add(const TQLMVariant& value);
    // The texts met, each once; the texts are counted at the first call.
    int32_t Count();

private:
    TQLMKeyBytesSort sort_;
    std::string key_;
    bool counted_ = false;
    int32_t count_ = 0;
};
