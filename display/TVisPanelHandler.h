#pragma once

#include "platform/rtl/Exception.h"
#include "platform/rtl/TComponent.h"

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>

class EPanelNotRegistered : public Exception {
    using Exception::Exception;
};
class ENoRegisteredPanels : public Exception {
    using Exception::Exception;
};

// A set of panel ids (0 to 24), one bit per id.
using TPanelIdSet = uint32_t;

constexpr TPanelIdSet PanelBit(unsigned id) {
    return id < 32 ? (TPanelIdSet{1} << id) : 0;
}
constexpr TPanelIdSet PanelSet(std::initializer_list<unsigned> ids) {
    TPanelIdSet set = 0;
    for (unsigned id : ids)
        set |= PanelBit(id);
    return set;
}
constexpr bool InPanelSet(TPanelIdSet set, unsigned id) {
    return (set & PanelBit(id)) != 0;
}

// Shows (true) or hides (false) one panel.
using TPanelShowProc = std::function<void(bool Show)>;
// Consulted before the next panel of the cycle is shown; may pick another id.
using TNextPanelEvent = std::function<void(uint8_t OldId, uint8_t& NewId)>;

// The cockpit screen shows one full-size panel at a time. Panels are known by
// an id from 0 to 24: their owners register a show procedure for the id, the
// cockpit chooses which ids the next-panel button cycles through, and the
// handler hides every panel and shows the chosen one. Main thread only.
class TVisPanelHandler : public TComponent {
public:
    static constexpr unsigned PanelCount = 25;
    // Shown (and added to the cycle) when the cycle is empty.
    static constexpr uint8_t FallbackPanel = 2;

    explicit TVisPanelHandler(TComponent* owner);

    uint8_t CurrentPanel = 0;
    TPanelIdSet CycleSet = 0;
    std::function<void(TObject* Sender)> OnChange;
    TNextPanelEvent OnNextPanel;

    TPanelIdSet RegisteredPanels() const { return Registered; }
    bool IsRegistered(unsigned id) const { return InPanelSet(Registered, id); }

    // The panel object is not kept: the show procedure stands for it.
    void RegisterPanel(uint8_t id, TObject* panel, TPanelShowProc showProc);
    void UnregisterPanel(uint8_t id);
    void AddToCycle(unsigned id);
    // Adds the ids in ascending order; the first unregistered one raises and
    // the ids before it stay added.
    void AddSetToCycle(TPanelIdSet ids);
    void RemoveFromCycle(uint8_t id);
    void ClearCycle() { CycleSet = 0; }
    // Forgets every show procedure; the registered ids stay.
    void ClearPanels();
    void HideAllPanels();
    void ShowPanel(uint8_t id);
    // Steps to the next id of the cycle after the current one that is not in
    // `skip`, and shows it.
    void ShowNextPanel(TPanelIdSet skip);

private:
    TPanelIdSet Registered = 0;
    std::array<TPanelShowProc, PanelCount> ShowProcs;
};
