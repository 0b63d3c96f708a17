/*
 * Bridges a day count held in a double to a toolkit date-time edit. Show pushes value_ to the
 * widget with showing_ set, so the widget's change signal ignores updates made by code. Only user
 * edits rewrite value_ and fire OnChange.
 */
#include "platform/gui/TDateTimePicker.h"

#include "platform/gui/NativeBridge.h"

#include <QDateTimeEdit>
#include <cmath>

namespace {

// Day zero of the double date format.
const QDate kEpoch(1899, 12, 30);
constexpr double kMsPerDay = 86400000.0;

// The integer part is days and the fraction is the time of day. floor keeps negative values right:
// -0.25 gives day -1 plus 0.75 of a day, which is 29 Dec 1899 at 18:00.
QDateTime ToQt(double value) {
    const double day = std::floor(value);
    const auto ms = static_cast<qint64>(std::llround((value - day) * kMsPerDay));
    return QDateTime(kEpoch.addDays(static_cast<qint64>(day)), QTime(0, 0)).addMSecs(ms);
}

// Inverse of ToQt: 1 Jan 1900 at 12:00 is 2 days plus 0.5, giving 2.5.
double FromQt(const QDateTime& dt) {
    const double day = static_cast<double>(kEpoch.daysTo(dt.date()));
    return day + dt.time().msecsSinceStartOfDay() / kMsPerDay;
}

QDateTimeEdit* Widget(const TDateTimePicker* p) {
    return static_cast<QDateTimeEdit*>(p->NativeWidget());
}

} // namespace

TDateTimePicker::TDateTimePicker(TComponent* owner) : TNativeControl(owner) {
    auto* w = new TBridge<QDateTimeEdit>(this); // held by TNativeControl
    w->setTimeSpec(Qt::LocalTime);
    QObject::connect(w, &QDateTimeEdit::dateTimeChanged, [this](const QDateTime& dt) {
        if (showing_)
            return;
        value_ = FromQt(dt);
        if (OnChange)
            OnChange(this);
    });
    SetWidget(w);
    SetBounds(0, 0, 186, 21);
    SetKind(dtkDate);
}

void TDateTimePicker::SetKind(TDateTimeKind kind) {
    kind_ = kind;
    // Changing the format re-shows value_, so the widget displays the matching part of it.
    Widget(this)->setDisplayFormat(kind == dtkDate ? "dd/MM/yyyy" : "HH:mm:ss");
    Show();
}

void TDateTimePicker::SetDateTime(double value) {
    value_ = value;
    Show();
}

// Date is the floored day count and Time the fraction, so 2.5 gives 2 and 0.5.
double TDateTimePicker::Date() const {
    return std::floor(value_);
}
double TDateTimePicker::Time() const {
    return value_ - std::floor(value_);
}

void TDateTimePicker::Show() {
    showing_ = true;
    Widget(this)->setDateTime(ToQt(value_));
    showing_ = false;
}
