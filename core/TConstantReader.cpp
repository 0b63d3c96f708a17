/*
 * Moves one setting between a program variable and the data safe through a TFactoryDataNode: the
 * caller sets DataPtr, DataType and DataFieldName, then calls ReadConstant or WriteConstant, each
 * of which first aims the node at those three. Every exception is caught and counted, and only the
 * first one's text is kept and sent to the debug output.
 */
#include "core/TConstantReader.h"

#include "core/DataSafePassword.h"
#include "core/Diagnostics.h"
#include "core/ReRaise.h"
#include "core/TFactoryDataNode.h"

namespace {
// Text settings are cut to this many characters when read; icons are not cut.
constexpr size_t MaxTextLength = 32000;
} // namespace

TConstantReader::TConstantReader(TComponent* owner, const std::string& /*unused*/,
                                 const std::string& applicationName,
                                 const std::string& dataSafeFolder)
    : TComponent(owner), Node(std::make_unique<TFactoryDataNode>(
                             nullptr, applicationName, DataSafePassword(), dataSafeFolder)) {}

TConstantReader::~TConstantReader() = default;

void TConstantReader::NoteFailure(const std::string& text) {
    // Post-increment, so only the call that finds the count at zero keeps the text.
    if (FailureCount++ == 0) {
        FirstFailureText = text;
        // Only the first: a damaged data safe fails every key alike.
        DebugMessage("Settings store: " + text);
    }
}

void TConstantReader::AimNode() {
    Node->SetDataType(DataType);
    Node->DataFieldName = DataFieldName;
    Node->DefaultPtr = DataPtr;
}

void TConstantReader::ReadConstant() {
    if (!Node)
        return;
    try {
        AimNode();
        const TSettingRef value = Node->getDataPtr();
        switch (DataType) {
        case stText:
        case stIcon:
            // The value is copied only when both the variable and the stored value hold the type
            // DataType names; otherwise the variable keeps its value.
            if (auto* to = DataPtr.As<std::string>(); to != nullptr && value.As<std::string>())
                *to = value.As<std::string>()->substr(0, DataType == stText ? MaxTextLength
                                                                            : std::string::npos);
            break;
        case stReal:
        case stDateTime:
            if (auto* to = DataPtr.As<double>(); to != nullptr && value.As<double>())
                *to = *value.As<double>();
            break;
        case stInteger:
            if (auto* to = DataPtr.As<int32_t>(); to != nullptr && value.As<int32_t>())
                *to = *value.As<int32_t>();
            break;
        case stBoolean:
            if (auto* to = DataPtr.As<bool>(); to != nullptr && value.As<bool>())
                *to = *value.As<bool>();
            break;
        default: // objects stay in memory
            break;
        }
    } catch (...) {
        NoteFailure(CurrentExceptionMessage());
    }
}

void TConstantReader::WriteConstant() {
    if (!Node)
        return;
    try {
        AimNode();
        Node->SetDataPtr(DataPtr);
    } catch (...) {
        NoteFailure(CurrentExceptionMessage());
    }
}
