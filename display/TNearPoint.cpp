/*
 * Keeps flight-path segments in a map ordered by path, start time and segment number, and answers
 * two questions about them: which path point lies nearest a position, and where the aircraft was
 * at a given time. AddSegment runs each pair of fixes through BuildSegment, which stores a scaled
 * direction, a length and a kind. Search scans every segment for the closest vertex or
 * perpendicular foot and reports it through onGotNearPt. PositionAtTime walks from a remembered
 * cursor, so times asked in order take few steps. Changes counts every list change, so a search
 * that pumps messages can tell the list moved under it, and Busy keeps searches from nesting.
 */
#include "display/TNearPoint.h"

#include "platform/app/TApplication.h"
#include "platform/rtl/TScopeGuard.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace {

constexpr double kRadiansPerDegree = std::numbers::pi / 180.0;

template <class T>
int SignOf(T value) {
    return value > 0 ? 1 : (value < 0 ? -1 : 0);
}

// Squared offsets that beat the best so far; each part is tested before the sum.
bool Closer(double t, double v, double best) {
    // A NaN in t or v makes every comparison false, so such an offset never becomes the best; a
    // part alone at or above best already rules out the sum.
    const double t2 = t * t, v2 = v * v;
    return t2 < best && v2 < best && t2 + v2 < best;
}

} // namespace

// Longitude is unscaled by dividing by LonScale: a start of (10, 60) with LonScale 0.5, length 1
// and unit (1, 0) ends at X = 10 + 1 / 0.5 = 12. A zero-length segment ends at its start, with
// EndZ as its altitude.
TDoublePoint TPathSegment::EndPoint() const {
    return {StartPoint.X + SegmentLength * UnitX / LonScale, StartPoint.Y + SegmentLength * UnitY,
            EndZ};
}

// A cursor at end means no segment has yet been found by time.
TNearPoint::TNearPoint(TComponent* owner) : TComponent(owner), Cursor(Segments.end()) {}

TPathSegment TNearPoint::BuildSegment(int32_t segmentNumber, int32_t poly, const TDoublePoint& s,
                                      const TDoublePoint& e, double t1, double t2, int32_t flags,
                                      int32_t value) const {
    TPathSegment seg;
    seg.SegmentNumber = segmentNumber;
    seg.PolyID = poly;
    seg.StartTime = t1;
    seg.EndTime = t2;
    seg.StartPoint = s;
    seg.EndZ = e.Z;
    seg.SegmentFlags = flags;
    seg.SegmentValue = value;
    // s.Y is the latitude in degrees; the scale comes from the start fix only, and the whole
    // segment uses it.
    seg.LonScale = longitudeScaling ? std::cos(s.Y * kRadiansPerDegree) : 1.0;
    const double dx = (e.X - s.X) * seg.LonScale;
    const double dy = e.Y - s.Y;
    const double dt = t2 - t1;
    // The time kinds are set first; a moving segment may still be turned Degenerate below, but a
    // zero-length one keeps them.
    if (dt > MaxSegmentDays)
        seg.SegmentKind = TPathSegment::TimeGap;
    else if (dt < 0)
        seg.SegmentKind = TPathSegment::TimeBackwards;
    // A zero-length segment gets a north-east unit vector of length 1, so the unit fields are
    // never 0/0; Search skips such a segment for feet anyway.
    if (dx == 0 && dy == 0) {
        seg.SegmentLength = 0;
        seg.UnitX = seg.UnitY = 1.0 / std::numbers::sqrt2;
        return seg;
    }
    seg.SegmentLength = std::sqrt(dx * dx + dy * dy);
    // Zero duration, or a speed above the limit: a length of 0.2 over 0.001 days is 200 degrees
    // per day, which is above 144. A negative dt gives a negative speed and leaves the kind
    // TimeBackwards.
    if (dt == 0 || seg.SegmentLength / dt > MaxDegreesPerDay)
        seg.SegmentKind = TPathSegment::Degenerate;
    seg.UnitX = dx / seg.SegmentLength;
    seg.UnitY = dy / seg.SegmentLength;
    return seg;
}

void TNearPoint::Clear() {
    // Clearing invalidates every iterator, so the cursor goes back to end; the Changes bump aborts
    // any search that is pumping messages.
    Segments.clear();
    Cursor = Segments.end();
    SegmentCounter = 0;
    ++Changes;
}

void TNearPoint::AddSegment(int32_t poly, const TDoublePoint& startPoint,
                            const TDoublePoint& endPoint, double startTime, double endTime,
                            int32_t flags, int32_t value) {
    // The number is counted before building because it is part of the key; on rejection it is
    // taken back, so numbers stay consecutive.
    ++SegmentCounter;
    TPathSegment seg =
        BuildSegment(SegmentCounter, poly, startPoint, endPoint, startTime, endTime, flags, value);
    // A time that is not a number cannot be ordered: the segment is not taken.
    if (std::isnan(startTime) || !Segments.try_emplace(KeyOf(seg), seg).second) {
        --SegmentCounter;
        return;
    }
    // PathLength is the running sum over every segment added since construction, across paths and
    // across Clear; it is written into the map's copy, because seg was copied in.
    RunningPathLength += seg.SegmentLength;
    Segments[KeyOf(seg)].PathLength = RunningPathLength;
    ++Changes;
}

void TNearPoint::FindNearPoint(const TDoublePoint& q) {
    if (Busy)
        return; // a search from a handler run by the search itself
    Query = q;
    if (!Segments.empty())
        Search(false);
}

void TNearPoint::FindAndDeleteNearPoint(const TDoublePoint& q) {
    if (Busy || Segments.empty())
        return;
    Query = q;
    // Message processing is off for the deleting search, so no handler can change the list between
    // finding a vertex and removing it; the guard restores the flag on every way out.
    const bool doEvents = DoEventsEnabled;
    DoEventsEnabled = false;
    const TScopeGuard restore([this, doEvents] { DoEventsEnabled = doEvents; });
    Search(true);
}

void TNearPoint::Search(bool deleting) {
    if (Busy || Segments.empty())
        return;
    // The flag drops on every return, including the early abort below.
    struct TBusy {
        bool& Flag;
        explicit TBusy(bool& flag) : Flag(flag) { Flag = true; }
        ~TBusy() { Flag = false; }
    } busy(Busy);

    // Handlers run between segments may look up positions, which moves ThisPoint.
    const TDoublePoint q = Query;
    const uint64_t changes = Changes;
    // Squared distances are in scaled degrees; any real candidate beats this starting value.
    double best = 1e99;
    bool atStart = true;
    double offset = 0;
    TList::iterator nearest = Segments.end();
    for (auto it = Segments.begin(); it != Segments.end(); ++it) {
        if (DoEventsEnabled && Application != nullptr) {
            Application->ProcessMessages();
            // Terminating, or a handler changed the list under the search.
            if (Application->Terminated() || Changes != changes)
                return;
        }
        const TPathSegment& s = it->second;
        // The offset of the query from the segment's start, with longitude scaled as the segment's
        // is.
        const double t = (q.X - s.StartPoint.X) * s.LonScale;
        const double v = q.Y - s.StartPoint.Y;
        // The start fix of every segment is a vertex candidate.
        if (Closer(t, v, best)) {
            best = t * t + v * v;
            atStart = true;
            nearest = it;
        }
        if (s.SegmentLength == 0 || s.SegmentKind != TPathSegment::Usable)
            continue;
        // d is the projection of the offset on the segment's direction. d > 0 leaves the start to
        // the vertex test, and d equal to the length takes the end fix. Example: start (0, 0),
        // unit (1, 0), length 2, query (1, 0.5): the vertex gives 1.25, the foot at d = 1 gives
        // 0.25 and wins, with offset 1.
        const double d = t * s.UnitX + v * s.UnitY;
        if (d > 0 && d <= s.SegmentLength) {
            const double tf = t - d * s.UnitX, vf = v - d * s.UnitY;
            if (Closer(tf, vf, best)) {
                best = tf * tf + vf * vf;
                atStart = false;
                offset = d;
                nearest = it;
            }
        }
    }
    if (nearest == Segments.end())
        return; // a query that is not a number has no nearest point

    // Handlers may have moved Query during the scan; the copy taken at the start is put back.
    Query = q;
    const TPathSegment& s = nearest->second;
    polyID = s.PolyID;
    if (atStart) {
        Nearest = s.StartPoint;
        NowEstimate = s.StartTime;
        Sign = 0;
    } else {
        // Time and altitude are interpolated by the fraction offset / length; X is unscaled as in
        // EndPoint.
        NowEstimate = s.StartTime + (s.EndTime - s.StartTime) * offset / s.SegmentLength;
        // The dot product of the aircraft's direction with the segment's: positive when flying
        // along it, negative when flying against it.
        Sign = SignOf(static_cast<float>(DirectionVectorX * s.UnitX + DirectionVectorY * s.UnitY));
        Nearest = {offset * s.UnitX / s.LonScale + s.StartPoint.X,
                   offset * s.UnitY + s.StartPoint.Y,
                   s.StartPoint.Z + offset / s.SegmentLength * (s.EndZ - s.StartPoint.Z)};
    }
    // Otherwise the anticipation vector keeps its last value.
    if (Sign == 0) {
        AnticipX = 1;
        AnticipY = 0;
    }
    NearDistance = std::sqrt(best);
    // A foot between two fixes deletes nothing.
    if (deleting && atStart)
        DeleteVertex(nearest);
    if (onGotNearPt)
        onGotNearPt(this, Query, Nearest, NearDistance, polyID, NowEstimate);
}

void TNearPoint::DeleteVertex(TList::iterator nearest) {
    // Copied, because erasing the entry invalidates the reference.
    const TPathSegment removed = nearest->second;
    if (nearest != Segments.begin()) {
        auto previous = std::prev(nearest);
        TPathSegment& p = previous->second;
        // Merging happens only within one path; the first segment of a path is simply erased.
        if (p.PolyID == removed.PolyID) {
            // Same path, number and start: the rebuilt segment keeps its place in the list.
            TPathSegment rebuilt =
                BuildSegment(p.SegmentNumber, p.PolyID, p.StartPoint, removed.EndPoint(),
                             p.StartTime, removed.EndTime, p.SegmentFlags, p.SegmentValue);
            // The previous segment's own length is swapped for the merged one; the PathLength
            // values of later segments are left as they were.
            rebuilt.PathLength = p.PathLength - p.SegmentLength + rebuilt.SegmentLength;
            // Number, path and start time are unchanged, so the key still matches and the entry
            // can be overwritten in place.
            p = rebuilt;
        }
    }
    Erase(nearest);
    Deleted = Query;
}

void TNearPoint::Erase(TList::iterator it) {
    if (Cursor == it)
        Cursor = Segments.end();
    Segments.erase(it);
    ++Changes;
}

TNearPoint::TList::iterator TNearPoint::FindCovering(double t) {
    if (Segments.empty())
        return Segments.end();
    // Starts from the last hit, or from the first segment when there is none.
    auto cur = Cursor == Segments.end() ? Segments.begin() : Cursor;
    // With [0, 10) and [15, 20) in the list, t = 12 steps to the second segment, finds 12 before
    // 15 and returns end with the cursor there; t = 20 returns the last segment.
    while (t < cur->second.StartTime) {
        if (cur == Segments.begin())
            return Segments.end();
        --cur;
    }
    // A segment whose start equals its end is stepped over here.
    while (t >= cur->second.EndTime) {
        auto next = std::next(cur);
        if (next == Segments.end()) {
            Cursor = cur;
            // The end time of the last segment still belongs to it.
            return t == cur->second.EndTime ? cur : Segments.end();
        }
        cur = next;
        if (t < cur->second.StartTime) {
            Cursor = cur;
            return Segments.end(); // in a gap between two segments
        }
    }
    Cursor = cur;
    return cur;
}

void TNearPoint::PositionAtTime(double t) {
    const auto found = FindCovering(t);
    // Set before the lookup, so every miss reports NoPosition.
    Query.Z = NoPosition;
    if (found == Segments.end())
        return;
    const TPathSegment& s = found->second;
    // This also covers a zero-duration segment reached at its end time, so the division below
    // never meets a zero duration.
    if (t <= s.StartTime) {
        Query = s.StartPoint;
        NowEstimate = s.StartTime;
    } else {
        const double a = static_cast<float>((t - s.StartTime) / (s.EndTime - s.StartTime));
        Query = {a * s.SegmentLength * s.UnitX / s.LonScale + s.StartPoint.X,
                 a * s.SegmentLength * s.UnitY + s.StartPoint.Y,
                 s.StartPoint.Z + a * (s.EndZ - s.StartPoint.Z)};
        NowEstimate = t;
    }
    // The position comes from the path itself.
    NearDistance = 0;
}

double TNearPoint::PolyStartTime() const {
    // The smallest key with this path id gives the path's first segment, or 0 when the path has
    // none.
    const auto it = Segments.lower_bound(TKey{polyID, -std::numeric_limits<double>::infinity(),
                                              std::numeric_limits<int32_t>::min()});
    return it != Segments.end() && it->second.PolyID == polyID ? it->second.StartTime : 0;
}

double TNearPoint::PolyEndTime() const {
    // The last segment of the path, also when the path is the last of the list.
    auto it = Segments.upper_bound(
        TKey{polyID, std::numeric_limits<double>::infinity(), std::numeric_limits<int32_t>::max()});
    // Stepping back from the key just past the path lands on its last segment; a segment of
    // another path there means the path has none.
    if (it == Segments.begin())
        return 0;
    --it;
    return it->second.PolyID == polyID ? it->second.EndTime : 0;
}
