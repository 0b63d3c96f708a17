/*
 * Maps a dialect name to a new dialect instance. The names MakeSimDialect tests are the same five
 * that SimDialectNames returns, so a dialect added to one must be added to the other.
 */
#include "tools/gpssim/TSimDialects.h"

#include "tools/gpssim/TAshtechDialect.h"
#include "tools/gpssim/TJavadDialect.h"
#include "tools/gpssim/TNmeaDialect.h"
#include "tools/gpssim/TNovatel3Dialect.h"
#include "tools/gpssim/TNovatel4Dialect.h"

#include <stdexcept>

// Each dialect registers here with its name.
std::unique_ptr<TSimDialect> MakeSimDialect(const std::string& name) {
    if (name == "nmea") {
        // The NMEA dialect is built with the sentence list GGA, RMC, ZDA.
        return std::make_unique<TNmeaDialect>(std::vector<std::string>{"GGA", "RMC", "ZDA"});
    }
    if (name == "novatel4") {
        return std::make_unique<TNovatel4Dialect>();
    }
    if (name == "novatel3") {
        return std::make_unique<TNovatel3Dialect>();
    }
    if (name == "ashtech") {
        return std::make_unique<TAshtechDialect>();
    }
    if (name == "javad") {
        return std::make_unique<TJavadDialect>();
    }
    throw std::invalid_argument("unknown dialect '" + name + "'");
}

std::vector<std::string> SimDialectNames() {
    return {"nmea", "novatel4", "novatel3", "ashtech", "javad"};
}
