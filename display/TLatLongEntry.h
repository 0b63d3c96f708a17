#pragma once

#include <string>

class TComboBox;
class TMaskEdit;

// The latitude and longitude entry of the position dialogs: each value shown
// and read either as decimal degrees or as degrees, minutes and seconds
// through an edit mask, with the hemisphere chosen apart from the number.
// It works on controls its form made and owns; the form forwards their
// events. Main thread only.
class TLatLongEntry {
public:
    TLatLongEntry(TComboBox& format, TMaskEdit& lati, TComboBox& northSouth, TMaskEdit& longi,
                  TComboBox& eastWest);

    // Fills the choosers and starts in decimal degrees, north and west.
    void Setup();

    // Degrees, north and east positive.
    double Latitude = 0;
    double Longitude = 0;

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
    double ReadEdit(const TMaskEdit& edit) const;

    TComboBox& FormatBox;
    TMaskEdit& Lati;
    TComboBox& NorthSouth;
    TMaskEdit& Longi;
    TComboBox& EastWest;
    std::string LatiMask;
    std::string LongiMask;
};
