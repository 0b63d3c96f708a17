#pragma once

#include "platform/rtl/Exception.h"

#include <string>

class TComboBox;
class TMaskEdit;

// A latitude or longitude beyond its range.
class EMarkPointError : public Exception {
    using Exception::Exception;
};

// Degrees from a filled degree-minute-second edit text: 24 characters for a
// latitude ("49 Deg 30 Min 12.345 Sec"), 25 for a longitude ("123 Deg ...").
// Any other length reads as 0. Raises EConvertError when a field is no number.
double ParseDegMinSec(const std::string& text);

// The latitude and longitude entry of the position dialogs: each value shown
// and read either as decimal degrees or as degrees, minutes and seconds
// through an edit mask, with the hemisphere chosen apart from the number.
// It works on controls its form made and owns and on the two values the form
// keeps; the form forwards the controls' events. Main thread only.
class TLatLongEntry {
public:
    static constexpr const char* LatiMaskText = "!99 Deg 99 Min 99.999 Se\\c;1;0";
    static constexpr const char* LongiMaskText = "!999 Deg 99 Min 99.999 Se\\c;1;0";

    // `latitude` and `longitude`: the form's values, in degrees, north and
    // east positive.
    TLatLongEntry(TComboBox& format, TMaskEdit& lati, TComboBox& northSouth, TMaskEdit& longi,
                  TComboBox& eastWest, double& latitude, double& longitude);

    // Sets the masks, fills the choosers and starts in decimal degrees,
    // north and west.
    void Setup();

    // Reading raises EMarkPointError for a latitude beyond 90 or a longitude
    // beyond 180 degrees, leaving the value as it was.
    bool LimitRange = false;

    // Store the value and show it in the selected format and hemisphere.
    void SetLatitude(double value);
    void SetLongitude(double value);
    // Read the edit back (leaving it); EConvertError for a text that is no number.
    void ReadLatitude();
    void ReadLongitude();

    // Event handlers of the choosers.
    void FormatChange();
    void NorthSouthChange();
    void EastWestChange();

private:
    bool DegreeFormat() const;
    double ReadEdit(const TMaskEdit& edit, double limit, const char* name) const;

    TComboBox& FormatBox;
    TMaskEdit& Lati;
    TComboBox& NorthSouth;
    TMaskEdit& Longi;
    TComboBox& EastWest;
    double& Latitude;
    double& Longitude;
    std::string LatiMask;
    std::string LongiMask;
};
