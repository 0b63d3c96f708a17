/*
 * Builds a port router from machine configuration. FromConfig creates the fake register file,
 * loads any port script into it, then adds a route for each configured printer port and for the
 * direct-access ranges. Every read or write goes through BackendOf, which picks the most recently
 * added route covering the port and otherwise falls back to the fake. Routes can also be added
 * later with Route.
 */
#include "platform/portio/TPortIOMap.h"

#include "platform/portio/EPortIOError.h"
#include "platform/portio/TIopermPortIO.h"
#include "platform/portio/TPpdevPortIO.h"

namespace {

// Indexed by n - 1 for LPTn, so LPT1 is 0x378 and LPT3 is 0x3BC.
constexpr std::uint16_t kPrinterBases[] = {0x378, 0x278, 0x3BC};

std::shared_ptr<TPortIO> PrinterPort(const std::string& key, const std::string& value,
                                     std::uint16_t base) {
    if (value == "ioperm") {
        return std::make_shared<TIopermPortIO>(std::vector<TIopermPortIO::TRange>{{base, 3}});
    }
    // Any value starting with '/' is taken as a ppdev path. The device is opened right here, so a
    // missing or busy device throws out of FromConfig.
    if (!value.empty() && value.front() == '/') {
        return std::make_shared<TPpdevPortIO>(value, base);
    }
    throw EPortIOError(key + "=" + value +
                       " is not understood: expected a parallel-port device path or \"ioperm\"");
}

} // namespace

TPortIOMap::TPortIOMap(std::shared_ptr<TFakePortIO> fake) : fake_(std::move(fake)) {}

std::unique_ptr<TPortIOMap> TPortIOMap::FromConfig(const TMachineConfig& config,
                                                   const TClock* clock) {
    auto value = [&config](const std::string& key) { return config.Value(key); };
    auto map = std::make_unique<TPortIOMap>(clock != nullptr ? std::make_shared<TFakePortIO>(*clock)
                                                             : std::make_shared<TFakePortIO>());
    if (std::optional<std::string> script = value("IOSCRIPT")) {
        map->Fake().Load(TPortScript::Load(*script));
    }
    for (int n = 1; n <= 3; ++n) {
        std::string key = "LPT" + std::to_string(n);
        if (std::optional<std::string> device = value(key)) {
            std::uint16_t base = kPrinterBases[n - 1];
            map->Route(base, 3, PrinterPort(key, *device, base));
        }
    }
    if (std::optional<std::string> direct = value("IOPORTS")) {
        if (*direct != "ioperm") {
            throw EPortIOError("IOPORTS=" + *direct + " is not understood: expected \"ioperm\"");
        }
        // One backend serves both ranges, so the two Route calls below share it.
        auto backend = std::make_shared<TIopermPortIO>(
            std::vector<TIopermPortIO::TRange>{{0x78, 3}, {0x98, 3}});
        map->Route(0x78, 3, backend);
        map->Route(0x98, 3, backend);
    }
    return map;
}

void TPortIOMap::Route(std::uint16_t first, std::uint16_t count, std::shared_ptr<TPortIO> backend) {
    routes_.push_back({first, count, std::move(backend)});
}

std::uint8_t TPortIOMap::ReadByte(std::uint16_t port) {
    return BackendOf(port).ReadByte(port);
}

void TPortIOMap::WriteByte(std::uint16_t port, std::uint8_t value) {
    BackendOf(port).WriteByte(port, value);
}

TPortIO& TPortIOMap::BackendOf(std::uint16_t port) {
    for (auto it = routes_.rbegin(); it != routes_.rend(); ++it) {
        // The sum is done in int, so a route that ends at 0xFFFF does not wrap around.
        if (port >= it->First && port < it->First + it->Count) {
            return *it->Backend;
        }
    }
    return *fake_;
}
