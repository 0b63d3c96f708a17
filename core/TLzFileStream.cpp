/*
 * Adapts the file stream to the compressor's stream contract. Any Exception raised by a read or
 * write becomes the failure count -1.
 */
#include "core/TLzFileStream.h"

#include "platform/rtl/Exception.h"

int64_t TLzFileStream::Read(void* buffer, int64_t count) {
    try {
        return file_.Read(buffer, count);
    } catch (const Exception&) {
        return -1;
    }
}

int64_t TLzFileStream::Write(const void* buffer, int64_t count) {
    try {
        return file_.Write(buffer, count);
    } catch (const Exception&) {
        return -1;
    }
}
