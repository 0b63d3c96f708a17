#pragma once

#include "platform/paradox/TPxFile.h"

#include <cstdint>
#include <string>

// The .MB file holding memo and blob values that do not fit their record.
//
// Values of up to 2048 bytes share sub-allocated 4 KiB blocks (64 slots of
// 16-byte chunks); longer ones get a block run of their own. Allocation only
// appends: a changed value is written anew and the old one freed afterwards,
// so a failure never touches what a record still refers to. Encrypted files
// are processed in whole 4 KiB blocks.
class TPxBlobFile {
public:
    static constexpr int kDescriptorSize = 10;

    // Opens an existing file (read-only when writable is false).
    TPxBlobFile(const std::string& path, bool writable, uint32_t key);
    // Creates a fresh file with its header block.
    static void Create(const std::string& path, uint32_t key);

    // A value written: the descriptor's pointer word and modification number.
    struct Ref {
        uint32_t Pointer = 0;
        uint16_t Mod = 0;
    };
    Ref Write(const std::string& data);
    // Reads the value a descriptor points at; raises EDBEngineError when the
    // pointer, the length or the block it names is not right.
    std::string Read(uint32_t pointer, uint32_t length) const;
    // Releases a value; a pointer that names nothing valid is left alone.
    void Free(uint32_t pointer);
    void Sync() { file_.Sync(); }
    const std::string& Path() const noexcept { return file_.Path(); }

private:
    std::string ReadBlocks(uint64_t offset, size_t count) const;
    void WriteBlocks(uint64_t offset, std::string data);
    uint16_t NextMod();
    Ref WriteLarge(const std::string& data, uint16_t mod);
    Ref WriteSmall(const std::string& data, uint16_t mod);

    TPxFile file_;
    uint32_t key_;
    uint64_t current3_ = 0; // offset of the sub-allocated block being filled, 0 = none
};
