// A query's answer in a few numbers that two answers share when they hold
// the same rows: the row count, a sum of a hash of each row's texts (in any
// order) and, for an ordered answer, a sum of a hash of each row's position
// with the text of the column it is ordered by. Either side's answer and the
// one worked out from the rows loaded compare so without keeping the rows.
#pragma once

#include "RowTexts.h"

#include <cstdint>
#include <stdexcept>
#include <string>

namespace bench {

class AnswerDigest {
public:
    // `orderColumn` is the column an ordered answer is ordered by (rows of
    // equal values may come in any order); -1 for an answer in no order.
    explicit AnswerDigest(int orderColumn = -1) : orderColumn_(orderColumn) {}

    void Add(const RowTexts& row) {
        uint64_t hash = kOffset;
        for (const std::string& text : row)
            hash = Mix(Mix(hash, text), "\x1f");
        rowSum_ += hash;
        if (orderColumn_ >= 0)
            orderSum_ += Mix(Mix(kOffset, std::to_string(rows_) + "\x1f"),
                             row.at(static_cast<size_t>(orderColumn_)));
        ++rows_;
    }

    int64_t Rows() const noexcept { return rows_; }
    bool operator==(const AnswerDigest& other) const = default;

private:
    static constexpr uint64_t kOffset = 14695981039346656037ull;

    // FNV-1a over the text's bytes, on from `hash`.
    static uint64_t Mix(uint64_t hash, const std::string& text) {
        for (const char c : text)
            hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        return hash;
    }

    int orderColumn_;
    int64_t rows_ = 0;
    uint64_t rowSum_ = 0;
    uint64_t orderSum_ = 0;
};

// A side whose answer differs from the one wanted did other work: no figure.
inline void ExpectAnswer(const AnswerDigest& got, const AnswerDigest& wanted,
                         const std::string& what) {
    if (got.Rows() != wanted.Rows())
        throw std::runtime_error(what + ": " + std::to_string(got.Rows()) + " rows, expected " +
                                 std::to_string(wanted.Rows()));
    if (!(got == wanted))
        throw std::runtime_error(what + ": the rows differ from the answer expected");
}

} // namespace bench
