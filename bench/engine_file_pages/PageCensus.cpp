/*
 * Sorts every page of a database file into kinds and sums how many bytes of each kind are in use.
 * The constructor reads the whole file, checks its header, finds where the pages start, and calls
 * Count once for each page in order. Count asks InUse for the page's free-space bit, then passes
 * pages without a signature to CountIndexPage. Signed pages of type 10 go to CountItemPage and
 * type 13 to CountMapPage, and the page is then tallied in kinds_. Print reports kinds_ together
 * with the record totals gathered from map pages, and all multi-byte fields are read
 * little-endian.
 */
#include "PageCensus.h"

#include "dbengine/storage/QLMBytes.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace bench {

namespace {

constexpr int32_t kPageHeader = 40; // every page but an index page starts with it
// The constructor requires this header plus 2 more bytes before reading any further.
constexpr int64_t kFileHeaderSize = 294;

// Types 2 to 4 share one kind; any other type keeps its number in the name, so different types
// stay apart.
std::string TypeName(int16_t type) {
    switch (type) {
    case 2:
    case 3:
    case 4:
        return "free-space maps";
    case 10:
        return "small items";
    case 11:
        return "large items";
    case 12:
        return "table rows";
    case 13:
        return "table page maps";
    default:
        return "system (type " + std::to_string(type) + ")";
    }
}

} // namespace

PageCensus::PageCensus(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot open");
    bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (bytes_.size() < kFileHeaderSize + 2 || std::memcmp(bytes_.data(), "ACS2", 4) != 0)
        throw std::runtime_error("not a database file");
    // A nonzero byte at 286 marks an encrypted file, which is refused.
    if (bytes_[286] != 0)
        throw std::runtime_error("encrypted files are not read");
    // The header gives its own size at byte 4, the page size at 14 and the page count at 18.
    const auto headerSize = GetLE<uint16_t>(&bytes_[4]);
    pageSize_ = GetLE<uint16_t>(&bytes_[14]);
    pageCount_ = GetLE<int32_t>(&bytes_[18]);
    // A page size of 40 or less would leave InUse no map bits, and it would then take a modulo by
    // zero.
    if (pageSize_ <= kPageHeader || bytes_.size() < size_t{headerSize} + 2u)
        throw std::runtime_error("damaged header");
    const auto trailer = GetLE<uint16_t>(&bytes_[headerSize]);
    // Pages follow the header, a 2-byte trailer length at headerSize, and that many trailer bytes;
    // headerSize 294 with trailer 10 puts the pages at 306.
    pagesStart_ = int64_t{headerSize} + 2 + trailer;
    // This keeps Page() inside bytes_ for every page that Count visits.
    if (static_cast<int64_t>(bytes_.size()) < pagesStart_ + pageCount_ * pageSize_)
        throw std::runtime_error("file shorter than its page count");
    for (int64_t pageNo = 0; pageNo < pageCount_; ++pageNo)
        Count(pageNo);
}

const uint8_t* PageCensus::Page(int64_t pageNo) const {
    return bytes_.data() + pagesStart_ + pageNo * pageSize_;
}

// One bit per page in the free-space page that heads its group.
bool PageCensus::InUse(int64_t pageNo) const {
    // With 4096-byte pages there are 32448 bits per map. Page 40000 then has bit 7552 in the map
    // on page 32448, which is byte 944, bit 0.
    const int64_t bits = int64_t{8} * (pageSize_ - kPageHeader);
    const int64_t bit = pageNo % bits;
    const uint8_t* map = Page(pageNo - bit) + kPageHeader;
    return (map[bit / 8] >> (bit % 8)) & 1;
}

void PageCensus::Count(int64_t pageNo) {
    const uint8_t* page = Page(pageNo);
    // Free pages are only counted, never inspected.
    if (!InUse(pageNo)) {
        kinds_["free"].pages++;
        return;
    }
    // Any page that lacks the "ACSP" signature is counted as an index page.
    if (std::memcmp(page, "ACSP", 4) != 0) {
        CountIndexPage(page);
        return;
    }
    const auto type = GetLE<int16_t>(page + 8);
    if (type == 10)
        CountItemPage(page);
    else if (type == 13)
        CountMapPage(page);
    Kind& kind = kinds_[TypeName(type)];
    kind.pages++;
    // Item pages get their used bytes from CountItemPage instead. Row pages (type 12) add none,
    // and Print shows no fill for them.
    if (type != 10 && type != 12)
        kind.usedBytes += pageSize_;
}

void PageCensus::CountIndexPage(const uint8_t* page) {
    const bool leaf = page[1] == 1;
    // An entry is the key length at byte 12, plus 6 on a leaf or 4 on an inner page, plus 6 more
    // when byte 11 is set; a 4-byte key on such a leaf takes 16.
    const int32_t entry = GetLE<uint16_t>(page + 12) + (leaf ? 6 : 4) + (page[11] ? 6 : 0);
    const int32_t count = GetLE<uint16_t>(page + 14);
    Kind& kind = kinds_[leaf ? "index leaves" : "index inner pages"];
    kind.pages++;
    kind.units += count;
    // Each index page counts 18 fixed bytes plus its entries, so 100 entries of 16 bytes count as
    // 1618.
    kind.usedBytes += 18 + int64_t{count} * entry;
}

void PageCensus::CountItemPage(const uint8_t* page) {
    const int32_t dataSize = pageSize_ - kPageHeader;
    const uint8_t* data = page + kPageHeader;
    // The item count sits in the last 2 bytes of the data area, with a 4-byte slot per item just
    // before it.
    const int32_t count = GetLE<uint16_t>(data + dataSize - 2);
    // For 3 items this starts at 40 + 2 + 12 = 54 bytes before the slot values are added.
    int64_t used = kPageHeader + 2 + 4 * int64_t{count};
    // Adds the second uint16 of each slot, and stops where further slots would run past the start
    // of the data area.
    for (int32_t i = 0; i < count && 4 * (i + 1) + 2 <= dataSize; ++i)
        used += GetLE<uint16_t>(data + dataSize - 2 - 4 * count + 4 * i + 2);
    Kind& kind = kinds_["small items"];
    kind.units += count;
    kind.usedBytes += used;
}

// Entries of 18 bits: N uint16 values, then N 2-bit kinds; kind 0 with a
// value other than 0xFFFF is a record page holding that many records.
void PageCensus::CountMapPage(const uint8_t* page) {
    // With 4096-byte pages, 4056 * 8 / 18 gives 1802 entries: 3604 bytes of values, then 451 bytes
    // of kinds.
    const int32_t entries = (pageSize_ - kPageHeader) * 8 / 18;
    const uint8_t* data = page + kPageHeader;
    for (int32_t k = 0; k < entries; ++k) {
        const auto value = GetLE<uint16_t>(data + 2 * k);
        // Four 2-bit kinds share each byte; entry k uses byte k / 4 at shift 2 * (k % 4).
        const int kind = (data[2 * entries + k / 4] >> (2 * (k % 4))) & 3;
        if (value == 0xFFFF || kind != 0)
            continue;
        recordPagesInMaps_++;
        recordsInMaps_ += value;
        fullestRecordPage_ = std::max<int64_t>(fullestRecordPage_, value);
    }
}

void PageCensus::Print(std::FILE* out) const {
    const double mb = 1024.0 * 1024.0;
    std::fprintf(out, "  %-22s %8s %9s %6s %10s\n", "kind", "pages", "MB", "fill", "units/page");
    int64_t total = 0;
    // kinds_ is a std::map, so kinds print in alphabetical order of their names.
    for (const auto& [name, kind] : kinds_) {
        total += kind.pages;
        const double bytes = static_cast<double>(kind.pages) * pageSize_;
        const bool filled = name != "table rows" && name != "free";
        std::fprintf(out, "  %-22s %8lld %9.3f", name.c_str(), static_cast<long long>(kind.pages),
                     bytes / mb);
        // Fill is usedBytes over the kind's pages times the page size.
        if (filled && kind.pages > 0)
            std::fprintf(out, " %5.1f%%", 100.0 * static_cast<double>(kind.usedBytes) / bytes);
        else
            std::fprintf(out, " %6s", "");
        // The per-page figure appears only for kinds whose pages recorded units.
        if (kind.units > 0)
            std::fprintf(out, " %10.1f",
                         static_cast<double>(kind.units) / static_cast<double>(kind.pages));
        std::fprintf(out, "\n");
    }
    std::fprintf(out, "  %-22s %8lld %9.3f\n", "all pages", static_cast<long long>(total),
                 static_cast<double>(total) * pageSize_ / mb);
    if (recordPagesInMaps_ > 0)
        std::fprintf(out, "  records %lld on %lld record pages: %.1f a page, the fullest %lld\n",
                     static_cast<long long>(recordsInMaps_),
                     static_cast<long long>(recordPagesInMaps_),
                     static_cast<double>(recordsInMaps_) / static_cast<double>(recordPagesInMaps_),
                     static_cast<long long>(fullestRecordPage_));
}

} // namespace bench
