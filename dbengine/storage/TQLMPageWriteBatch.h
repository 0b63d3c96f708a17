#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class TQLMDatabaseFile;

// The page images of a commit, gathered and then written in page order, the
// pages that lie one after another in the file in one write each: a commit
// of many pages makes a few system calls instead of one a page. A page
// gathered twice is written as gathered last. The rollback journal makes the
// order of a commit's writes of no account.
class TQLMPageWriteBatch {
public:
    static constexpr size_t kDefaultLimitBytes = size_t{256} << 10;

    // Room for `limitBytes` of pages is taken with the first page (and as
    // much again to join a run of pages for one write).
    explicit TQLMPageWriteBatch(int32_t pageSize, size_t limitBytes = kDefaultLimitBytes);

    // A copy of the page's image (pageSize bytes).
    void Add(int32_t pageNo, const uint8_t* image);
    // Holds as many bytes as it should before it is written.
    bool Full() const noexcept { return bytes_.size() >= limitBytes_; }
    bool Empty() const noexcept { return pages_.empty(); }
    // Writes the pages (page n at pagesStart + n x pageSize) and empties the
    // batch, also when a write fails (raising EQLMException with
    // `nativeError`).
    void WriteTo(TQLMDatabaseFile& file, int64_t pagesStart, int32_t nativeError);
    void Clear() noexcept;

private:
    struct TPage {
        int32_t PageNo;
        size_t Offset;
    };

    void WriteRun(TQLMDatabaseFile& file, int64_t pagesStart, int32_t nativeError,
                  const std::vector<const TPage*>& run);

    size_t pageSize_;
    size_t limitBytes_;
    std::vector<TPage> pages_;
    std::vector<uint8_t> bytes_;
    std::vector<uint8_t> run_;
};
