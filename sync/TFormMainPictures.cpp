// The step tree's state pictures: 1 pending, 2 done, 3 failed (0 is unused).
#include "platform/gui/TBitmap.h"
#include "platform/gui/TImageList.h"
#include "sync/TFormMain.h"

namespace {

// Every picture is first filled with this white 16 by 16 square, so the others draw over a clean
// background and the entry without a drawing stays plain white.
void Blank(TCanvas& c) {
    c.Brush = TBrush{clWhite, bsSolid};
    c.FillRect(TRect{0, 0, 16, 16});
}

void Pending(TCanvas& c) {
    c.Pen = TPen{clGray, 1, psSolid, pmCopy};
    c.Brush = TBrush{clWhite, bsSolid};
    c.Rectangle(3, 3, 13, 13);
}

void Done(TCanvas& c) {
    c.Pen = TPen{clGreen, 2, psSolid, pmCopy};
    c.Polyline({{3, 8}, {6, 12}, {13, 3}});
}

void Failed(TCanvas& c) {
    c.Pen = TPen{clRed, 2, psSolid, pmCopy};
    c.MoveTo(3, 3);
    c.LineTo(13, 13);
    c.MoveTo(13, 3);
    c.LineTo(3, 13);
}

} // namespace

void TFormMain::CreateStatePictures() {
    // Each bitmap's index in the image list is its place in this array, so the order has to match
    // the tree's state indexes. The nullptr entry still adds a blank bitmap so that index 0 is
    // taken.
    void (*const pictures[])(TCanvas&) = {nullptr, Pending, Done, Failed};
    for (auto draw : pictures) {
        TBitmap bitmap(16, 16, pf24bit);
        Blank(*bitmap.Canvas());
        if (draw != nullptr) {
            draw(*bitmap.Canvas());
        }
        ImageList1->Add(bitmap);
    }
}
