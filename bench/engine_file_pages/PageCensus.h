// The pages of one database file sorted by what they hold, with the bytes
// each kind actually uses. It reads the file as bytes (unencrypted files
// only) and trusts nothing it cannot check cheaply: a page is free when its
// bit in the free-space map is clear, an index page when it carries no page
// signature, a table page by its page type.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace bench {

class PageCensus {
public:
    // Reads the whole file; throws std::runtime_error when it is no
    // database file of ours or is encrypted.
    explicit PageCensus(const std::filesystem::path& file);

    // One line per kind: pages, megabytes, average fill, and a note
    // (records or entries per page where the kind has them).
    void Print(std::FILE* out) const;

private:
    struct Kind {
        int64_t pages = 0;
        int64_t usedBytes = 0; // bytes of the page that hold data or layout
        int64_t units = 0;     // records, items or entries on those pages
    };

    const uint8_t* Page(int64_t pageNo) const;
    bool InUse(int64_t pageNo) const;
    void Count(int64_t pageNo);
    void CountIndexPage(const uint8_t* page);
    void CountItemPage(const uint8_t* page);
    void CountMapPage(const uint8_t* page);

    std::vector<uint8_t> bytes_;
    int64_t pagesStart_ = 0;
    int32_t pageSize_ = 0;
    int64_t pageCount_ = 0;
    std::map<std::string, Kind> kinds_;
    int64_t recordPagesInMaps_ = 0; // record pages as the table maps count them
    int64_t recordsInMaps_ = 0;
    int64_t fullestRecordPage_ = 0;
};

} // namespace bench
