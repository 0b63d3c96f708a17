// Programs and system files from a USB stick are used only with a good
// signature once the machine configuration names the maker's public key.
#include "sync/TFormMain.h"
#include "sync/TOriginCheck.h"
#include "tests/sync/ExchangeFixture.h"
#include "tests/sync/StickSigner.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

class OriginCheckTest : public ExchangeFixture {
protected:
    // Step lines are collected for prefix checks. signer_ provides the key that Configure installs
    // and the signatures that Sign writes.
    OriginCheckTest() {
        form_ = std::make_unique<TFormMain>(nullptr);
        form_->OnStepLog = [this](const std::string& line) { log_.push_back(line); };
    }
    // True when any logged line starts with start; refusal and warning lines go on to name details
    // after their prefix.
    bool LoggedStarting(const std::string& start) const {
        for (const std::string& line : log_) {
            if (line.rfind(start, 0) == 0) {
                return true;
            }
        }
        return false;
    }
    // Puts an unsigned launcher update and an unsigned xcopy on the stick.
    void MakeUpdate() {
        synctest::MakeScript(machine_, "F/PelicoreUpdate/Pelicore.exe", "exit 0");
        machine_.MakeFile("F/PelicoreUpdate/xcopy.exe", "stick xcopy");
    }

    TStickSigner signer_;
    std::unique_ptr<TFormMain> form_;
    Strings log_;
};

} // namespace

TEST_F(OriginCheckTest, OnlyAGoodSignatureOfTheConfiguredKeyPasses) {
    machine_.MakeFile("F/file.exe", "program");
    // A second signer. Its signature is expected not to match signer_'s key.
    const TStickSigner other;
    struct TCase {
        const char* what;
        std::function<void()> prepare;
        std::string key;
        std::string refusal; // the start of the refusal, empty when it passes
    };
    const std::string key = signer_.PublicKeyHex();
    const TCase cases[] = {
        {"a good signature", [&] { signer_.Sign(machine_, "F/file.exe"); }, key, ""},
        {"no signature", [] {}, key, "F:\\file.exe has no signature"},
        {"the file changed after signing",
         [&] {
             signer_.Sign(machine_, "F/file.exe");
             machine_.MakeFile("F/file.exe", "programme");
         },
         key, "F:\\file.exe does not match its signature"},
        {"another maker's signature", [&] { other.Sign(machine_, "F/file.exe"); }, key,
         "F:\\file.exe does not match its signature"},
        {"a cut signature", [&] { machine_.MakeFile("F/file.exe.sig", std::string(63, 'x')); }, key,
         "F:\\file.exe does not match its signature"},
        {"a key that is no key", [&] { signer_.Sign(machine_, "F/file.exe"); }, "12ab",
         "the configured STICK_PUBLIC_KEY is not"},
    };
    // Each case starts from the unsigned "program" with no .sig file, so no earlier signature
    // carries over.
    for (const TCase& c : cases) {
        machine_.MakeFile("F/file.exe", "program");
        std::filesystem::remove(machine_.Native("F/file.exe.sig"));
        c.prepare();
        const TOriginCheck check(c.key);
        // Enabled holds for any key given, even "12ab". A malformed key shows up only as a
        // refusal.
        EXPECT_TRUE(check.Enabled()) << c.what;
        const std::string refusal = check.Refusal("F:\\file.exe");
        // Compares only the start of the refusal. The next check ensures a passing case returns
        // nothing at all.
        EXPECT_EQ(refusal.substr(0, c.refusal.size()), c.refusal) << c.what << ": " << refusal;
        EXPECT_EQ(refusal.empty(), c.refusal.empty()) << c.what;
    }
    // Without a key the check is off and refuses nothing.
    EXPECT_FALSE(TOriginCheck(std::nullopt).Enabled());
    EXPECT_EQ(TOriginCheck(std::nullopt).Refusal("F:\\file.exe"), "");
}

TEST_F(OriginCheckTest, AnUnsignedLauncherUpdateIsRefusedAndTheRunGoesOn) {
    signer_.Configure(machine_);
    MakeUpdate();
    // A refused update returns true: nothing is installed, not even xcopy, and the run goes on.
    EXPECT_TRUE(form_->UpdateLauncher());
    EXPECT_FALSE(Exists("C/Accessories/PeliCore.exe"));
    EXPECT_FALSE(Exists("C/windows/system32/xcopy.exe"));
    EXPECT_TRUE(Exists("F/PelicoreUpdate/Pelicore.exe"));
    EXPECT_FALSE(app_->Terminated());
    EXPECT_TRUE(LoggedStarting("refused: F:\\PelicoreUpdate\\Pelicore.exe has no signature"));
}

TEST_F(OriginCheckTest, ASignedLauncherUpdateIsInstalledWithItsSignedFilesOnly) {
    signer_.Configure(machine_);
    MakeUpdate();
    machine_.MakeFile("F/PelicoreUpdate/PelicoreRtl.dll", "rtl");
    signer_.Sign(machine_, "F/PelicoreUpdate/Pelicore.exe");
    signer_.Sign(machine_, "F/PelicoreUpdate/PelicoreRtl.dll");
    // Only the signed executable and DLL are installed. The unsigned xcopy is refused on its own
    // and does not stop the install.
    EXPECT_FALSE(form_->UpdateLauncher());
    EXPECT_EQ(machine_.ReadFile("C/Accessories/PeliCore.exe"), "#!/bin/sh\nexit 0\n");
    EXPECT_EQ(machine_.ReadFile("C/windows/system32/PelicoreRtl.dll"), "rtl");
    EXPECT_FALSE(Exists("C/windows/system32/xcopy.exe"));
    EXPECT_TRUE(LoggedStarting("refused: F:\\PelicoreUpdate\\xcopy.exe has no signature"));
    EXPECT_TRUE(app_->Terminated());
}

TEST_F(OriginCheckTest, WithoutAKeyTheUpdateIsInstalledWithAWarning) {
    MakeUpdate();
    // With no key configured, the update installs fully, including xcopy, and logs a warning.
    EXPECT_FALSE(form_->UpdateLauncher());
    EXPECT_EQ(machine_.ReadFile("C/windows/system32/xcopy.exe"), "stick xcopy");
    EXPECT_TRUE(Exists("C/Accessories/PeliCore.exe"));
    EXPECT_TRUE(LoggedStarting(
        "warning: F:\\PelicoreUpdate\\Pelicore.exe from a USB stick is used without an origin "
        "check"));
}

TEST_F(OriginCheckTest, AProgramOnAStickRunsOnlyWithItsSignature) {
    for (const char* folder : {"E/prog", "E/kestrix", "F/prog", "F/kestrix"}) {
        machine_.MakeFolder(folder);
    }
    machine_.MakeFile("E/prog/skyrow32.exe", "unsigned");
    machine_.MakeFile("F/prog/skyrow32.exe", "signed");
    signer_.Sign(machine_, "F/prog/skyrow32.exe");
    // With no key, E: is chosen before the stick.
    EXPECT_EQ(form_->ChooseProgram(), "E:\\prog\\skyrow32.exe"); // no key yet
    EXPECT_TRUE(LoggedStarting("warning: E:\\prog\\skyrow32.exe"));

    signer_.Configure(machine_);
    // With the key, the unsigned E: program is refused and the signed one on F: is chosen. Once
    // F:'s signature is removed, the choice falls back to d:.
    EXPECT_EQ(form_->ChooseProgram(), "F:\\prog\\skyrow32.exe");
    EXPECT_TRUE(LoggedStarting("refused: E:\\prog\\skyrow32.exe has no signature"));
    std::filesystem::remove(machine_.Native("F/prog/skyrow32.exe.sig"));
    EXPECT_EQ(form_->ChooseProgram(), "d:\\prog\\skyrow32.exe");
    EXPECT_FALSE(form_->RanFromRemovableDrive);
}
