/*
 * Converts between the form's two degree values and the masked edits that show them. SetLatitude
 * and SetLongitude store a value, pick the hemisphere from its sign and write the magnitude as
 * six-decimal degrees or as a fixed-width degree-minute-second text. ReadLatitude and
 * ReadLongitude parse that text back by character positions and apply the hemisphere's sign again.
 * Setup must run first, because it records the masks that FormatChange restores. FormatChange
 * shows both stored values again in the new format.
 */
#include "display/TLatLongEntry.h"

#include "core/Conversions.h"
#include "platform/gui/TComboBox.h"
#include "platform/gui/TMaskEdit.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StrUtils.h"

#include <cmath>

namespace {

// Indexes of FormatBox's items in the order Setup adds them: "Decimal Degrees" first, then "Deg
// Min Sec".
enum : int { fmtDecimal = 0, fmtDegMinSec = 1 };
// Hemisphere choosers: the negative side first.
enum : int { hemNegative = 0, hemPositive = 1 };

// The degrees width decides the text length: "%.2d" gives 24 characters for a latitude and "%.3d"
// gives 25 for a longitude, the two lengths ParseDegMinSec accepts. Seconds below ten get a
// leading blank, as in " 2.345".
std::string DegMinSecText(double value, const char* degreesFormat) {
    int32_t degrees = 0, minutes = 0;
    float seconds = 0;
    DegreesToDMS(degrees, minutes, seconds, value);
    return Format(std::string(degreesFormat) + " Deg %.2d Min %6.3F Sec", degrees, minutes,
                  seconds);
}

// Positions count from 1, so FieldInt(text, 8, 2) on "49 Deg 30 Min 12.345 Sec" reads characters 8
// and 9, "30".
int32_t FieldInt(const std::string& text, size_t first, size_t count) {
    return StrToInt(text.substr(first - 1, count));
}

double FieldFloat(const std::string& text, size_t first, size_t count) {
    return StrToFloat(text.substr(first - 1, count));
}

} // namespace

// The result is always a magnitude; the sign comes from the hemisphere chooser. For "49 Deg 30 Min
// 12.345 Sec" it is 49 + 30/60 + 12.345/3600 ≈ 49.503429.
double ParseDegMinSec(const std::string& text) {
    int32_t degrees = 0, minutes = 0;
    double seconds = 0;
    if (text.size() == 24) {
        degrees = FieldInt(text, 1, 2);
        minutes = FieldInt(text, 8, 2);
        seconds = FieldFloat(text, 15, 6);
    } else if (text.size() == 25) {
        degrees = FieldInt(text, 1, 3);
        minutes = FieldInt(text, 9, 2);
        seconds = FieldFloat(text, 16, 6);
    } else {
        return 0;
    }
    return degrees + minutes / 60.0 + seconds / 3600.0;
}

TLatLongEntry::TLatLongEntry(TComboBox& format, TMaskEdit& lati, TComboBox& northSouth,
                             TMaskEdit& longi, TComboBox& eastWest, double& latitude,
                             double& longitude)
    : FormatBox(format), Lati(lati), NorthSouth(northSouth), Longi(longi), EastWest(eastWest),
      Latitude(latitude), Longitude(longitude) {}

// The masks are read back from the edits after they are set, so FormatChange restores exactly what
// the edits accepted. The format must be chosen before FormatChange clears the masks for decimal
// entry.
void TLatLongEntry::Setup() {
    Lati.SetMaxLength(24);
    Lati.SetEditMask(LatiMaskText);
    Longi.SetMaxLength(25);
    Longi.SetEditMask(LongiMaskText);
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

// For example, -33.5 in decimal format selects South and shows "33.500000".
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

// The edit is read as it shows: an empty mask position shows the blank
// character '0' and so counts as a zero digit, and seconds written with a
// leading blank (" 0.000") read back as they were set.
double TLatLongEntry::ReadEdit(const TMaskEdit& edit, double limit, const char* name) const {
    // Degree-minute-second reads EditText, mask literals included, at fixed positions; decimal
    // reads Text as a local-format number. The negated test also rejects a NaN. Because this
    // throws before any assignment, the stored value stays unchanged.
    const double value =
        DegreeFormat() ? ParseDegMinSec(edit.EditText()) : StrToFloatLocal(edit.Text());
    if (LimitRange && !(std::fabs(value) <= limit))
        throw EMarkPointError(Format("The %s must lie between 0 and %.0f degrees", name, limit));
    return value;
}

// With no format selected there is nothing to read, so the stored value is kept.
void TLatLongEntry::ReadLatitude() {
    if (FormatBox.ItemIndex() < 0)
        return;
    const double value = ReadEdit(Lati, 90, "latitude");
    Latitude = NorthSouth.ItemIndex() == hemNegative ? -value : value;
}

void TLatLongEntry::ReadLongitude() {
    if (FormatBox.ItemIndex() < 0)
        return;
    const double value = ReadEdit(Longi, 180, "longitude");
    Longitude = EastWest.ItemIndex() == hemNegative ? -value : value;
}

// Clearing the masks allows free decimal text, and a missing choice falls back to decimal. Both
// edits are then rewritten from the stored values, not from the edits, so any unread typing is
// replaced.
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

// The new hemisphere decides the sign of the kept magnitude: a latitude of 12.5 with South chosen
// becomes -12.5 and is shown again.
void TLatLongEntry::NorthSouthChange() {
    const double magnitude = std::fabs(Latitude);
    SetLatitude(NorthSouth.ItemIndex() == hemNegative ? -magnitude : magnitude);
}

void TLatLongEntry::EastWestChange() {
    const double magnitude = std::fabs(Longitude);
    SetLongitude(EastWest.ItemIndex() == hemNegative ? -magnitude : magnitude);
}
