#pragma once

#include <cstdint>
#include <string>

// The receiver's end of a serial line: a pseudo-terminal master whose slave
// path the link under test opens as its port. Line settings (the baud rate the
// link set) are read back from the slave side. Nothing here waits: what the
// line cannot take at once is dropped and counted, as a real UART would
// overrun.
class TPtyMaster {
public:
    TPtyMaster();
    ~TPtyMaster();
    TPtyMaster(const TPtyMaster&) = delete;
    TPtyMaster& operator=(const TPtyMaster&) = delete;

    const std::string& SlavePath() const { return Slave; }
    int Fd() const { return Master; }

    // The baud rate the slave is set to; 0 when it cannot be read.
    uint32_t LinkBaud() const;
    // Bytes written; the rest is dropped.
    std::size_t Write(const std::string& bytes);
    // What the link wrote since the last call (nothing when the slave is closed).
    std::string Read();
    uint64_t DroppedBytes() const { return Dropped; }

private:
    int Master = -1;
    std::string Slave;
    uint64_t Dropped = 0;
};
