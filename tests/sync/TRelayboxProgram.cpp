/*
 * Runs the relaybox program through the shell with its drives file, an optional file-size limit
 * and extra environment or arguments, and reads back what it printed. The constructor writes the
 * drives file once; every Run builds one command line, and Output and Errors read files that each
 * run overwrites.
 */
#include "tests/sync/TRelayboxProgram.h"

#include <cstdlib>
#include <sys/wait.h>

TRelayboxProgram::TRelayboxProgram(const TSandboxMachine& machine, std::string_view drives)
    : machine_(machine) {
    // One line per drive letter: drives "CD" give C=<root>/C and D=<root>/D.
    std::string conf;
    for (const char drive : drives) {
        conf += std::string(1, drive) + "=" + machine_.Native(std::string(1, drive)) + "\n";
    }
    machine_.MakeFile("drives.conf", conf);
}

int TRelayboxProgram::Run(int limitBlocks) const {
    return Run(limitBlocks, "", "");
}

int TRelayboxProgram::RunWith(const std::string& environment, const std::string& arguments) const {
    return Run(-1, environment, arguments);
}

int TRelayboxProgram::Run(int limitBlocks, const std::string& environment,
                          const std::string& arguments) const {
    // A write past the limit fails with EFBIG instead of ending the program.
    const std::string limit =
        limitBlocks < 0 ? "" : "trap '' XFSZ; ulimit -f " + std::to_string(limitBlocks) + "; ";
    // The subshell keeps the trap and the limit to this run; exec makes timeout the process whose
    // status the shell returns.
    const std::string command = "(" + limit + "SKYROW_CONFIG='" + machine_.Native("drives.conf") +
                                "' SKYROW_DRIVES= QT_QPA_PLATFORM=offscreen " + environment +
                                " exec timeout 120 '" + RELAYBOX_PROGRAM + "' " + arguments +
                                ") > '" + machine_.Native("relaybox.out") + "' 2> '" +
                                machine_.Native("relaybox.err") + "'";
    const int status = std::system(command.c_str());
    // std::system yields a wait status; a shell ended by a signal gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string TRelayboxProgram::Output() const {
    return machine_.ReadFile("relaybox.out");
}

std::string TRelayboxProgram::Errors() const {
    return machine_.ReadFile("relaybox.err");
}
