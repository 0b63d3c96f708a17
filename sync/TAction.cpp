/*
 * Runs the handler when set, reporting whether one ran.
 */
#include "sync/TAction.h"

bool TAction::Execute() {
    if (!OnExecute) {
        return false;
    }
    OnExecute(this);
    return true;
}
