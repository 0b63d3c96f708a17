#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// Statistical compressor for whole buffers: prediction by partial matching (variant G
// of PPMd: order-N context model with information inheritance, binary-context and
// secondary escape estimation, a sub-allocator for the model and a carry-less range
// coder).
//
// Coded form: a uint32 LE header 0x6000 + ((memory MB - 1) << 4) + (order - 1), then
// the range coder's output, ending with an escape out of the root context. The
// uncompressed length is not stored; the caller keeps it.
//
// Every object keeps its own model and coder state (and its own model memory, held only
// while a buffer is coded), so any number of threads may code at once with their own
// objects.
class TPPMCoder {
public:
    TPPMCoder();
    ~TPPMCoder();
    TPPMCoder(const TPPMCoder&) = delete;
    TPPMCoder& operator=(const TPPMCoder&) = delete;

    // Returns the coded length (header included), or 0 when the model memory cannot be
    // had or the output would not fit outputCapacity bytes.
    std::size_t Encode(const std::uint8_t* input, std::size_t inputSize, std::uint8_t* output,
                       std::size_t outputCapacity, int memoryMB, int maxOrder);
    // Returns the decoded length, or 0 when the header is not variant G, the memory
    // cannot be had, or the data are damaged (including data that would decode to more
    // than outputCapacity bytes).
    std::size_t Decode(const std::uint8_t* input, std::size_t inputSize, std::uint8_t* output,
                       std::size_t outputCapacity);
    // The same into a vector that grows with the decoded bytes, up to maxSize.
    std::size_t Decode(const std::uint8_t* input, std::size_t inputSize,
                       std::vector<std::uint8_t>& output, std::size_t maxSize);

    struct TModel;

private:
    std::unique_ptr<TModel> model_;
};

// Model order and memory of a compression mode (1 to 9); false for other modes.
bool PPMModeParameters(int mode, int& maxOrder, int& memoryMB);

// One-call forms of TPPMCoder.
std::size_t PPMEncode(const std::uint8_t* input, std::size_t inputSize, std::uint8_t* output,
                      std::size_t outputCapacity, int memoryMB, int maxOrder);
std::size_t PPMDecode(const std::uint8_t* input, std::size_t inputSize, std::uint8_t* output,
                      std::size_t outputCapacity);
