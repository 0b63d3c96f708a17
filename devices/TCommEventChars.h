#pragma once

#include "platform/rtl/TObject.h"

class TCustomComm;

// The XON and XOFF characters of a port. Changing one rewrites the open port's
// line settings.
class TCommEventChars : public TObject {
public:
    explicit TCommEventChars(TCustomComm& owner) : Owner(owner) {}

    char XonChar() const { return Xon; }
    char XoffChar() const { return Xoff; }
    void SetXonChar(char value);
    void SetXoffChar(char value);

private:
    TCustomComm& Owner;
    char Xon = 17;
    char Xoff = 19;
};
