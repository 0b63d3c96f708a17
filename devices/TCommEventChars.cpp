#include "devices/TCommEventChars.h"

#include "devices/TCustomComm.h"

// The port is rewritten only when the character actually changes.
void TCommEventChars::SetXonChar(char value) {
    if (value != Xon) {
        Xon = value;
        Owner.UpdateCommState();
    }
}

void TCommEventChars::SetXoffChar(char value) {
    if (value != Xoff) {
        Xoff = value;
        Owner.UpdateCommState();
    }
}
