#include "dbengine/storage/TQLMKeyPath.h"

#include "dbengine/base/QLMRuntimeErrors.h"

namespace {

[[noreturn]] void RangeError() {
    throw EQLMMathError("Range check error");
}

} // namespace

void TQLMKeyPath::RaiseRangeError() {
    RangeError();
}

void TQLMKeyPath::Push(int32_t pageNo, int32_t entryNo, int32_t entryCount) {
    Level(CurrentLevel) = {pageNo, entryNo, entryCount};
    Depth = CurrentLevel + 1;
    CurrentLevel = Depth;
}

void TQLMKeyPath::Pop() {
    if (Depth <= 0)
        RangeError();
    --Depth;
    --CurrentLevel;
}

void TQLMKeyPath::MoveUp() {
    if (CurrentLevel <= 0)
        RangeError();
    --CurrentLevel;
}

void TQLMKeyPath::MoveDown() {
    if (CurrentLevel >= MaxLevels)
        RangeError();
    ++CurrentLevel;
}

double TQLMKeyPath::GetPosition() const {
    // Nested from the deepest level up, (e_k + deeper) / c_k gives the sum
    // without the products of counts that overflow in deep trees.
    double position = 0;
    for (int32_t level = Depth - 1; level >= 0; --level) {
        const TQLMKeyPathLevel& at = Levels()[level];
        position = at.EntryCount > 0 ? (at.EntryNo + position) / at.EntryCount : 0;
    }
    return position;
}
