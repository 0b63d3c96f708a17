#pragma once

#include "platform/gui/TNativeControl.h"

enum TDateTimeKind { dtkDate, dtkTime };

// A date or time picker. DateTime is days since 30 Dec 1899 (the date-time
// type of the runtime library); a date picker keeps the time part and a time
// picker the date part of what was set. OnChange fires when the user changes it.
class TDateTimePicker : public TNativeControl {
public:
    explicit TDateTimePicker(TComponent* owner);

    TDateTimeKind Kind() const { return kind_; }
    void SetKind(TDateTimeKind kind);
    double DateTime() const { return value_; }
    void SetDateTime(double value);
    double Date() const;
    double Time() const;

    TNotifyEvent OnChange;

private:
    void Show();

    TDateTimeKind kind_ = dtkDate;
    double value_ = 0;
    bool showing_ = false;
};
