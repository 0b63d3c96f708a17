/*
 * Keeps one show procedure per panel id from 0 to 24, together with a bit set of the registered
 * ids and a bit set of the ids the next-panel step cycles through. ShowPanel hides every panel
 * that has a procedure, then shows the chosen one. ShowNextPanel walks the cycle onward from
 * CurrentPanel, wrapping after 24. An id must be registered before AddToCycle or ShowPanel accepts
 * it.
 */
#include "display/TVisPanelHandler.h"

#include "platform/rtl/Format.h"

TVisPanelHandler::TVisPanelHandler(TComponent* owner) : TComponent(owner) {}

void TVisPanelHandler::RegisterPanel(uint8_t id, TObject*, TPanelShowProc showProc) {
    if (id >= PanelCount)
        throw EPanelNotRegistered(
            Format("Panel id %d is outside the range of panel ids", static_cast<int>(id)));
    ShowProcs[id] = std::move(showProc);
    Registered |= PanelBit(id);
}

void TVisPanelHandler::UnregisterPanel(uint8_t id) {
    if (id < PanelCount)
        ShowProcs[id] = nullptr;
    // CycleSet keeps the id; an id of 32 or more gives an empty bit and changes nothing.
    Registered &= ~PanelBit(id);
}

void TVisPanelHandler::AddToCycle(unsigned id) {
    if (!IsRegistered(id))
        throw EPanelNotRegistered(
            Format("An attempt to set panel: %d when this panel has not been registered yet",
                   static_cast<int>(id)));
    CycleSet |= PanelBit(id);
}

void TVisPanelHandler::AddSetToCycle(TPanelIdSet ids) {
    for (unsigned id = 0; id < PanelCount; ++id)
        if (InPanelSet(ids, id))
            AddToCycle(id);
}

void TVisPanelHandler::RemoveFromCycle(uint8_t id) {
    // Only the panel showing now is hidden, and CurrentPanel keeps its id.
    if (id == CurrentPanel && id < PanelCount && ShowProcs[id])
        ShowProcs[id](false);
    CycleSet &= ~PanelBit(id);
}

void TVisPanelHandler::ClearPanels() {
    CurrentPanel = 0;
    for (auto& proc : ShowProcs)
        proc = nullptr;
}

void TVisPanelHandler::HideAllPanels() {
    for (auto& proc : ShowProcs)
        if (proc)
            proc(false);
}

void TVisPanelHandler::ShowPanel(uint8_t id) {
    // Checked before anything is hidden, so a wrong id leaves the screen as it was.
    if (id >= PanelCount || !ShowProcs[id])
        throw EPanelNotRegistered(
            Format("An attempt to show panel: %d when this panel has not been registered yet",
                   static_cast<int>(id)));
    HideAllPanels();
    CurrentPanel = id;
    ShowProcs[id](true);
    if (OnChange)
        OnChange(this);
}

void TVisPanelHandler::ShowNextPanel(TPanelIdSet skip) {
    if (Registered == 0)
        throw ENoRegisteredPanels("an attempt was made to set the next visible panel, butno "
                                  "panels have been registered yet");
    if (CycleSet == 0) {
        // Raises EPanelNotRegistered when panel 2 is not registered.
        AddToCycle(FallbackPanel);
        ShowPanel(FallbackPanel);
        return;
    }
    const uint8_t old = CurrentPanel;
    // The 25 steps visit every id once and end on the old one. For example, from 24 with cycle {3,
    // 5}, the steps go 0, 1, 2, 3 and show 3. When every cycle id is in skip, nothing is shown and
    // CurrentPanel ends as it was.
    for (unsigned step = 0; step < PanelCount; ++step) {
        CurrentPanel = CurrentPanel >= PanelCount - 1 ? 0 : CurrentPanel + 1;
        if (InPanelSet(CycleSet, CurrentPanel) && !InPanelSet(skip, CurrentPanel)) {
            // The handler gets CurrentPanel by reference, so the id it writes is the one shown.
            if (OnNextPanel)
                OnNextPanel(old, CurrentPanel);
            ShowPanel(CurrentPanel);
            return;
        }
    }
}
