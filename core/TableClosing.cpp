#include "core/TableClosing.h"

#include "platform/paradox/TTable.h"

void CloseQuietly(TTable& table) noexcept {
    try {
        table.Close();
    } catch (...) {
    }
}
