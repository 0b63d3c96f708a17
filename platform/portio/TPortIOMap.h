#pragma once

#include "platform/os/TMachineConfig.h"
#include "platform/portio/TFakePortIO.h"
#include "platform/portio/TPortIO.h"

#include <memory>
#include <vector>

// Routes each port address to the backend that serves it; ports no backend
// claims go to the fake register file, so unconfigured hardware reads as idle
// and writes are only recorded.
//
// FromConfig reads these machine configuration keys:
//   LPT1, LPT2, LPT3  "/dev/parportN" (ppdev) or "ioperm" for the printer-port
//                     registers at 0x378, 0x278, 0x3BC (data, status, control)
//   IOPORTS           "ioperm": the key and PPS ports 0x78-0x7A and the ports
//                     0x98-0x9A by direct access as well
//   IOSCRIPT          a TPortScript file loaded into the fake at start
class TPortIOMap : public TPortIO {
public:
    explicit TPortIOMap(std::shared_ptr<TFakePortIO> fake);

    // Builds the map the configuration asks for. Throws EPortIOError when a
    // configured device cannot be opened or a value is not understood.
    // The fake runs on `clock`, which must outlive the map; without one it runs
    // on whatever clock is current.
    static std::unique_ptr<TPortIOMap> FromConfig(const TMachineConfig& config,
                                                  const TClock* clock = nullptr);

    // Sends ports first..first+count-1 to `backend` (later routes win).
    void Route(std::uint16_t first, std::uint16_t count, std::shared_ptr<TPortIO> backend);

    std::uint8_t ReadByte(std::uint16_t port) override;
    void WriteByte(std::uint16_t port, std::uint8_t value) override;

    TFakePortIO& Fake() { return *fake_; }

private:
    struct TRoute {
        std::uint16_t First;
        std::uint16_t Count;
        std::shared_ptr<TPortIO> Backend;
    };
    TPortIO& BackendOf(std::uint16_t port);

    std::shared_ptr<TFakePortIO> fake_;
    std::vector<TRoute> routes_;
};
