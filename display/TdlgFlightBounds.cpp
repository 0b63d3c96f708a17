/*
 * Builds the bounds dialog's labels, four date-time pickers and two buttons in code, and loads a
 * start and an end into the pickers. It reads each bound back as the date picker's day plus the
 * time picker's time of day. Every picker change runs PickerChange, which enables OK only while
 * the end lies after the start.
 */
#include "display/TdlgFlightBounds.h"

#include "core/PlaceControl.h"
#include "platform/gui/TButton.h"
#include "platform/gui/TDateTimePicker.h"
#include "platform/gui/TLabel.h"

namespace {

TDateTimePicker* PlacePicker(TForm* form, const char* name, TDateTimeKind kind, int left, int top) {
    auto* picker = PlaceControl<TDateTimePicker>(form, name, left, top, 110, 21);
    picker->SetKind(kind);
    return picker;
}

} // namespace

TdlgFlightBounds::TdlgFlightBounds(TComponent* owner) : TForm(owner) {
    SetName("dlgFlightBounds");
    SetCaption("Bounds:");
    SetBorderStyle(bsDialog);
    SetPosition(poScreenCenter);
    SetClientWidth(330);
    SetClientHeight(130);
    SetVisible(false);
    LabelStart = PlaceControl<TLabel>(this, "LabelStart", 12, 16, 40, 13);
    LabelStart->SetCaption("Start:");
    StartDate = PlacePicker(this, "StartDate", dtkDate, 60, 12);
    StartTime = PlacePicker(this, "StartTime", dtkTime, 180, 12);
    LabelEnd = PlaceControl<TLabel>(this, "LabelEnd", 12, 52, 40, 13);
    LabelEnd->SetCaption("End:");
    EndDate = PlacePicker(this, "EndDate", dtkDate, 60, 48);
    EndTime = PlacePicker(this, "EndTime", dtkTime, 180, 48);
    for (TDateTimePicker* picker : {StartDate, StartTime, EndDate, EndTime})
        picker->OnChange = [this](TObject*) { PickerChange(); };
    OKBtn = PlaceControl<TButton>(this, "OKBtn", 154, 92, 75, 25);
    OKBtn->SetCaption("OK");
    OKBtn->SetModalResult(mrOk);
    OKBtn->SetDefault(true);
    OKBtn->SetEnabled(false);
    CancelBtn = PlaceControl<TButton>(this, "CancelBtn", 241, 92, 75, 25);
    CancelBtn->SetCaption("Cancel");
    CancelBtn->SetModalResult(mrCancel);
    CancelBtn->SetCancel(true);
}

void TdlgFlightBounds::SetFlightBounds(double start, double end) {
    // The negated test also catches NaN. With the end set to the start, e.g. for an end of 3e6, OK
    // stays disabled until a picker is moved.
    if (!(end <= LatestShown))
        end = start;
    // Both pickers of a bound get the whole value; Start and End take only the date from one and
    // the time from the other.
    StartDate->SetDateTime(start);
    StartTime->SetDateTime(start);
    EndDate->SetDateTime(end);
    EndTime->SetDateTime(end);
    PickerChange();
}

double TdlgFlightBounds::Start() const {
    // E.g. a date of 45000 and a time of 0.75 give 45000.75, six in the evening of that day.
    return StartDate->Date() + StartTime->Time();
}

double TdlgFlightBounds::End() const {
    return EndDate->Date() + EndTime->Time();
}

void TdlgFlightBounds::PickerChange() {
    OKBtn->SetEnabled(End() > Start());
}
