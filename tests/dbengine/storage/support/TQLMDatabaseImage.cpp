/*
 * Reads a database file through one ifstream and checks each range against the size measured at
 * construction. The header's first 296 bytes, or fewer where the file ends, are kept and decoded
 * at fixed offsets from the header start. The trailer word right after the header sets where pages
 * begin, at PagesStart plus page number times PageSize. Map pages are cached on first use, and
 * InternalFile follows page chains through each page's next-page field.
 */
#include "tests/dbengine/storage/support/TQLMDatabaseImage.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace {

// memcpy reads a value at any alignment, in the host's byte order.
template <class T>
T Get(const uint8_t* p) {
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

} // namespace

TQLMDatabaseImage::TQLMDatabaseImage(const std::string& path, int64_t headerOffset)
    : in_(path, std::ios::binary), headerOffset_(headerOffset) {
    if (!in_)
        throw std::runtime_error("cannot read " + path);
    in_.seekg(0, std::ios::end);
    fileSize_ = in_.tellg();
    header_ = Read(headerOffset, std::min<int64_t>(296, fileSize_ - headerOffset));
}

std::vector<uint8_t> TQLMDatabaseImage::Read(int64_t offset, int64_t size) const {
    if (offset < 0 || size < 0 || offset + size > fileSize_)
        throw std::out_of_range("the database file ends before offset " +
                                std::to_string(offset + size));
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    // Clears any fail or end-of-file flag left by an earlier read, which would make this seek and
    // read do nothing.
    in_.clear();
    in_.seekg(offset);
    in_.read(reinterpret_cast<char*>(bytes.data()), size);
    return bytes;
}

const uint8_t* TQLMDatabaseImage::At(int64_t offset, int64_t size) const {
    // offset is a file offset and the header copy starts at headerOffset_: headerOffset_ 512 and
    // offset 526 give byte 14 of the copy.
    int64_t inHeader = offset - headerOffset_;
    if (inHeader < 0 || inHeader + size > static_cast<int64_t>(header_.size()))
        throw std::out_of_range("the database header ends before offset " +
                                std::to_string(offset + size));
    return header_.data() + inHeader;
}

const std::vector<uint8_t>& TQLMDatabaseImage::MapPage(int64_t pageNo) const {
    auto found = mapPages_.find(pageNo);
    if (found == mapPages_.end())
        found =
            mapPages_.emplace(pageNo, Read(PagesStart() + pageNo * PageSize(), PageSize())).first;
    return found->second;
}

std::string TQLMDatabaseImage::Signature() const {
    return std::string(reinterpret_cast<const char*>(At(headerOffset_, 4)), 4);
}
uint16_t TQLMDatabaseImage::HeaderSize() const {
    return Get<uint16_t>(At(headerOffset_ + 4, 2));
}
double TQLMDatabaseImage::Version() const {
    return Get<double>(At(headerOffset_ + 6, 8));
}
uint16_t TQLMDatabaseImage::PageSize() const {
    return Get<uint16_t>(At(headerOffset_ + 14, 2));
}
uint16_t TQLMDatabaseImage::ExtentPageCount() const {
    return Get<uint16_t>(At(headerOffset_ + 16, 2));
}
int32_t TQLMDatabaseImage::PageCount() const {
    return Get<int32_t>(At(headerOffset_ + 18, 4));
}
int32_t TQLMDatabaseImage::StateCounter() const {
    return Get<int32_t>(At(headerOffset_ + 22, 4));
}
uint8_t TQLMDatabaseImage::CryptoAlgorithm() const {
    return *At(headerOffset_ + 286, 1);
}
uint8_t TQLMDatabaseImage::CryptoMode() const {
    return *At(headerOffset_ + 287, 1);
}
uint8_t TQLMDatabaseImage::HasPasswordFlag() const {
    return *At(headerOffset_ + 288, 1);
}
uint16_t TQLMDatabaseImage::TrailerLength() const {
    // The two-byte trailer length follows the header, so reading it needs HeaderSize() + 2 to stay
    // within the bytes kept at construction.
    return Get<uint16_t>(At(headerOffset_ + HeaderSize(), 2));
}
int64_t TQLMDatabaseImage::PagesStart() const {
    // E.g. headerOffset_ 0, HeaderSize 290 and trailer length 10 put page 0 at 0 + 290 + 2 + 10 =
    // 302.
    return headerOffset_ + HeaderSize() + 2 + TrailerLength();
}

std::vector<uint8_t> TQLMDatabaseImage::Page(int32_t pageNo,
                                             const std::function<void(uint8_t*, size_t)>& decipher,
                                             int rounds) const {
    std::vector<uint8_t> page = Read(PagesStart() + int64_t{pageNo} * PageSize(), PageSize());
    for (int i = 0; i < rounds; ++i)
        decipher(page.data(), page.size());
    return page;
}

int16_t TQLMDatabaseImage::PageType(const std::vector<uint8_t>& page) {
    return Get<int16_t>(&page.at(8));
}
int32_t TQLMDatabaseImage::PageOwner(const std::vector<uint8_t>& page) {
    return Get<int32_t>(&page.at(22));
}
int32_t TQLMDatabaseImage::NextPage(const std::vector<uint8_t>& page) {
    return Get<int32_t>(&page.at(10));
}

int64_t TQLMDatabaseImage::BitsPerMapPage() const {
    // A map page's first 40 bytes are its header and every other byte holds 8 bits: PageSize 4096
    // gives 8 × 4056 = 32448.
    return 8 * (int64_t{PageSize()} - 40);
}
int64_t TQLMDatabaseImage::PagesPerInterval() const {
    // One bit per extent of ExtentPageCount pages: 32448 bits and 8 pages per extent cover 259584
    // pages.
    return BitsPerMapPage() * ExtentPageCount();
}

bool TQLMDatabaseImage::MapBit(int64_t mapPageNo, int64_t bit) const {
    const uint8_t* data = MapPage(mapPageNo).data() + 40;
    // Bits run from the lowest within each byte: bit 10 is bit 2 of byte 1.
    return (data[bit / 8] >> (bit % 8)) & 1;
}

bool TQLMDatabaseImage::PFSInUse(int64_t pageNo) const {
    int64_t b = BitsPerMapPage();
    // Map pages sit at 0, B, 2B, ...: with B = 32448, page 40000 is bit 7552 of map page 32448.
    return MapBit(pageNo / b * b, pageNo % b);
}
bool TQLMDatabaseImage::GAMExtentUsed(int64_t interval, int64_t extent) const {
    // The interval's second and third pages hold the GAM and SGAM bits.
    return MapBit(interval * PagesPerInterval() + 1, extent);
}
bool TQLMDatabaseImage::SGAMExtentFull(int64_t interval, int64_t extent) const {
    return MapBit(interval * PagesPerInterval() + 2, extent);
}

std::vector<uint8_t> TQLMDatabaseImage::InternalFile(int32_t firstPageNo,
                                                     std::vector<int32_t>* chain) const {
    constexpr size_t kPageHeader = 40;
    constexpr size_t kFileHeader = 12;
    std::vector<uint8_t> bytes;
    int32_t size = -1;
    for (int32_t pageNo = firstPageNo; pageNo != -1;) {
        if (chain) {
            // More entries than the file has pages means the chain revisits a page; the guard
            // works only when chain is given, and entries add to what chain already holds.
            if (chain->size() > static_cast<size_t>(PageCount()))
                throw std::runtime_error("the chain loops");
            chain->push_back(pageNo);
        }
        std::vector<uint8_t> page = Page(pageNo);
        size_t start = kPageHeader;
        if (size < 0) {
            // Only the first page has the 12-byte file header (the marker, then the int32 size);
            // later pages hold data straight after their 40-byte page header.
            if (std::memcmp(&page[kPageHeader], "ACSF", 4) != 0)
                throw std::runtime_error("no internal file at page " + std::to_string(pageNo));
            size = Get<int32_t>(&page[kPageHeader + 4]);
            start += kFileHeader;
        }
        // Takes what is left of the page or of the file, whichever is less: PageSize 4096 and size
        // 10000 give 4044, 4056 and 1900 bytes.
        size_t count = std::min(page.size() - start, static_cast<size_t>(size) - bytes.size());
        bytes.insert(bytes.end(), page.begin() + static_cast<ptrdiff_t>(start),
                     page.begin() + static_cast<ptrdiff_t>(start + count));
        pageNo = bytes.size() < static_cast<size_t>(size) ? NextPage(page) : -1;
    }
    // A chain whose next page is -1 too early leaves bytes short; firstPageNo -1 reads nothing,
    // size stays -1 and counts as 0, so an empty vector returns.
    if (bytes.size() != static_cast<size_t>(std::max(size, 0)))
        throw std::runtime_error("the chain ends before the file");
    return bytes;
}
