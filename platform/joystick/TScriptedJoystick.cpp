/*
 * Plays a timeline against a clock, tracking which segment is playing, when it started and how
 * many of its rows the reads have passed. Each Read first moves past every cue the handler answers
 * as met. It then picks the time to show: either the clock's time, or an earlier row where the
 * buttons change unseen, shifting segmentStartMs_ so the timeline waits there. PendingCue and
 * WhereInScript describe the same position in words.
 */
#include "platform/joystick/TScriptedJoystick.h"

TScriptedJoystick::TScriptedJoystick(TJoystickTimeline timeline, const TClock& clock,
                                     std::string name)
    : timeline_(std::move(timeline)), clock_(clock), name_(std::move(name)),
      segmentStartMs_(clock.Milliseconds()) {}

TJoystickCaps TScriptedJoystick::Caps() const {
    TJoystickCaps caps;
    caps.Name = name_;
    caps.NumAxes = 4;
    caps.NumButtons = 32;
    return caps;
}

std::string TScriptedJoystick::PendingCue() const {
    const auto& segments = timeline_.Segments();
    // A cue is pending only once every row of the current segment has been read and another
    // segment follows.
    if (segment_ + 1 < segments.size() && rowsRead_ == segments[segment_].Rows.size())
        return segments[segment_ + 1].Cue;
    return {};
}

std::string TScriptedJoystick::WhereInScript() const {
    const auto& segments = timeline_.Segments();
    const std::string& source = timeline_.Source();
    if (const std::string cue = PendingCue(); !cue.empty())
        return source + " line " + std::to_string(segments[segment_ + 1].CueLine) +
               ": waiting at cue " + cue;
    // When all rows are read and no cue is left, the script is done.
    if (rowsRead_ == segments[segment_].Rows.size())
        return {};
    if (segment_ == 0)
        return source + ": playing its first rows";
    return source + " line " + std::to_string(segments[segment_].CueLine) +
           ": playing the rows after cue " + segments[segment_].Cue;
}

std::size_t TScriptedJoystick::FirstUnread(std::int64_t elapsed) const {
    const auto& rows = timeline_.Segments()[segment_].Rows;
    std::size_t k = 0;
    // Counts the rows at or before elapsed; rows are in rising time, so the scan stops at the
    // first later one.
    while (k < rows.size() && rows[k].AtMs <= elapsed)
        ++k;
    return k;
}

std::int64_t TScriptedJoystick::HeldAtUnseenChange(std::int64_t elapsed) const {
    const auto& rows = timeline_.Segments()[segment_].Rows;
    uint32_t before =
        rowsRead_ == 0 ? timeline_.EntryState(segment_).Buttons : rows[rowsRead_ - 1].State.Buttons;
    // Walks the rows this read would pass over, excluding the last of them, which is shown anyway;
    // the first row whose buttons differ from what the reader last saw is where play holds.
    // Example: rows at 0 (off), 100 (on) and 200 (off), with rowsRead_ = 1 and a read at 300, give
    // 100.
    for (std::size_t k = rowsRead_; k + 1 < rows.size() && rows[k + 1].AtMs <= elapsed; ++k) {
        if (rows[k].State.Buttons != before)
            return rows[k].AtMs;
        before = rows[k].State.Buttons;
    }
    return elapsed;
}

TJoystickResult TScriptedJoystick::Read(TJoystickState& state) {
    const std::int64_t now = clock_.Milliseconds();
    // A cue is asked once every row before it has been read; several may be
    // met at once (a cue followed directly by another).
    for (std::string cue = PendingCue(); !cue.empty() && cueHandler_ && cueHandler_(cue);
         cue = PendingCue()) {
        // Each met cue starts the next segment at this read's time, so that segment's rows count
        // from the moment the cue was met.
        ++segment_;
        segmentStartMs_ = now;
        rowsRead_ = 0;
    }
    const std::int64_t elapsed = now - segmentStartMs_;
    const std::int64_t at = HeldAtUnseenChange(elapsed);
    // Moving the start forward by the skipped time makes the next read continue from at, not from
    // the clock.
    segmentStartMs_ += elapsed - at;
    state = timeline_.At(segment_, at);
    // rowsRead_ counts the rows at or before at; the next PendingCue and HeldAtUnseenChange depend
    // on it.
    rowsRead_ = FirstUnread(at);
    return TJoystickResult::Ok;
}
