#pragma once

#include "display/TDoublePoint.h"
#include "platform/rtl/TComponent.h"

#include <cstdint>
#include <functional>
#include <map>
#include <tuple>

// One straight piece of a recorded flight path, between two consecutive fixes.
struct TPathSegment {
    enum TKind : uint8_t { Usable = 0, Degenerate = 1, TimeGap = 2, TimeBackwards = 3 };

    int32_t SegmentNumber = 0;
    uint8_t SegmentKind = Usable;
    int32_t PolyID = 0;
    double StartTime = 0;
    double EndTime = 0;
    TDoublePoint StartPoint;
    double EndZ = 0;
    double UnitX = 0; // direction in scaled degrees, length 1
    double UnitY = 0;
    double SegmentLength = 0; // in scaled degrees
    double LonScale = 1;      // cos(start latitude) with longitude scaling, else 1
    int32_t SegmentFlags = 0;
    double PathLength = 0; // lengths of the segments added so far, this one included
    int32_t SegmentValue = 0;

    // The segment's second fix.
    TDoublePoint EndPoint() const;
};

using TGotNearptEvent =
    std::function<void(TObject* Sender, const TDoublePoint& thispt, const TDoublePoint& nearpt,
                       double distance, int32_t PolyID, double gpsNow)>;

// Holds recorded flight paths as sequences of straight segments and answers
// which point of a path lies nearest to a position (and when the aircraft
// passed it), and where the aircraft was at a given time. Distances are in
// degrees; with longitudeScaling, longitude differences are multiplied by the
// cosine of the latitude. Main thread only.
class TNearPoint : public TComponent {
public:
    // Segments longer than this in time are gaps in the recording.
    static constexpr double MaxSegmentDays = 0.0020833333; // 3 minutes
    // Faster than this (scaled degrees per day) is not a real flight.
    static constexpr double MaxDegreesPerDay = 144;
    // The altitude of a position-at-time result when no segment covers the time.
    static constexpr double NoPosition = -1e30;

    explicit TNearPoint(TComponent* owner);

    double NowEstimate = 0;
    TGotNearptEvent onGotNearPt;
    int32_t polyID = 0;
    bool DoEventsEnabled = false;
    bool longitudeScaling = false;
    float Anticipation = 0; // kept, not used
    double DirectionVectorX = 0;
    double DirectionVectorY = 0;
    bool restrictToPoly = false; // kept; the search always covers every path
    double CurrentArcScaling = 111198.0;

    double nearDistance() const { return NearDistance; }
    double AnticipVectorx() const { return AnticipX; }
    double AnticipVectory() const { return AnticipY; }
    // -1, 0 or 1: the aircraft's direction against the nearest segment's (0 at a vertex).
    int DirectionSign() const { return Sign; }
    const TDoublePoint& ThisPoint() const { return Query; }
    const TDoublePoint& NearPoint() const { return Nearest; }
    // The query point of the last search that removed a vertex.
    const TDoublePoint& LastDeletedPoint() const { return Deleted; }
    double PolyStartTime() const;
    double PolyEndTime() const;

    size_t SegmentCount() const { return Segments.size(); }
    // Segments in list order (path, start time, number).
    template <class F>
    void ForEachSegment(F&& f) const {
        for (const auto& [key, segment] : Segments)
            f(segment);
    }

    // Empties the list and restarts the segment numbers (the running path length stays).
    void Clear();
    void AddSegment(int32_t polyID, const TDoublePoint& startPoint, const TDoublePoint& endPoint,
                    double startTime, double endTime, int32_t flags, int32_t value);
    void FindNearPoint(const TDoublePoint& q);
    // The same search; when the nearest point is a vertex of a path, the vertex
    // is removed: the segment before it is rebuilt to end where the nearest
    // segment ended, and the nearest segment goes.
    void FindAndDeleteNearPoint(const TDoublePoint& q);
    // The position at time t into ThisPoint and NowEstimate; the altitude is
    // NoPosition (and latitude and longitude unchanged) when no segment covers t.
    void PositionAtTime(double t);

private:
    using TKey = std::tuple<int32_t, double, int32_t>;
    using TList = std::map<TKey, TPathSegment>;

    static TKey KeyOf(const TPathSegment& s) { return {s.PolyID, s.StartTime, s.SegmentNumber}; }
    TPathSegment BuildSegment(int32_t segmentNumber, int32_t polyID, const TDoublePoint& s,
                              const TDoublePoint& e, double t1, double t2, int32_t flags,
                              int32_t value) const;
    void Search(bool deleting);
    void DeleteVertex(TList::iterator nearest);
    void Erase(TList::iterator it);
    TList::iterator FindCovering(double t);

    TList Segments;
    TList::iterator Cursor;
    int32_t SegmentCounter = 0;
    double RunningPathLength = 0;
    uint64_t Changes = 0; // bumped by every change of the list
    bool Busy = false;
    TDoublePoint Query;
    TDoublePoint Nearest;
    TDoublePoint Deleted;
    double NearDistance = 0;
    double AnticipX = 0;
    double AnticipY = 0;
    int Sign = 0;
};
