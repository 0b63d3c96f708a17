#pragma once

#include "core/TLinkControl.h"
#include "devices/TGeneralCom.h"

#include <memory>

// A receiver or identification link as the cockpit's cycle drives it: the
// cycle closes its port on one tick and frees it on a later one.
class TComLinkControl : public TLinkControl {
public:
    explicit TComLinkControl(std::unique_ptr<TGeneralCom> link) : Com(std::move(link)) {}

    bool PortIsOpen() const override { return Com->IsOpened; }
    void ClosePort() override { Com->Close(); }
    void ReopenPort() override { Com->ReopenPort(); }
    void Poll() override { Com->Poll(); }

    TGeneralCom& Link() const { return *Com; }

private:
    std::unique_ptr<TGeneralCom> Com;
};
