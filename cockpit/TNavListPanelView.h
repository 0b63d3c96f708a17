#pragma once

#include "core/TNavListView.h"
#include "display/TListPanel.h"

// The nav list panel as the job data module sees it.
class TNavListPanelView : public TNavListView {
public:
    explicit TNavListPanelView(TListPanel& panel) : Panel(panel) {}
    bool navIsFrozen() const override { return Panel.navIsFrozen(); }
    void SetSpecialSelectedIndex(int value) override { Panel.SetSpecialSelectedIndex(value); }
    std::vector<std::string>& MemoStringsList() override { return Panel.MemoStringsList(); }

private:
    TListPanel& Panel;
};
