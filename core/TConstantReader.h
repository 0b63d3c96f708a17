#pragma once

#include "core/TSettingRef.h"
#include "platform/rtl/TComponent.h"

#include <cstdint>
#include <memory>
#include <string>

class TFactoryDataNode;

// Binds one setting of the data safe at a time to a program variable and reads
// it into the variable or writes the variable back. Failures never reach the
// caller: a setting that cannot be read leaves the variable as it was, a write
// that fails changes nothing. Main thread only.
class TConstantReader : public TComponent {
public:
    // Raises EFactNodeError when the data safe folder does not exist.
    TConstantReader(TComponent* owner, const std::string& unused,
                    const std::string& applicationName, const std::string& dataSafeFolder);
    ~TConstantReader() override;

    TSettingRef DataPtr;
    uint8_t DataType = 0;
    std::string DataFieldName;

    void ReadConstant();
    void WriteConstant();

    // Reads or failed writes that raised so far, and the first failure's text.
    int Failures() const { return FailureCount; }
    const std::string& FirstFailure() const { return FirstFailureText; }

private:
    void NoteFailure(const std::string& text);
    // Points the node at the current key, type and variable.
    void AimNode();

    std::unique_ptr<TFactoryDataNode> Node;
    int FailureCount = 0;
    std::string FirstFailureText;
};
