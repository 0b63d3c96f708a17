#pragma once

#include "core/TBagConstants.h"
#include "core/TConstantReader.h"

#include <memory>
#include <string>

// The group under which the navigation program's constants are kept, and the
// folder of the data safe below the data root.
inline constexpr const char* BagConstantsGroup = "Quakepod";
inline constexpr const char* DataSafeFolderName = "DATASAFE";

// Reads the navigation program's configuration constants from the data safe
// into the program-wide TBagConstants, one key after the other: each from the
// group "Quakepod", else "General", else it keeps its compiled default. It
// never writes; the cockpit writes chosen values back one key at a time
// through the same reader (TConstantReader::WriteConstant).
class TBAGConstantReader : public TConstantReader {
public:
    // Raises EFactNodeError when the data safe folder does not exist.
    TBAGConstantReader(TComponent* owner, const std::string& unused,
                       const std::string& applicationName, const std::string& dataSafeFolder,
                       TBagConstants& constants);

    struct TBinding {
        const char* Key;
        uint8_t Type;
        TSettingRef (*Variable)(TBagConstants&);
    };
    // The 127 keys in reading order.
    static const TBinding* Bindings(size_t& count);
};

// Makes the cockpit's reader on the data root's data safe and reads every
// constant into BagConstants(). Returns nullptr when the reader cannot be made
// (the constants then keep their compiled defaults). `failed` is set when the
// constants could not all be loaded: no reader, or a data safe that could not
// be read (damaged, wrong password).
std::unique_ptr<TBAGConstantReader>
CreateBagConstantReader(TComponent* owner, const std::string& dataRoot, bool& failed);

// The operator warning shown when the constants could not be loaded.
std::string ConstantsFailedWarning();
