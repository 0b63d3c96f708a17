#pragma once

#include "Static/TWinIo.h"
#include "cockpit/TFormFlight_Bag.h"
#include "core/TDMBag.h"
#include "core/TDataModuleAg.h"
#include "core/TDataModuleReccy.h"
#include "core/TSkyrowGlobals.h"
#include "platform/app/TApplication.h"
#include "platform/portio/TFakePortIO.h"
#include "tests/cockpit/CockpitCard.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// The navigation form as the program runs it: a fresh card, the main loop,
// the port register file faked, and COM1 mapped to a pseudo-terminal where
// gpssim plays the receiver.
class TCockpitRunTest : public ::testing::Test {
protected:
    TCockpitRunTest() {
        previousApp = Application;
        Application = &app;
        TWinIo::Instance().LoadWith(std::make_shared<TFakePortIO>());
        TCockpitCard::Make(sandbox);
        TMachineConfig config = sandbox.Config();
        config.Set("COM1", sandbox.Native("gps"));
        TMachineConfig::SetCurrent(config);
    }

    ~TCockpitRunTest() override {
        form.reset();
        TWinIo::Instance().Unload();
        Application = previousApp;
    }

    // Runs gpssim as a NovAtel OEM4 receiver at 9,600 baud on the COM1 link,
    // 5 fixes a second from 49.2,-122.7 at 60 m/s, with `more` arguments;
    // waits up to 5 s for its end of the link to appear.
    void StartReceiver(const std::vector<std::string>& more = {}) {
        std::vector<std::string> arguments{
            "--dialect", "novatel4", "--baud",  "9600",        "--link",  sandbox.Native("gps"),
            "--hz",      "5",        "--start", "49.2,-122.7", "--speed", "60"};
        arguments.insert(arguments.end(), more.begin(), more.end());
        receiver = std::make_unique<TChildProgram>(GPSSIM_PROGRAM, arguments);
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!std::filesystem::exists(sandbox.Native("gps")) &&
               std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    void MakeForm() {
        form = std::make_unique<TFormFlight_Bag>(nullptr);
        form->ProgramFile = "D:\\prog\\skyrow32.exe";
        form->DataModuleAg = &jobData;
        form->DataModuleReccy = &reccyData;
        form->DMBag = &bagData;
    }

    // A file of the card's D:\Kestrix folder; empty when it cannot be read.
    std::string Card(const std::string& file) const {
        try {
            return sandbox.ReadFile("D/Kestrix/" + file);
        } catch (...) {
            return {};
        }
    }

    TSandboxMachine sandbox{"CD"};
    TApplication app;
    TGlobalsScope globals;
    TDataModuleAg jobData{nullptr};
    TDataModuleReccy reccyData{nullptr};
    TDMBag bagData{nullptr};
    std::unique_ptr<TChildProgram> receiver;
    std::unique_ptr<TFormFlight_Bag> form;

private:
    TApplication* previousApp = nullptr;
};
