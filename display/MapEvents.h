#pragma once

#include "display/TGeoPoint.h"
#include "platform/gui/ControlTypes.h"

#include <functional>

class TSheet;

// Mouse events of the map with the geographic position under the mouse (only
// latitude and longitude are meaningful).
using TMapMouseEvent = std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift,
                                          const TGeoPoint& thisPos)>;
using TMapMouseMoveEvent =
    std::function<void(TObject* Sender, TShiftState Shift, const TGeoPoint& thisPos)>;
// The view runs over the edge of the sheet (true), or no longer (false).
using TSheetOverrunEvent = std::function<void(bool IsOverRun)>;
// A sheet's frames are complete: the owner draws its overlays on the sheet's
// picture and sets IsDrawn when done; cancelDrawing is true on the first call
// of each delivery.
using TDrawSheetEvent = std::function<void(TObject* Sender, bool& IsDrawn, bool cancelDrawing)>;
// A sheet hands over to its replacement before it destroys itself.
using TDestroySheetEvent = std::function<void(TSheet* vChildSheet)>;
