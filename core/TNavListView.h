#pragma once

#include <string>
#include <vector>

// What the job data module needs of the cockpit's nav list panel: its frozen
// mark, its special selection and the description lines shown beside items.
// The cockpit hands one over (an adapter of its list panel).
class TNavListView {
public:
    virtual ~TNavListView() = default;
    virtual bool navIsFrozen() const = 0;
    virtual void SetSpecialSelectedIndex(int value) = 0;
    // One description line per display line.
    virtual std::vector<std::string>& MemoStringsList() = 0;
};
