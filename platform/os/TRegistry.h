#pragma once

#include "platform/rtl/Exception.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class ERegistryException : public Exception {
public:
    using Exception::Exception;
};

using HKEY = uint32_t;
constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000;
constexpr HKEY HKEY_CURRENT_USER = 0x80000001;
constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002;
constexpr HKEY HKEY_USERS = 0x80000003;
constexpr HKEY HKEY_CURRENT_CONFIG = 0x80000005;

enum class TRegDataType { rdUnknown, rdString, rdInteger, rdBinary };

struct TRegKeyInfo {
    int NumSubKeys = 0;
    int MaxSubKeyLen = 0;
    int NumValues = 0;
    int MaxValueLen = 0;
    int MaxDataLen = 0;
};

// The registry: keys under the usual roots holding typed values (string,
// integer, binary), kept in one text file, by default "C:\registry.reg" on the
// C: drive. The file reads like a REGEDIT4 export:
//
//   [HKEY_CURRENT_USER\Control Panel\Keyboard]
//   "KeyboardDelay"="1"
//   "NoDriveAutoRun"=dword:00000078
//   "Blob"=hex:01,02,ff
//
// Key and value names compare without case and keep the case they were made
// with. Every change rewrites the file atomically (temporary file, fsync,
// rename, fsync of the folder) under a lock that other processes respect; a
// file that cannot be parsed raises ERegistryException naming the line and is
// never overwritten.
//
// The interface is the run-time library's registry class: open a key (relative
// to the open key, or from the root with a leading '\'), then read and write
// its values.
class TRegistry {
public:
    TRegistry();
    // A store in another file (Windows-form or native path).
    explicit TRegistry(std::string storeFile);

    HKEY RootKey() const noexcept { return root_; }
    void SetRootKey(HKEY root);

    bool OpenKey(std::string_view key, bool canCreate);
    bool OpenKeyReadOnly(std::string_view key);
    void CloseKey();
    bool CreateKey(std::string_view key);
    // Deletes the key with everything below it.
    bool DeleteKey(std::string_view key);
    bool KeyExists(std::string_view key);
    // The open key's path below the root, "" when none is open.
    const std::string& CurrentPath() const noexcept { return currentPath_; }

    bool ValueExists(std::string_view name);
    bool DeleteValue(std::string_view name);
    TRegDataType GetDataType(std::string_view name);
    std::vector<std::string> GetValueNames();
    std::vector<std::string> GetKeyNames();
    bool GetKeyInfo(TRegKeyInfo& info);
    bool HasSubKeys();

    // A missing string value reads as ""; a missing integer or binary value,
    // or a value of another type, raises ERegistryException.
    std::string ReadString(std::string_view name);
    int32_t ReadInteger(std::string_view name);
    std::string ReadBinaryData(std::string_view name);
    void WriteString(std::string_view name, std::string_view value);
    void WriteInteger(std::string_view name, int32_t value);
    void WriteBinaryData(std::string_view name, const void* data, size_t size);

    struct TValue {
        std::string Name;
        TRegDataType Type = TRegDataType::rdUnknown;
        std::string Data; // the text, the 4 bytes of an integer (little-endian) or the bytes
    };
    struct TKey {
        std::string Path;                     // "HKEY_CURRENT_USER\Control Panel\Keyboard"
        std::map<std::string, TValue> Values; // by upper-cased name
    };
    using TStore = std::map<std::string, TKey>; // by upper-cased path

private:
    std::string Absolute(std::string_view key) const;
    const TValue* Find(const TStore& store, std::string_view name) const;
    // The value points into the store: a store made for the call would be gone
    // before the value is read.
    const TValue* Find(TStore&& store, std::string_view name) const = delete;
    // Loads the store and copies one value out of it.
    std::optional<TValue> LookUp(std::string_view name) const;
    void WriteValue(std::string_view name, TRegDataType type, std::string data);
    const std::string& RequireOpenKey() const;

    std::string storeFile_;
    HKEY root_ = HKEY_CURRENT_USER;
    std::string currentPath_; // below the root, as opened
    bool open_ = false;
    bool readOnly_ = false;
};
