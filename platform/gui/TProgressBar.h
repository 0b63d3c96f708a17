/*
 * Declares a bar whose Position is always clamped to Min..Max. SetRange, SetPosition, StepIt and
 * StepBy all go through the same clamp.
 */
#pragma once

#include "platform/gui/TWinControl.h"

// A bar filled in proportion to Position between Min and Max.
class TProgressBar : public TCustomControl {
public:
    explicit TProgressBar(TComponent* owner);

    int Min() const { return min_; }
    int Max() const { return max_; }
    void SetRange(int min, int max);
    int Position() const { return position_; }
    void SetPosition(int position);
    int Step() const { return step_; }
    // Step is stored as given, including zero or negative values. StepIt adds it and then clamps.
    void SetStep(int step) { step_ = step; }
    void StepIt() { SetPosition(position_ + step_); }
    void StepBy(int delta) { SetPosition(position_ + delta); }

    void Paint() override;

private:
    int min_ = 0;
    int max_ = 100;
    int position_ = 0;
    int step_ = 10;
};
