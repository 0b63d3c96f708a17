#pragma once

#include "core/TSettingRef.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/TComponent.h"

#include <cstdint>
#include <memory>
#include <string>

class TTable;

class EFactNodeError : public Exception {
    using Exception::Exception;
};

// The record accessor of the data safe: three password-protected Paradox tables
// (longdata.db, numdata.db, timedata.db) keyed by ApplicationName and
// DataFieldName. A key is looked up under the node's own application name,
// then under "General"; a key found nowhere reads as the caller's variable.
// Main thread only.
class TFactoryDataNode : public TComponent {
public:
    // Raises EFactNodeError when the folder does not exist.
    TFactoryDataNode(TComponent* owner, std::string applicationName, std::string password,
                     std::string folder);
    ~TFactoryDataNode() override;

    void SetDataType(uint8_t code);
    uint8_t DataType() const { return Type; }
    std::string DataFieldName;
    // The caller's variable, whose value is the default.
    TSettingRef DefaultPtr;

    // Reads the current key and returns the holder with its value.
    TSettingRef getDataPtr();
    // Writes the value `value` refers to under the current key: the record found
    // (own, else "General") is edited, otherwise an own record is appended.
    void SetDataPtr(const TSettingRef& value);

    const std::string& ApplicationName() const { return Application; }
    const std::string& DatabaseFolder() const { return Folder; }

private:
    static const char* TableNameOf(uint8_t code);
    static const char* ValueFieldOf(uint8_t code);
    void SelectTable(bool forWrite);
    void OpenPrimary();
    bool getRecordFromDataSafe();
    void TakeDefault();
    void ReadHolder();

    std::string Application;
    std::string Password;
    std::string Folder;
    uint8_t Type = 0;
    std::unique_ptr<TTable> Table;
    TSettingRef ValuePtr;
    std::string TextHolder;
    double RealHolder = 0;
    int32_t IntegerHolder = 0;
    bool BooleanHolder = false;
    double DateTimeHolder = 0;
    std::string IconHolder;
};
