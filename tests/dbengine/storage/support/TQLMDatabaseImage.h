#pragma once

#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

// A database file read straight from disk (as it is when the object is
// made; pages are read on first use), with readers of the header, the page
// headers and the free-space maps, written from the file layout alone so that
// tests check what the engine stored rather than what it believes it stored.
class TQLMDatabaseImage {
public:
    // `path` is a native path; the header lies at `headerOffset`.
    explicit TQLMDatabaseImage(const std::string& path, int64_t headerOffset = 0);

    int64_t FileSize() const { return fileSize_; }
    std::string Signature() const;
    uint16_t HeaderSize() const;
    double Version() const;
    uint16_t PageSize() const;
    uint16_t ExtentPageCount() const;
    int32_t PageCount() const;
    int32_t StateCounter() const;
    uint8_t CryptoAlgorithm() const;
    uint8_t CryptoMode() const;
    uint8_t HasPasswordFlag() const;
    uint16_t TrailerLength() const;
    int64_t PagesStart() const;

    // A page's bytes; `decipher` (for encrypted files) is applied to the
    // whole page first, `rounds` times.
    std::vector<uint8_t> Page(int32_t pageNo,
                              const std::function<void(uint8_t*, size_t)>& decipher = {},
                              int rounds = 0) const;
    static int16_t PageType(const std::vector<uint8_t>& page);
    static int32_t PageOwner(const std::vector<uint8_t>& page);
    static int32_t NextPage(const std::vector<uint8_t>& page);

    // An internal file's bytes as the page chain from `firstPageNo` holds
    // them (files of unencrypted databases); `chain` receives the page
    // numbers. A chain that is not an internal file raises std::runtime_error.
    std::vector<uint8_t> InternalFile(int32_t firstPageNo,
                                      std::vector<int32_t>* chain = nullptr) const;

    // Map geometry of the file: B bits per map page, I pages per interval.
    int64_t BitsPerMapPage() const;
    int64_t PagesPerInterval() const;
    // The maps' answers (map pages read without deciphering).
    bool PFSInUse(int64_t pageNo) const;
    bool GAMExtentUsed(int64_t interval, int64_t extent) const;
    bool SGAMExtentFull(int64_t interval, int64_t extent) const;

private:
    bool MapBit(int64_t mapPageNo, int64_t bit) const;
    std::vector<uint8_t> Read(int64_t offset, int64_t size) const;
    const uint8_t* At(int64_t offset, int64_t size) const; // inside the header
    const std::vector<uint8_t>& MapPage(int64_t pageNo) const;

    mutable std::ifstream in_;
    int64_t fileSize_ = 0;
    int64_t headerOffset_;
    std::vector<uint8_t> header_; // header and trailer word, as far as the file holds them
    mutable std::map<int64_t, std::vector<uint8_t>> mapPages_;
};
