#include "display/TLatLongEntry.h"

#include "core/Conversions.h"
#include "display/TdlgMarkPoint.h"
#include "platform/gui/TComboBox.h"
#include "platform/gui/TMaskEdit.h"
#include "platform/rtl/Format.h"

#include <cmath>

namespace {

enum : int { fmtDecimal = 0, fmtDegMinSec = 1 };
// Hemisphere choosers: the negative side first.
enum : int { hemNegative = 0, hemPositive = 1 };

std::string DegMinSecText(double value, const char* degreesFormat) {
    int32_t degrees = 0, minutes = 0;
    float seconds = 0;
    DegreesToDMS(degrees, minutes, seconds, value);
    return Format(std::string(degreesFormat) + " Deg %.2d Min %6.3F Sec", degrees, minutes,
                  seconds);
}

} // namespace

TLatLongEntry::TLatLongEntry(TComboBox& format, TMaskEdit& lati, TComboBox& northSouth,
                             TMaskEdit& longi, TComboBox& eastWest)
    : FormatBox(format), Lati(lati), NorthSouth(northSouth), Longi(longi), EastWest(eastWest) {}

void TLatLongEntry::Setup() {
    Lati.SetMaxLength(24);
    Lati.SetEditMask(TdlgMarkPoint::LatiMaskText);
    Longi.SetMaxLength(25);
    Longi.SetEditMask(TdlgMarkPoint::LongiMaskText);
    LatiMask = Lati.EditMask();
    LongiMask = Longi.EditMask();
    NorthSouth.Items().Clear();
    NorthSouth.Items().Add("South");
    NorthSouth.Items().Add("North");
    EastWest.Items().Clear();
    EastWest.Items().Add("West");
    EastWest.Items().Add("East");
    FormatBox.Items().Clear();
    FormatBox.Items().Add("Decimal Degrees");
    FormatBox.Items().Add("Deg Min Sec");
    FormatBox.SetItemIndex(fmtDecimal);
    FormatChange();
    NorthSouth.SetItemIndex(hemPositive);
    EastWest.SetItemIndex(hemNegative);
}

bool TLatLongEntry::DegreeFormat() const {
    return FormatBox.ItemIndex() == fmtDegMinSec;
}

void TLatLongEntry::SetLatitude(double value) {
    Latitude = value;
    NorthSouth.SetItemIndex(value >= 0 ? hemPositive : hemNegative);
    const double magnitude = std::fabs(value);
    Lati.SetText(DegreeFormat() ? DegMinSecText(magnitude, "%.2d") : Format("%.6f", magnitude));
}

void TLatLongEntry::SetLongitude(double value) {
    Longitude = value;
    EastWest.SetItemIndex(value >= 0 ? hemPositive : hemNegative);
    const double magnitude = std::fabs(value);
    Longi.SetText(DegreeFormat() ? DegMinSecText(magnitude, "%.3d") : Format("%.6f", magnitude));
}

double TLatLongEntry::ReadEdit(const TMaskEdit& edit) const {
    return DegreeFormat() ? ParseDegMinSec(edit.EditText()) : StrToFloatLocal(edit.Text());
}

void TLatLongEntry::ReadLatitude() {
    if (FormatBox.ItemIndex() < 0)
        return;
    const double value = ReadEdit(Lati);
    Latitude = NorthSouth.ItemIndex() == hemNegative ? -value : value;
}

void TLatLongEntry::ReadLongitude() {
    if (FormatBox.ItemIndex() < 0)
        return;
    const double value = ReadEdit(Longi);
    Longitude = EastWest.ItemIndex() == hemNegative ? -value : value;
}

void TLatLongEntry::FormatChange() {
    const int format = FormatBox.ItemIndex();
    if (format == fmtDegMinSec) {
        Lati.SetEditMask(LatiMask);
        Longi.SetEditMask(LongiMask);
    } else {
        if (format < 0)
            FormatBox.SetItemIndex(fmtDecimal);
        Lati.SetEditMask("");
        Longi.SetEditMask("");
    }
    SetLatitude(Latitude);
    SetLongitude(Longitude);
}

void TLatLongEntry::NorthSouthChange() {
    const double magnitude = std::fabs(Latitude);
    SetLatitude(NorthSouth.ItemIndex() == hemNegative ? -magnitude : magnitude);
}

void TLatLongEntry::EastWestChange() {
    const double magnitude = std::fabs(Longitude);
    SetLongitude(EastWest.ItemIndex() == hemNegative ? -magnitude : magnitude);
}
