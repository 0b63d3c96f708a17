// Feeds the fuzzer's bytes, as they would arrive from the port, to every
// receiver and instrument link: each decoder takes what fits its messages
// and drops the rest; none crashes, overruns or hangs on any input.
#include "core/TGPSClock.h"
#include "core/TSkyrowGlobals.h"
#include "devices/TAshtecCom.h"
#include "devices/TFlowCom.h"
#include "devices/TJavadCom.h"
#include "devices/TNovatel4Com.h"
#include "devices/TNovatelCom.h"
#include "devices/TRecIdentCom.h"
#include "devices/TScanLaserCom.h"
#include "devices/TSimCom.h"
#include "platform/app/TApplication.h"
#include "platform/os/TSandboxMachine.h"
#include "platform/os/TVirtualClock.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/TDateTime.h"
#include "tests/fuzz/TFuzzTarget.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// What the links expect of the program around them: a machine with its data
// root, the application, a clock and the GPS clock.
struct TLinkWorld {
    TLinkWorld() {
        Application = &app;
        TClock::SetCurrent(&clock);
        sandbox.MakeFolder("C/Kestrix");
        globals->DataRoot = "C:\\Kestrix";
        globals->GPSClock = &gpsClock;
    }

    TSandboxMachine sandbox{"CD"};
    TVirtualClock clock{1000, EncodeDateTime(2024, 5, 17, 10, 0, 0, 0)};
    TApplication app;
    TGlobalsScope globals;
    TGPSClock gpsClock{clock};
};

template <class TLink>
void Feed(const std::string& input) {
    TLink link(nullptr);
    link.CreateDecoders();
    std::string pending = input;
    link.ExternalInput = &pending;
    for (int i = 0; i < 4 && !pending.empty(); ++i)
        link.Poll();
    // Every line straight to the decoders as well, as the links hand them on.
    size_t start = 0;
    while (start < input.size()) {
        size_t end = input.find('\n', start);
        if (end == std::string::npos)
            end = input.size();
        std::string line = input.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        line.push_back('\0');
        link.DispatchLine(line.data());
        start = end + 1;
    }
}

int Run(const uint8_t* data, size_t size) {
    static TLinkWorld world;
    const std::string input(reinterpret_cast<const char*>(data), size);
    try {
        Feed<TSimCom>(input);
        Feed<TAshtecCom>(input);
        Feed<TJavadCom>(input);
        Feed<TNovatelCom>(input);
        Feed<TNovatel4Com>(input);
        Feed<TRecIdentCom>(input);
        Feed<TFlowCom>(input);
        Feed<TScanLaserCom>(input);
    } catch (const Exception&) {
    }
    return 0;
}

// An NMEA sentence with its checksum.
std::string Nmea(const std::string& body) {
    unsigned sum = 0;
    for (char c : body)
        sum ^= static_cast<unsigned char>(c);
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
    return "$" + body + tail;
}

std::vector<std::string> Seeds() {
    return {
        Nmea("GPGGA,143444.28,5107.0014,N,11402.3278,W,2,08,1.0,1048.2,M,-16.3,M,2.0,0100") +
            Nmea("GPRMC,143444.28,A,5107.0014,N,11402.3278,W,61.2,270.5,170524,,") +
            Nmea("GPZDA,143444.28,17,05,2024,00,00") +
            Nmea("GPGSA,A,3,8,10,4,2,27,,,,,,,,4.2,2.4,3.5"),
        Nmea("PASHR,POS,0,08,143444.28,5107.0014,N,11402.3278,W,+01048.23,,270.5,061.2,"
             "-001.5,02.1,01.6,01.5,00.9,HM12") +
            Nmea("PASHR,RID,UZ,30,ZC00,,UC00"),
        "$POSA,266,345600.50,51.11637500,-114.03826400,1048.230,-16.27,61,1.0,2.0,2.750,0\r\n"
        "$VLHA,266,345600.60,0.250,4.000,61.250,270.500,-1.500,0,3\r\n"
        "$DOPA,266,345600.00,2.1,1.6,1.5,1.0,0.9,7,2,5,8,11,14,17,20\r\n",
        "#BESTPOSA,COM1,0,55.0,FINESTEERING,2314,345600.000,00000000,0000,1;SOL_COMPUTED,"
        "SINGLE,51.11637500,-114.03826400,1048.2300,-16.2700,WGS84,1.0,2.0,2.75,\"\",0.0,"
        "0.0,8,8,0,0,0,0,0,0*00000000\r\n",
        "RD 000\r\n%RD 000\r\nPJ,1,2,3\r\n",
    };
}

} // namespace

SKYROW_FUZZ_TARGET("receivers", Run, Seeds)
