#pragma once

#include "Static/TWinIo.h"
#include "core/TSkyrowGlobals.h"
#include "platform/app/TApplication.h"
#include "platform/os/TSandboxMachine.h"
#include "platform/os/TVirtualClock.h"
#include "platform/portio/TFakePortIO.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

// A test machine for the cockpit's core: a sandbox with drives C: and D: and the
// data root C:\Kestrix, a virtual clock, an application object of the test's own,
// fresh program-wide state and scripted I/O ports behind the port-I/O driver.
class CoreTest : public ::testing::Test {
protected:
    CoreTest() {
        previousApp = Application;
        Application = &app;
        previousClock = TClock::SetCurrent(&clock);
        sandbox.MakeFolder("C/Kestrix");
        globals->DataRoot = "C:\\Kestrix";
        ports = std::make_shared<TFakePortIO>(clock);
        TWinIo::Instance().LoadWith(ports);
        TWinIo::Instance().Initialize();
    }

    ~CoreTest() override {
        TWinIo::Instance().Unload();
        Application = previousApp;
        TClock::SetCurrent(previousClock);
    }

    // The error log's lines, without their CR LF.
    std::vector<std::string> ErrorLogLines() const {
        std::vector<std::string> lines;
        std::string text;
        try {
            text = sandbox.ReadFile("C/Kestrix/error.txt");
        } catch (...) {
            return lines;
        }
        size_t start = 0;
        for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
            lines.push_back(text.substr(start, end - start));
        return lines;
    }

    TSandboxMachine sandbox{"CD"};
    TVirtualClock clock{1000, EncodeDateTime(2024, 5, 17, 10, 0, 0, 0)};
    TApplication app;
    TGlobalsScope globals;
    std::shared_ptr<TFakePortIO> ports;

private:
    TApplication* previousApp = nullptr;
    TClock* previousClock = nullptr;
};
