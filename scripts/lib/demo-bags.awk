# Prints the flight's bag events, one bag a line, from two tab-separated inputs:
#   1. the backed-up raw store's marked rows (qlmquery: RawID, GPSNow, Lati,
#      Longi, PointType), where bit 12 of PointType marks a deploy and bit 11
#      a retrieve;
#   2. the card's bag table (pxdump of BAG.DB), what the cockpit recorded.
# Each event is put next to the bag whose placed position lies nearest to it.
# Ends with the counts, and fails when fewer than `want_deployed` bags were
# deployed or fewer than `want_retrieved` retrieved.
BEGIN { FS = "\t" }
FNR == 1 { file++ }
file == 1 && FNR > 1 {
    kind = int($5 / 4096) % 2 ? "deployed" : (int($5 / 2048) % 2 ? "retrieved" : "")
    if (kind == "") next
    n++; ev_kind[n] = kind; ev_time[n] = $2; ev_lat[n] = $3; ev_lon[n] = $4
}
file == 2 && NF == 11 && ($7 == "True" || $11 == "True") {
    b++; bag[b] = "line " $2 " bag " $3; placed[b] = $7; retrieved[b] = $11
    bag_lat[b] = $8; bag_lon[b] = $9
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
    exit !(deployed >= want_deployed && retrieved_count >= want_retrieved)
}
