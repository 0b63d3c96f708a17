#pragma once

#include "Static/TWinIo.h"
#include "core/TGPSClock.h"
#include "core/TSkyrowGlobals.h"
#include "devices/TCustomComm.h"
#include "platform/app/TApplication.h"
#include "platform/os/TSandboxMachine.h"
#include "platform/os/TVirtualClock.h"
#include "platform/portio/TFakePortIO.h"
#include "platform/serial/TSerialDevice.h"

#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// A test machine for the device layer: a sandbox with drives C: and D: and the
// data root C:\Kestrix, a virtual clock with the program's GPS clock on it,
// fresh program-wide state, scripted I/O ports and the debug lines collected.
class DevicesTest : public ::testing::Test {
protected:
    DevicesTest() {
        previousApp = Application;
        Application = &app;
        previousClock = TClock::SetCurrent(&clock);
        sandbox.MakeFolder("C/Kestrix");
        globals->DataRoot = "C:\\Kestrix";
        globals->DebugHook = [this](const std::string& text) { debug.push_back(text); };
        ports = std::make_shared<TFakePortIO>(clock);
        TWinIo::Instance().LoadWith(ports);
        TWinIo::Instance().Initialize();
        gpsClock = std::make_unique<TGPSClock>(clock);
        globals->GPSClock = gpsClock.get();
    }

    ~DevicesTest() override {
        globals->GPSClock = nullptr;
        gpsClock.reset();
        TWinIo::Instance().Unload();
        Application = previousApp;
        TClock::SetCurrent(previousClock);
    }

    bool DebugSaid(const std::string& part) const {
        for (const std::string& line : debug) {
            if (line.find(part) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    // Waits (for real, up to 2 s) until the port has bytes to read: a
    // pseudo-terminal hands written bytes over a moment later.
    static bool WaitReadable(TCustomComm& comm) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < deadline) {
            TSerialDevice* device = comm.Device();
            if (device != nullptr && device->BytesWaiting() > 0) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    TSandboxMachine sandbox{"CD"};
    TVirtualClock clock{1000, EncodeDateTime(2024, 5, 17, 10, 0, 0, 0)};
    TApplication app;
    TGlobalsScope globals;
    std::shared_ptr<TFakePortIO> ports;
    std::unique_ptr<TGPSClock> gpsClock;
    std::vector<std::string> debug;

private:
    TApplication* previousApp = nullptr;
    TClock* previousClock = nullptr;
};
