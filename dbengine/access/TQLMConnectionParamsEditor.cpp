/*
 * Gives the connection settings their host default and copies them between components.
 */
#include "dbengine/access/TQLMConnectionParamsEditor.h"

#include <unistd.h>

namespace {

// The remote host defaults to this machine.
std::string LocalHostName() {
    char name[256] = {};
    // The zeroed buffer with one byte held back keeps the name terminated even if gethostname
    // truncates. A failure or an empty name gives localhost.
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0')
        return "localhost";
    return name;
}

} // namespace

TQLMConnectionParamsEditor::TQLMConnectionParamsEditor() : remoteHost_(LocalHostName()) {}

void TQLMConnectionParamsEditor::Assign(const TQLMConnectionParamsEditor& source) {
    if (&source == this)
        return;
    remoteHost_ = source.remoteHost_;
    remotePort_ = source.remotePort_;
    localPort_ = source.localPort_;
    databaseName_ = source.databaseName_;
    algorithm_ = source.algorithm_;
    mode_ = source.mode_;
    // Owned groups are copied through their own Assign, not by assignment.
    cryptoParams_.Assign(source.cryptoParams_);
    serverID_ = source.serverID_;
    networkSettings_.Assign(source.networkSettings_);
}
