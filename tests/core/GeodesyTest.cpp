#include "core/TCoordConvert.h"
#include "core/TEllipsoid.h"
#include "core/THelmhertXformParams.h"
#include "core/TMapProject.h"

#include <cmath>
#include <gtest/gtest.h>
#include <numbers>

namespace {

constexpr double kDegree = std::numbers::pi / 180.0;

TTimedPosition TimedAt(double latitude, double longitude) {
    TTimedPosition p;
    p.Latitude = latitude;
    p.Longitude = longitude;
    return p;
}

double Dms(double degrees, double minutes, double seconds) {
    const double value = std::fabs(degrees) + minutes / 60 + seconds / 3600;
    return degrees < 0 ? -value : value;
}

// Independent oracle for ellipsoidal distances and azimuths: Vincenty's inverse
// on WGS 84 (checked below against a published worked example).
struct TGeodesic {
    double Distance;
    double Azimuth; // forward, degrees
};

TGeodesic Vincenty(TTimedPosition from, TTimedPosition to) {
    const double a = 6378137.0, f = 1 / 298.257223563, b = a * (1 - f);
    const double l = (to.Longitude - from.Longitude) * kDegree;
    const double u1 = std::atan((1 - f) * std::tan(from.Latitude * kDegree));
    const double u2 = std::atan((1 - f) * std::tan(to.Latitude * kDegree));
    double lambda = l, sinSigma = 0, cosSigma = 0, sigma = 0, cos2Alpha = 0, cos2SigmaM = 0;
    for (int i = 0; i < 200; ++i) {
        const double sinL = std::sin(lambda), cosL = std::cos(lambda);
        sinSigma = std::hypot(std::cos(u2) * sinL,
                              std::cos(u1) * std::sin(u2) - std::sin(u1) * std::cos(u2) * cosL);
        cosSigma = std::sin(u1) * std::sin(u2) + std::cos(u1) * std::cos(u2) * cosL;
        sigma = std::atan2(sinSigma, cosSigma);
        const double sinAlpha = std::cos(u1) * std::cos(u2) * sinL / sinSigma;
        cos2Alpha = 1 - sinAlpha * sinAlpha;
        cos2SigmaM = cosSigma - 2 * std::sin(u1) * std::sin(u2) / cos2Alpha;
        const double c = f / 16 * cos2Alpha * (4 + f * (4 - 3 * cos2Alpha));
        const double previous = lambda;
        lambda =
            l + (1 - c) * f * sinAlpha *
                    (sigma + c * sinSigma *
                                 (cos2SigmaM + c * cosSigma * (-1 + 2 * cos2SigmaM * cos2SigmaM)));
        if (std::fabs(lambda - previous) < 1e-13)
            break;
    }
    const double uu = cos2Alpha * (a * a - b * b) / (b * b);
    const double aa = 1 + uu / 16384 * (4096 + uu * (-768 + uu * (320 - 175 * uu)));
    const double bb = uu / 1024 * (256 + uu * (-128 + uu * (74 - 47 * uu)));
    const double deltaSigma =
        bb * sinSigma *
        (cos2SigmaM + bb / 4 *
                          (cosSigma * (-1 + 2 * cos2SigmaM * cos2SigmaM) -
                           bb / 6 * cos2SigmaM * (-3 + 4 * sinSigma * sinSigma) *
                               (-3 + 4 * cos2SigmaM * cos2SigmaM)));
    double azimuth =
        std::atan2(std::cos(u2) * std::sin(lambda),
                   std::cos(u1) * std::sin(u2) - std::sin(u1) * std::cos(u2) * std::cos(lambda)) /
        kDegree;
    if (azimuth < 0)
        azimuth += 360;
    return {b * aa * (sigma - deltaSigma), azimuth};
}

TEST(EllipsoidTable, DerivedConstantsOfTheSphereAndWgs84) {
    const auto& table = Ellipsoids();
    ASSERT_EQ(table.size(), 28u);

    const TEllipsoid& sphere = table[23];
    EXPECT_EQ(sphere.Name, "Sphere");
    EXPECT_EQ(sphere.F, 0);
    EXPECT_EQ(sphere.E2, 0);
    EXPECT_EQ(sphere.E, 0);
    EXPECT_EQ(sphere.MeridianPhi, 1);
    EXPECT_EQ(sphere.MeridianSin6, 0);
    EXPECT_EQ(sphere.MeridianSin4, 0);
    EXPECT_EQ(sphere.MeridianSin2, 0);

    const TEllipsoid& wgs = table[WGS84Ellipsoid];
    EXPECT_EQ(wgs.Name, "WGS 84");
    EXPECT_NEAR(static_cast<double>(1 / wgs.F), 298.257223563, 1e-6);
    // e² of WGS 84 as published with the datum (NIMA TR8350.2)
    EXPECT_NEAR(static_cast<double>(wgs.E2), 0.00669437999014, 1e-11);
    EXPECT_NEAR(static_cast<double>(wgs.Ep2), 0.00673949674228, 1e-11);
    EXPECT_EQ(table[Clarke1866Ellipsoid].Name, "Clarke 1866");
}

TEST(EllipsoidTable, MeridianSeriesGivesTheMeridianArcOfItsEllipsoid) {
    // The series M = a (C0 φ + C2 sin 2φ + C4 sin 4φ + C6 sin 6φ) against a numerical
    // integral of the meridian radius a (1 - e²) / (1 - e² sin² φ)^(3/2) to 45°.
    const TEllipsoid& e = Ellipsoids()[Clarke1866Ellipsoid];
    const double a = static_cast<double>(e.A), e2 = static_cast<double>(e.E2);
    const double phi = 45 * kDegree;
    double integral = 0;
    const int steps = 20000; // Simpson's rule
    for (int i = 0; i <= steps; ++i) {
        const double x = phi * i / steps;
        const double s = std::sin(x);
        const double radius = a * (1 - e2) / std::pow(1 - e2 * s * s, 1.5);
        integral += radius * (i == 0 || i == steps ? 1 : (i % 2 ? 4 : 2));
    }
    integral *= phi / steps / 3;
    const double series =
        a * static_cast<double>(e.MeridianPhi * phi + e.MeridianSin2 * std::sin(2 * phi) +
                                e.MeridianSin4 * std::sin(4 * phi) +
                                e.MeridianSin6 * std::sin(6 * phi));
    EXPECT_NEAR(series, integral, 1e-3);
}

TEST(DatumTable, RowsPointAtTheirEllipsoids) {
    const auto& datums = Datums();
    ASSERT_EQ(datums.size(), 5u);
    EXPECT_EQ(Ellipsoids()[datums[1].Ellipsoid].Name, "WGS 84");
    EXPECT_EQ(Ellipsoids()[datums[3].Ellipsoid].Name, "Clarke 1866");
    EXPECT_EQ(datums[4].Name, "DHDN-1");
    EXPECT_EQ(Ellipsoids()[datums[4].Ellipsoid].Name, "Bessel 1841");
    EXPECT_DOUBLE_EQ(static_cast<double>(datums[4].ShiftX), 582.0);
}

TEST(TransverseMercator, SnydersWorkedExample) {
    // USGS Professional Paper 1395 (Snyder, "Map Projections: A Working Manual"),
    // numerical example for the ellipsoidal Transverse Mercator: Clarke 1866,
    // φ = 40°30'N, λ = 73°30'W, λ0 = 75°W, k0 = 0.9996 gives x = 127,106.5 m,
    // y = 4,484,124.4 m. 75°W is the central meridian of UTM zone 18.
    TCoordConvert cc;
    double northing = 0, easting = 0;
    int32_t zone = 0;
    cc.LatLongToUTM(TimedAt(40.5, -73.5), northing, easting, false, zone);
    EXPECT_EQ(zone, 18);
    EXPECT_NEAR(easting, 500000 + 127106.5, 0.1);
    EXPECT_NEAR(northing, 4484124.4, 0.1);
}

TEST(TransverseMercator, ZonesAndTheirCentralMeridians) {
    TCoordConvert cc;
    struct Case {
        double Longitude;
        int32_t Zone;
    } cases[] = {{-180, 1}, {-177, 1}, {-174, 1}, {-173.9, 2}, {0, 30}, {3, 31}, {179.99, 60}};
    for (const Case& c : cases) {
        double n, e;
        int32_t zone = 0;
        cc.LatLongToUTM(TimedAt(10, c.Longitude), n, e, false, zone);
        EXPECT_EQ(zone, c.Zone) << c.Longitude;
    }
    // On its central meridian a point has the false easting and k0 times its meridian arc;
    // south of the equator the northing is negative (no false northing).
    double n, e;
    int32_t zone = 0;
    cc.LatLongToUTM(TimedAt(-45, 3), n, e, false, zone);
    EXPECT_NEAR(e, 500000, 1e-6);
    EXPECT_NEAR(n, -0.9996 * 4984727.10, 0.01); // Clarke 1866 meridian arc to 45°
    // A fixed zone projects outside its own six degrees.
    zone = 31;
    cc.LatLongToUTM(TimedAt(-45, 9), n, e, true, zone);
    EXPECT_EQ(zone, 31);
    EXPECT_GT(e, 500000 + 400000);

    zone = 0;
    EXPECT_THROW(cc.LatLongToUTM(TimedAt(0, 1e300), n, e, false, zone), ECoordConvertError);
}

TEST(TransverseMercator, MetresPerDegreeAndLongitudeScale) {
    TCoordConvert cc;
    // At creation: for latitude 0° (Clarke 1866 meridian arc 110,567.2 m per degree, times k0).
    EXPECT_NEAR(cc.MetersPerDegree, 0.9996 * 110567.2, 1.0);
    for (double latitude : {-60.0, -30.0, 0.0, 45.0, 70.0}) {
        const TTimedPosition p = TimedAt(latitude, 17.3);
        // A degree of longitude over a degree of latitude is N cos φ / ρ on the ellipsoid.
        const double s = std::sin(latitude * kDegree), e2 = 0.00676866;
        const double ratio = std::cos(latitude * kDegree) * (1 - e2 * s * s) / (1 - e2);
        EXPECT_NEAR(cc.LongitudeScaleRatio(p), ratio, 2e-4) << latitude;
        EXPECT_NEAR(cc.MetersPerDegreeLatitudeAt(p),
                    0.9996 * 6378206.4 * (1 - e2) / std::pow(1 - e2 * s * s, 1.5) * kDegree, 1.0)
            << latitude;
    }
    TTimedPosition origin = TimedAt(45, 10);
    cc.SetOrigin(origin);
    EXPECT_NEAR(cc.UpdateMetersPerDegree(), cc.MetersPerDegreeLatitudeAt(origin), 1e-9);
    EXPECT_EQ(cc.MetersPerDegree, cc.UpdateMetersPerDegree());
}

TEST(Oracle, VincentyMatchesThePublishedFlindersPeakToBuninyongExample) {
    // Geoscience Australia, GDA Technical Manual, worked example of Vincenty's inverse:
    // Flinders Peak 37°57'03.72030"S 144°25'29.52440"E to Buninyong 37°39'10.15610"S
    // 143°55'35.38390"E: 54,972.271 m, forward azimuth 306°52'05.37".
    const TGeodesic g = Vincenty(TimedAt(Dms(-37, 57, 3.72030), Dms(144, 25, 29.52440)),
                                 TimedAt(Dms(-37, 39, 10.15610), Dms(143, 55, 35.38390)));
    EXPECT_NEAR(g.Distance, 54972.271, 0.002);
    EXPECT_NEAR(g.Azimuth, Dms(306, 52, 5.37), 0.01 / 3600);
}

struct CityPair {
    const char* Name;
    double Lat1, Lon1, Lat2, Lon2;
};

// Pairs on both hemispheres, near the equator and at high latitude.
const CityPair CityPairs[] = {
    {"London-Paris", 51.5074, -0.1278, 48.8566, 2.3522},
    {"Sydney-Melbourne", -33.8688, 151.2093, -37.8136, 144.9631},
    {"Quito-Bogota", -0.1807, -78.4678, 4.7110, -74.0721},
    {"Anchorage-Fairbanks", 61.2181, -149.9003, 64.8378, -147.7164},
    {"Ushuaia-Punta Arenas", -54.8019, -68.3030, -53.1638, -70.9171},
    {"Cape Town-Johannesburg", -33.9249, 18.4241, -26.2041, 28.0473},
    {"Reykjavik-Akureyri", 64.1466, -21.9426, 65.6835, -18.0878},
    {"Singapore-Kuala Lumpur", 1.3521, 103.8198, 3.1390, 101.6869},
};

TEST(Distances, CityPairsWithinTheFormulasAccuracy) {
    // The formula is a sphere whose radius lies between 6,357 and 6,378 km, while the
    // ellipsoid's radii of curvature run from 6,335 km (along the meridian at the
    // equator) to 6,400 km (at the poles): it is good to about 0.7 %.
    for (const CityPair& c : CityPairs) {
        const TTimedPosition a = TimedAt(c.Lat1, c.Lon1), b = TimedAt(c.Lat2, c.Lon2);
        const double expected = Vincenty(a, b).Distance;
        EXPECT_NEAR(TCoordConvert::DistanceBetween(a, b), expected, 0.007 * expected) << c.Name;
        EXPECT_NEAR(TCoordConvert::DistanceBetween(b, a), expected, 0.007 * expected) << c.Name;
    }
}

TEST(Distances, MirroredAcrossTheEquatorTheSame) {
    // The radius depends on the latitude's size, not its sign: a radius that fell
    // towards the north pole but grew towards the south one made southern distances
    // 0.6 % longer than their northern mirror images at 60°.
    for (const CityPair& c : CityPairs) {
        const TTimedPosition a = TimedAt(c.Lat1, c.Lon1), b = TimedAt(c.Lat2, c.Lon2);
        const TTimedPosition ma = TimedAt(-c.Lat1, c.Lon1), mb = TimedAt(-c.Lat2, c.Lon2);
        EXPECT_NEAR(TCoordConvert::DistanceBetween(ma, mb), TCoordConvert::DistanceBetween(a, b),
                    1e-6)
            << c.Name;
    }
    // At the poles the radius is the polar 6,357 km.
    for (double pole : {89.99, -89.99}) {
        const double step = pole > 0 ? -0.01 : 0.01;
        const double d = TCoordConvert::DistanceBetween(TimedAt(pole, 0), TimedAt(pole + step, 0));
        EXPECT_NEAR(d, 6357000 * 0.01 * kDegree, 0.01) << pole;
    }
}

TEST(Distances, OutOfRangePoints) {
    const TTimedPosition ok = TimedAt(10, 10);
    for (TTimedPosition bad :
         {TimedAt(90, 0), TimedAt(-90, 0), TimedAt(0, 180), TimedAt(0, -180), TimedAt(-100, 720)}) {
        EXPECT_EQ(TCoordConvert::DistanceBetween(bad, ok), 1e99);
        EXPECT_EQ(TCoordConvert::DistanceBetween(ok, bad), 1e99);
    }
}

TEST(Azimuths, FromDeltas) {
    struct Case {
        double North, East, Azimuth;
    } cases[] = {{0, 0, 0},     {1, 0, 0},
                 {0, 1, 90},    {-1, 0, 180},
                 {0, -1, 270},  {1, 1, 45},
                 {-1, -1, 225}, {1, -1, 315},
                 {-1, 1, 135},  {2, -1, 360 - std::atan(0.5) / kDegree}};
    for (const Case& c : cases)
        EXPECT_NEAR(TCoordConvert::AzimuthFromDeltas(c.North, c.East), c.Azimuth, 1e-12)
            << c.North << "," << c.East;
}

TEST(Azimuths, ShortCityPairsAgainstTheGeodesic) {
    // The azimuth is a plane one, with the longitude scaled at the start point, so it
    // leaves the geodesic's initial azimuth by about half the meridians' convergence
    // (Δλ sin φ / 2) plus the change of scale over the line's latitude span.
    const CityPair pairs[] = {
        {"Flinders Peak-Buninyong", Dms(-37, 57, 3.72030), Dms(144, 25, 29.52440),
         Dms(-37, 39, 10.15610), Dms(143, 55, 35.38390)},
        {"Amsterdam-Rotterdam", 52.3676, 4.9041, 51.9244, 4.4777},
        {"Zurich-Basel", 47.3769, 8.5417, 47.5596, 7.5886},
        {"Oslo-Drammen", 59.9139, 10.7522, 59.7439, 10.2045},
        {"Quito-Ibarra", -0.1807, -78.4678, 0.3517, -78.1223},
        {"Christchurch-Ashburton", -43.5321, 172.6362, -43.9026, 171.7460},
    };
    TCoordConvert cc;
    for (const CityPair& c : pairs) {
        const TTimedPosition a = TimedAt(c.Lat1, c.Lon1), b = TimedAt(c.Lat2, c.Lon2);
        const double expected = Vincenty(a, b).Azimuth;
        const double midLat = (c.Lat1 + c.Lat2) / 2 * kDegree;
        const double convergence = std::fabs(c.Lon2 - c.Lon1) * std::fabs(std::sin(midLat)) / 2;
        const double tolerance = convergence + 0.2;
        EXPECT_NEAR(cc.AzimuthBetween(a, b), expected, tolerance) << c.Name;
    }
}

} // namespace
