#pragma once

#include "platform/gui/TForm.h"

class TButton;
class TDateTimePicker;
class TLabel;

// The modal dialog "Bounds:" of the map window: the start and the end of the
// part of a flight to draw or extract, each as a date and a time of day. OK
// is enabled only while the end lies after the start. Main thread only.
class TdlgFlightBounds : public TForm {
public:
    // Date-times beyond this are an open end and show as the start.
    static constexpr double LatestShown = 2958465; // 31 Dec 9999

    explicit TdlgFlightBounds(TComponent* owner);

    void SetFlightBounds(double start, double end);
    // The whole days of the date picker plus the time of day of the time picker.
    double Start() const;
    double End() const;

    TLabel* LabelStart = nullptr;
    TDateTimePicker* StartDate = nullptr;
    TDateTimePicker* StartTime = nullptr;
    TLabel* LabelEnd = nullptr;
    TDateTimePicker* EndDate = nullptr;
    TDateTimePicker* EndTime = nullptr;
    TButton* OKBtn = nullptr;
    TButton* CancelBtn = nullptr;

    void PickerChange();
};
