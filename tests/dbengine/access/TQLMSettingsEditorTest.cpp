// The settings groups of the database component.
#include "dbengine/access/TQLMBackupParamsEditor.h"
#include "dbengine/access/TQLMConnectionParamsEditor.h"
#include "dbengine/access/TQLMCryptoParamsEditor.h"
#include "dbengine/access/TQLMLockParamsEditor.h"
#include "dbengine/access/TQLMOptionsEditor.h"
#include "dbengine/base/EQLMException.h"
#include "platform/os/TMachineConfig.h"
#include "tests/dbengine/base/support/QLMTestErrors.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

// CodeOf yields the numeric code of the error that a key size of 57 raises.
int32_t CodeOf57(TQLMCryptoParamsEditor& crypto) {
    return CodeOf([&] { crypto.SetKeySize(57); });
}

// Each case sets a value and reads it back. The option setters clamp: a page size of 100000
// becomes 65535 and 100 becomes 128, an extent of 2 becomes 4 and 101 becomes 100, retries of 0
// become 1 and 500 become 100, and a session count of 5 becomes 1. The lock setters ignore
// out-of-range input and keep the previous value: a retry count of 0 leaves 10, and a delay of -1
// leaves 500.
TEST(TQLMSettingsEditorTest, SettersKeepValuesInRange) {
    struct TCase {
        const char* what;
        std::function<int32_t(int32_t)> set; // sets the value, returns what was stored
        int32_t given;
        int32_t stored;
    };
    TQLMOptionsEditor options;
    TQLMLockParamsEditor lock;
    auto pageSize = [&](int32_t v) {
        options.SetPageSize(v);
        return options.PageSize();
    };
    auto extent = [&](int32_t v) {
        options.SetExtentPageCount(v);
        return options.ExtentPageCount();
    };
    auto retries = [&](int32_t v) {
        options.SetRandomSearchRetryCount(v);
        return options.RandomSearchRetryCount();
    };
    auto sessions = [&](int32_t v) {
        options.SetMaxSessionCount(v);
        return options.MaxSessionCount();
    };
    auto lockRetries = [&](int32_t v) {
        lock.SetRetryCount(v);
        return lock.RetryCount();
    };
    auto delay = [&](int32_t v) {
        lock.SetDelay(v);
        return lock.Delay();
    };
    // The order matters: the accepted lock values 3 and 0 are the ones GetParams reports further
    // down.
    const TCase cases[] = {
        {"page size above", pageSize, 100000, 65535},
        {"page size below", pageSize, 100, 128},
        {"page size taken", pageSize, 8192, 8192},
        {"extent below", extent, 2, 4},
        {"extent above", extent, 101, 100},
        {"random search 0", retries, 0, 1},
        {"random search above", retries, 500, 100},
        {"sessions", sessions, 5, 1},
        {"lock retries 0 ignored", lockRetries, 0, 10},
        {"lock retries taken", lockRetries, 3, 3},
        {"delay negative ignored", delay, -1, 500},
        {"delay 0 taken", delay, 0, 0},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(c.set(c.given), c.stored) << c.what;

    // A file's own settings are taken as they are.
    options.SetOptions({3, 100, 2, 0});
    // A page size of 100 comes back unchanged although SetPageSize would raise it to 128, and a
    // session count of 3 stays although SetMaxSessionCount gave 1.
    TQLMSessionOptions back;
    options.GetOptions(back);
    EXPECT_EQ(back.MaxSessionCount, 3);
    EXPECT_EQ(back.PageSize, 100);
    // The extent of 2 reaches the copy although SetExtentPageCount raises it to 4, so Assign
    // copies it without clamping.
    TQLMOptionsEditor copy;
    copy.Assign(options);
    EXPECT_EQ(copy.ExtentPageCount(), 2);
    TQLMLockParams params;
    lock.GetParams(params);
    EXPECT_EQ(params.RetryCount, 3);
    EXPECT_EQ(params.Delay, 0);
}

// The defaults are a 56-bit key and an 11-character password. A refused size of 57 throws and
// changes nothing. Any accepted size, even the current 56, clears the password.
TEST(TQLMSettingsEditorTest, KeySizeReplacesThePasswordOrIsRefused) {
    TQLMCryptoParamsEditor crypto;
    EXPECT_EQ(crypto.KeySize(), 56);
    EXPECT_EQ(crypto.Password().size(), 11u);
    crypto.SetPassword("secret");
    EXPECT_EQ(CodeOf57(crypto), 10720);
    EXPECT_EQ(crypto.Password(), "secret") << "a refused size changes nothing";
    EXPECT_EQ(crypto.KeySize(), 56);
    crypto.SetKeySize(56);
    EXPECT_EQ(crypto.Password(), "");
}

// Every member goes out through GetCryptoInfo and comes back through SetCryptoInfo and Assign,
// including the raw key and init-vector bytes.
TEST(TQLMSettingsEditorTest, CryptoSettingsTravelWhole) {
    TQLMCryptoParamsEditor crypto;
    crypto.SetCryptoAlgorithm(craTwofish_256);
    crypto.SetCryptoMode(acmOFB);
    crypto.SetUseInitVector(true);
    crypto.SetPassword("pw");
    TQLMCryptoInfo info;
    crypto.GetCryptoInfo(info);
    EXPECT_EQ(info.Algorithm, craTwofish_256);
    EXPECT_EQ(info.Mode, acmOFB);
    EXPECT_EQ(info.Password, "pw");
    EXPECT_EQ(info.KeySize, 56);
    EXPECT_TRUE(info.UseInitVector);

    // The first key byte and init-vector byte 31 are marked, to show that the byte arrays, and not
    // just the scalar settings, travel through SetCryptoInfo and Assign.
    info.Key[0] = 0x42;
    info.InitVector[31] = 0x17;
    info.Password = "file's";
    TQLMCryptoParamsEditor back;
    back.SetCryptoInfo(info);
    TQLMCryptoParamsEditor copy;
    copy.Assign(back);
    EXPECT_EQ(copy.CryptoAlgorithm(), craTwofish_256);
    EXPECT_EQ(copy.Password(), "file's");
    EXPECT_EQ(copy.Key()[0], 0x42);
    EXPECT_EQ(copy.InitVector()[31], 0x17);
}

TEST(TQLMSettingsEditorTest, TheDefaultPasswordIsAMachineSetting) {
    std::shared_ptr<const TMachineConfig> previous;
    // Current may throw when no configuration is set. Then the test starts from an empty one and
    // resets afterwards instead of restoring.
    try {
        previous = TMachineConfig::Current();
    } catch (const std::exception&) {
    }
    TMachineConfig config = previous ? *previous : TMachineConfig();
    config.Set("QLM_DEFAULT_PASSWORD", "site password");
    TMachineConfig::SetCurrent(config);
    // The password is read from the machine setting when the editor is constructed.
    EXPECT_EQ(TQLMCryptoParamsEditor().Password(), "site password");
    if (previous)
        TMachineConfig::SetCurrent(*previous);
    else
        TMachineConfig::ResetCurrent();
}

} // namespace

// The groups kept for servers and backups: the packet size only in range;
// network groups copy only from their own class, the connection group
// copies its owned groups along.
TEST(TQLMSettingsEditorTest, ServerAndBackupGroupsKeepAndCopyTheirValues) {
    TQLMClientNetworkSettingsEditor client;
    EXPECT_EQ(client.PacketSize(), 8192);
    // Both 127 and 65508 are refused and leave the default of 8192, while 128, the lowest value
    // shown to be taken, is accepted.
    for (int32_t refused : {127, 65508})
        client.SetPacketSize(refused);
    EXPECT_EQ(client.PacketSize(), 8192);
    client.SetPacketSize(128);
    EXPECT_EQ(client.PacketSize(), 128);

    TQLMNetworkSettingsEditor plain;
    plain.SetDisconnectDelay(1);
    // The disconnect delay stays at its default of 300.
    client.Assign(plain);
    EXPECT_EQ(client.DisconnectDelay(), 300) << "a source of another class leaves it unchanged";

    // A copy of the connection group also carries its owned network and crypto groups.
    TQLMConnectionParamsEditor connection;
    EXPECT_EQ(connection.RemotePort(), 12007);
    EXPECT_EQ(connection.DatabaseName(), "DBDemos");
    EXPECT_FALSE(connection.RemoteHost().empty());
    connection.SetRemotePort(1);
    connection.NetworkSettings().SetReceiveTimeOut(5);
    connection.CryptoParams().SetCryptoAlgorithm(craBlowfish);
    TQLMConnectionParamsEditor copy;
    copy.Assign(connection);
    EXPECT_EQ(copy.RemotePort(), 1);
    EXPECT_EQ(copy.NetworkSettings().ReceiveTimeOut(), 5);
    EXPECT_EQ(copy.CryptoParams().CryptoAlgorithm(), craBlowfish);
    TQLMNetworkSettings settings;
    copy.NetworkSettings().GetSettings(settings);
    EXPECT_EQ(settings.ReceiveTimeOut, 5);

    // The defaults are a block size of 102400 and compression mode 1.
    TQLMBackupParamsEditor backup;
    EXPECT_EQ(backup.BlockSize(), 102400);
    EXPECT_EQ(backup.CompressionMode(), 1);
    backup.SetDescription("weekly");
    TQLMBackupParamsEditor other;
    other.Assign(backup);
    EXPECT_EQ(other.Description(), "weekly");
}
