#pragma once

#include <cstdint>
#include <vector>

class TQLMCursor;

// Out-of-row text columns a cursor leaves unloaded for the length of a walk
// that reads only other columns (see TQLMCursor::UnreadColumns); every path
// out of the scope loads whole rows again.
class TQLMUnreadColumnsScope {
public:
    TQLMUnreadColumnsScope() = default;
    TQLMUnreadColumnsScope(const TQLMUnreadColumnsScope&) = delete;
    TQLMUnreadColumnsScope& operator=(const TQLMUnreadColumnsScope&) = delete;
    ~TQLMUnreadColumnsScope();

    // One flag per table column; nothing happens without a cursor or flags.
    void Set(TQLMCursor* cursor, std::vector<uint8_t> unread);

private:
    TQLMCursor* cursor_ = nullptr;
    std::vector<uint8_t> unread_;
};
