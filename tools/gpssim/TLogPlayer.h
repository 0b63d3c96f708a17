#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Plays a recorded receiver log byte for byte. The leading header lines that
// start with '#' are skipped. A header line "# Delay-Cookie: <c> <seconds>"
// marks write boundaries in the data with the character <c>: the cookies are
// removed and Next never hands out bytes across one.
class TLogPlayer {
public:
    // Raises std::runtime_error when the file cannot be read.
    explicit TLogPlayer(const std::string& fileName);
    // From bytes in memory (header rules as for a file).
    static TLogPlayer FromText(const std::string& bytes);

    // Up to `maxBytes` of the next bytes; empty at the end.
    std::string Next(std::size_t maxBytes);
    bool AtEnd() const { return Chunk >= Chunks.size(); }
    void Rewind() { Chunk = Offset = 0; }
    std::size_t Size() const;

private:
    TLogPlayer() = default;
    void Load(const std::string& bytes);

    std::vector<std::string> Chunks;
    std::size_t Chunk = 0;
    std::size_t Offset = 0;
};
