/*
 * Copies a receiver position, field by field, into the record the cockpit stores. Quality is the
 * one field of TReceiverPosition left out.
 */
#include "devices/TRawRecord.h"

// A field added to both structs must also be copied here, or the record keeps its zero default for
// it.
TRawRecord RawRecordOf(const TReceiverPosition& p) {
    TRawRecord r;
    r.UtcDateTime = p.UtcDateTime;
    r.PositionTime = p.PositionTime;
    r.VelocityTime = p.VelocityTime;
    r.Latitude = p.Latitude;
    r.Longitude = p.Longitude;
    r.Height = p.Height;
    r.Hdop = p.Hdop;
    r.Vdop = p.Vdop;
    r.Pdop = p.Pdop;
    r.LatitudeSD = p.LatitudeSD;
    r.LongitudeSD = p.LongitudeSD;
    r.HeightSD = p.HeightSD;
    r.HorizontalSpeed = p.HorizontalSpeed;
    r.VerticalSpeed = p.VerticalSpeed;
    r.Spare = p.Spare;
    r.Track = p.Track;
    r.Latency = p.Latency;
    r.DifferentialAge = p.DifferentialAge;
    r.GpsSatellites = p.GpsSatellites;
    r.GlonassSatellites = p.GlonassSatellites;
    r.SolutionStatus = p.SolutionStatus;
    r.VelocityStatus = p.VelocityStatus;
    r.VelocityLatency = p.VelocityLatency;
    r.Undulation = p.Undulation;
    return r;
}
