/*
 * Loads a recorded log into memory, skips its leading '#' header lines, and splits the rest into
 * chunks at the delay-cookie character if the header names one. Next hands out bytes chunk by
 * chunk and never joins two chunks in one call. Chunk and Offset form the read cursor, and Load
 * resets it through Rewind.
 */
#include "tools/gpssim/TLogPlayer.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

TLogPlayer::TLogPlayer(const std::string& fileName) {
    std::ifstream in(fileName, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + fileName);
    }
    Load(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
}

TLogPlayer TLogPlayer::FromText(const std::string& bytes) {
    TLogPlayer player;
    player.Load(bytes);
    return player;
}

void TLogPlayer::Load(const std::string& bytes) {
    std::size_t at = 0;
    char cookie = 0;
    // Only lines at the very start count as header; a '#' later in the data is payload.
    while (at < bytes.size() && bytes[at] == '#') {
        std::size_t end = bytes.find('\n', at);
        end = end == std::string::npos ? bytes.size() : end + 1;
        const std::string line = bytes.substr(at, end - at);
        const std::string key = "Delay-Cookie:";
        const std::size_t k = line.find(key);
        if (k != std::string::npos) {
            std::istringstream words(line.substr(k + key.size()));
            std::string c;
            // A cookie word longer than one character is ignored, so the data stays unsplit.
            if (words >> c && c.size() == 1) {
                cookie = c[0];
            }
        }
        at = end;
    }
    Chunks.clear();
    if (cookie == 0) {
        Chunks.push_back(bytes.substr(at));
    } else {
        std::size_t start = at;
        // i runs up to bytes.size() so the last chunk is flushed; adjacent cookies make no empty
        // chunks, so "ab~~c" with cookie '~' yields "ab" and "c".
        for (std::size_t i = at; i <= bytes.size(); ++i) {
            if (i == bytes.size() || bytes[i] == cookie) {
                if (i > start) {
                    Chunks.push_back(bytes.substr(start, i - start));
                }
                start = i + 1;
            }
        }
    }
    Rewind();
}

std::string TLogPlayer::Next(std::size_t maxBytes) {
    // Skips finished or empty chunks; an uncookied log's single chunk can be empty.
    while (Chunk < Chunks.size() && Offset >= Chunks[Chunk].size()) {
        ++Chunk;
        Offset = 0;
    }
    if (Chunk >= Chunks.size() || maxBytes == 0) {
        return {};
    }
    std::string piece = Chunks[Chunk].substr(Offset, maxBytes);
    Offset += piece.size();
    // Advancing right away lets AtEnd report true as soon as the last byte has been handed out.
    if (Offset >= Chunks[Chunk].size()) {
        ++Chunk;
        Offset = 0;
    }
    return piece;
}

std::size_t TLogPlayer::Size() const {
    std::size_t total = 0;
    for (const std::string& c : Chunks) {
        total += c.size();
    }
    return total;
}
