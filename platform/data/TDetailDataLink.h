#pragma once

#include "platform/data/TDataLink.h"

// The link of a detail dataset to its master.
class TDetailDataLink : public TDataLink {
public:
    // The dataset that follows the master.
    virtual TDataSet* DetailDataSet() const noexcept { return nullptr; }
};
