#pragma once

#include "platform/os/FileSystem.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// One entry found by FindFirst/FindNext.
struct TSearchRec {
    std::string Name;     // the name as Windows-1252 text
    int64_t Size = 0;     // bytes (0 for folders)
    int Attr = 0;         // fa... attributes
    TDateTime Time = 0.0; // last write time, local
    int ExcludeAttr = 0;  // attributes that keep an entry out of the search
    std::shared_ptr<class TFileSearch> Search;
};

// Windows wildcard rules, without regard to case: '*' any run of characters,
// '?' one character (or none at the end of the name), "*.*" everything, a final
// ".*" also names without an extension, a mask ending in '.' names without one.
bool MatchesMask(std::string_view name, std::string_view mask);

// FindFirst("d:\Kestrix\RAW*", faDirectory, rec): 0 and the first entry, or the
// errno value (ENOENT when nothing matches or the folder is missing). Plain
// files always match; hidden entries and folders only when their attribute is
// in `attr`. Folders other than a drive's root also hold "." and "..". Entries
// come in the order of their upper-cased names. Names that Windows-1252 cannot
// spell are left out.
int FindFirst(std::string_view pathMask, int attr, TSearchRec& rec);
// 0 and the next entry, or ENOENT at the end.
int FindNext(TSearchRec& rec);
void FindClose(TSearchRec& rec);

// The listing behind a search: taken once by FindFirst, walked by FindNext.
class TFileSearch {
public:
    TFileSearch(std::vector<TSearchRec> entries) : entries_(std::move(entries)) {}
    bool Next(TSearchRec& rec);

    // All entries of a search in one call, for callers that do not need the
    // FindFirst/FindNext pair.
    static std::vector<TSearchRec> List(std::string_view pathMask, int attr);

private:
    std::vector<TSearchRec> entries_;
    size_t next_ = 0;
};
