/*
 * Holds a component's remote-connection settings as plain fields plus two owned groups, the crypto
 * and client network settings. The constructor starts the host as this machine's name. Assign
 * copies every field and both groups. The group accessors return references, so callers edit the
 * owned groups in place.
 */
#pragma once

#include "dbengine/access/TQLMClientNetworkSettingsEditor.h"
#include "dbengine/access/TQLMCryptoParamsEditor.h"
#include "dbengine/base/QLMCompression.h"

#include <cstdint>
#include <string>

// Where and how a database component would reach a remote database server.
// This system talks to no server: the group is kept and copied with its
// component only.
class TQLMConnectionParamsEditor {
public:
    // Fills remoteHost_ from the machine's host name; the other fields take their initializers.
    TQLMConnectionParamsEditor();

    const std::string& RemoteHost() const noexcept { return remoteHost_; }
    void SetRemoteHost(const std::string& value) { remoteHost_ = value; }
    int32_t RemotePort() const noexcept { return remotePort_; }
    void SetRemotePort(int32_t value) noexcept { remotePort_ = value; }
    int32_t LocalPort() const noexcept { return localPort_; }
    void SetLocalPort(int32_t value) noexcept { localPort_ = value; }
    const std::string& DatabaseName() const noexcept { return databaseName_; }
    void SetDatabaseName(const std::string& value) { databaseName_ = value; }
    TQLMCompressionAlgorithm CompressionAlgorithm() const noexcept { return algorithm_; }
    void SetCompressionAlgorithm(TQLMCompressionAlgorithm value) noexcept { algorithm_ = value; }
    uint8_t CompressionMode() const noexcept { return mode_; }
    void SetCompressionMode(uint8_t value) noexcept { mode_ = value; }
    int32_t ServerID() const noexcept { return serverID_; }
    void SetServerID(int32_t value) noexcept { serverID_ = value; }
    // Returns a reference into this object, valid only while it lives; changes go straight into
    // the owned group.
    TQLMCryptoParamsEditor& CryptoParams() noexcept { return cryptoParams_; }
    const TQLMCryptoParamsEditor& CryptoParams() const noexcept { return cryptoParams_; }
    TQLMClientNetworkSettingsEditor& NetworkSettings() noexcept { return networkSettings_; }
    const TQLMClientNetworkSettingsEditor& NetworkSettings() const noexcept {
        return networkSettings_;
    }

    // Copies every value and the owned groups.
    void Assign(const TQLMConnectionParamsEditor& source);

private:
    // Left empty by the member itself; the constructor always sets it, to localhost at worst.
    std::string remoteHost_;
    int32_t remotePort_ = 12007;
    int32_t localPort_ = 12008;
    std::string databaseName_ = "DBDemos";
    TQLMCompressionAlgorithm algorithm_{}; // no compression
    uint8_t mode_ = 1;
    TQLMCryptoParamsEditor cryptoParams_;
    int32_t serverID_ = 0;
    TQLMClientNetworkSettingsEditor networkSettings_;
};
