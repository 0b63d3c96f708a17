#include "tools/gpssim/TSimDialects.h"

#include "tools/gpssim/TNmeaDialect.h"

#include <stdexcept>

// Each dialect registers here with its name.
std::unique_ptr<TSimDialect> MakeSimDialect(const std::string& name) {
    if (name == "nmea") {
        return std::make_unique<TNmeaDialect>(std::vector<std::string>{"GGA", "RMC", "ZDA"});
    }
    throw std::invalid_argument("unknown dialect '" + name + "'");
}

std::vector<std::string> SimDialectNames() {
    return {"nmea"};
}
