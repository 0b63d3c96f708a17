#pragma once

#include "platform/rtl/Exception.h"
#include "platform/rtl/TComponent.h"

#include <cstdint>
#include <string>

class EBDENotFound : public Exception {
    using Exception::Exception;
};

// Finds the table engine's files (idapi32.cfg and idapi32.dll) beside the
// program, in its BDE subfolder or in the common-files folder of the program
// drive, and writes the engine's registry configuration under
// HKEY_LOCAL_MACHINE before the first table opens. An engine registered on
// the card is moved to the files found on this machine.
//
// With no engine registered and none found, the operator is told where to
// put the files and the program ends: the application is terminated and
// EBDENotFound raised, so that the form being loaded goes no further.
//
// The settings read from the configuration file are replaced by the values
// the owning form gives its component after creation.
class TBDE32 : public TComponent {
public:
    // For the running program (its file in Windows form).
    explicit TBDE32(TComponent* owner);
    // For a program file given in Windows form ("D:\prog\skyrow32.exe").
    TBDE32(TComponent* owner, const std::string& programFile);

    bool LocalShare = false;
    std::string PdxNetDir = "C:\\";
    int32_t MaxBufSize = 2048;
    int32_t MaxFileHandles = 48;
    int32_t MemSize = 16;
    int32_t SharedMemSize = 2048;

    void ReadSettings();
    void WriteSettings();

    const std::string& ProgramFolder() const noexcept { return programFolder_; }
    // The configuration file named in the registry (CONFIGFILE01).
    std::string ConfigFile() const;

private:
    void Locate();
    bool FindBDEFiles(std::string& configFile, std::string& dllFolder) const;
    void UpdateLanguageLibraries(const std::string& libraryFolder, const std::string& dllFolder);

    std::string programFolder_; // lower case, with a trailing backslash
    char drive_ = 'c';
};
