# Prints the flight's bag events, one bag a line, from two tab-separated inputs:
#   1. the backed-up raw store's marked rows (qlmquery: RawID, GPSNow, Lati,
#      Longi, PointType), where bit 12 of PointType marks a deploy and bit 11
#      a retrieve;
#   2. the card's bag table (pxdump of BAG.DB), what the cockpit recorded:
#      the planned position and, once placed, the placed one.
# Each event is put next to the bag whose placed position lies nearest to it.
# Then, for each placed bag, its planned and placed positions and the miss
# between them in metres. Ends with the counts, and fails when fewer than
# `want_deployed` bags were deployed, fewer than `want_retrieved` retrieved,
# or a bag was placed more than `max_miss` metres from its planned position.
BEGIN { FS = "\t"; if (max_miss == "") max_miss = 5 }
FNR == 1 { file++ }
file == 1 && FNR > 1 {
    kind = int($5 / 4096) % 2 ? "deployed" : (int($5 / 2048) % 2 ? "retrieved" : "")
    if (kind == "") next
    n++; ev_kind[n] = kind; ev_time[n] = $2; ev_lat[n] = $3; ev_lon[n] = $4
}
file == 2 && NF == 11 && ($7 == "True" || $11 == "True") {
    b++; bag[b] = "line " $2 " bag " $3; placed[b] = $7; retrieved[b] = $11
    plan_lat[b] = $4; plan_lon[b] = $5; bag_lat[b] = $8; bag_lon[b] = $9
}
# Metres between two positions close together (the earth as a sphere).
function metres(lat1, lon1, lat2, lon2,    north, east) {
    north = (lat2 - lat1) * 111195
    east = (lon2 - lon1) * 111195 * cos((lat1 + lat2) / 2 * 3.14159265358979 / 180)
    return sqrt(north * north + east * east)
}
END {
    deployed = retrieved_count = 0
    for (i = 1; i <= n; i++) {
        best = 0; bestd = 1e99
        for (j = 1; j <= b; j++) {
            d = (ev_lat[i] - bag_lat[j]) ^ 2 + (ev_lon[i] - bag_lon[j]) ^ 2
            if (d < bestd) { bestd = d; best = j }
        }
        cockpit = best ? sprintf("%s, placed at %.7f %.7f%s", bag[best], bag_lat[best], \
            bag_lon[best], retrieved[best] == "True" ? ", retrieved" : "") : "no bag in BAG.DB"
        printf "  %-9s  %s  %.7f %.7f   | %s\n", ev_kind[i], ev_time[i], ev_lat[i], ev_lon[i], cockpit
        if (ev_kind[i] == "deployed") deployed++; else retrieved_count++
    }
    printf "  %d bags deployed, %d retrieved\n", deployed, retrieved_count
    print "Where each bag went (planned position, placed position, miss):"
    worst = 0
    for (j = 1; j <= b; j++) {
        miss = metres(plan_lat[j], plan_lon[j], bag_lat[j], bag_lon[j])
        if (miss > worst) worst = miss
        printf "  %-14s planned %.7f %.7f   placed %.7f %.7f   miss %.1f m\n", bag[j], \
            plan_lat[j], plan_lon[j], bag_lat[j], bag_lon[j], miss
    }
    if (worst > max_miss)
        printf "  a bag was placed %.1f m from its planned position (more than %s m)\n", worst, max_miss
    exit !(deployed >= want_deployed && retrieved_count >= want_retrieved && worst <= max_miss)
}
