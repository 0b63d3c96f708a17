/*
 * Keeps the registry as a map of keys loaded from a REGEDIT4-style text file, read by Parse and
 * written back by Serialise. Every TRegistry call reloads the file. Reads only load it and look up
 * a value. Each change takes TStoreLock on the store's folder, reloads under the lock, edits the
 * map and saves through a temporary file and a rename. Keys are stored under their upper-cased
 * full path, root name included, and AddKey keeps every ancestor present, so child listing and
 * subtree deletion work by path prefix.
 */
#include "platform/os/TRegistry.h"

#include "platform/os/EOSError.h"
#include "platform/os/TDriveMap.h"
#include "platform/os/TFileNameText.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <unistd.h>

namespace {

using TStore = TRegistry::TStore;
using TKey = TRegistry::TKey;
using TValue = TRegistry::TValue;

// The roots SetRootKey accepts, which are also the names the first segment of every key line in
// the file must match; RootName maps a handle to its text and IsRootName checks text without case.
const std::pair<HKEY, const char*> kRoots[] = {
    {HKEY_CLASSES_ROOT, "HKEY_CLASSES_ROOT"},     {HKEY_CURRENT_USER, "HKEY_CURRENT_USER"},
    {HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE"},   {HKEY_USERS, "HKEY_USERS"},
    {HKEY_CURRENT_CONFIG, "HKEY_CURRENT_CONFIG"},
};

const char* RootName(HKEY root) {
    for (const auto& [key, name] : kRoots) {
        if (key == root) {
            return name;
        }
    }
    // Unknown handles give nullptr; SetRootKey rejects them and the default root is in the table,
    // so root_ always has a name when Absolute and the others use it.
    return nullptr;
}

bool IsRootName(std::string_view path) {
    for (const auto& entry : kRoots) {
        if (TFileNameText::SameText(path, entry.second)) {
            return true;
        }
    }
    return false;
}

std::string Upper(std::string_view text) {
    return TFileNameText::Upper(text);
}

std::string ParentPath(const std::string& path) {
    // Cuts at the last backslash, so "HKEY_USERS\A\B" gives "HKEY_USERS\A", and a bare root gives
    // "", which ends AddKey's recursion.
    auto slash = path.rfind('\\');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Adds a key and every key above it up to the root.
TKey& AddKey(TStore& store, const std::string& path) {
    // Ancestors are added first, recursing only while the parent is missing; for
    // "HKEY_CURRENT_USER\A\B" in an empty store this adds HKEY_CURRENT_USER, then its \A, then
    // \A\B.
    std::string parent = ParentPath(path);
    if (!parent.empty() && !store.count(Upper(parent))) {
        AddKey(store, parent);
    }
    TKey& key = store[Upper(path)];
    // An existing key keeps the case it was first made with; a later path differing only in case
    // does not rename it.
    if (key.Path.empty()) {
        key.Path = path;
    }
    return key;
}

// ---- the text file ----

std::string Quote(std::string_view text) {
    // Escapes exactly what TParser::Quoted unescapes: backslash and quote get a backslash, LF and
    // CR become \n and \r, and other bytes below 0x20 become \x with two hex digits, so a tab is
    // written as \x09; bytes from 0x80 up pass unchanged.
    std::string out = "\"";
    for (char c : text) {
        auto b = static_cast<unsigned char>(c);
        if (c == '\\' || c == '"') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (b < 0x20) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", b);
            out += hex;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string Serialise(const TStore& store) {
    std::string text = "REGEDIT4\n";
    // The store is ordered by upper-cased path, and a path sorts after any shorter prefix of it,
    // so each key is written after its parent.
    for (const auto& [upper, key] : store) {
        text += "\n[" + key.Path + "]\n";
        for (const auto& [upperName, value] : key.Values) {
            // The empty value name is written as @, which ParseValue reads back as the empty name.
            text += value.Name.empty() ? "@" : Quote(value.Name);
            text += '=';
            if (value.Type == TRegDataType::rdString) {
                text += Quote(value.Data);
            } else if (value.Type == TRegDataType::rdInteger) {
                uint32_t number = 0;
                // The 4 stored bytes are read back as one number and printed as eight hex digits,
                // so a value written by WriteInteger(123) appears as dword:0000007b.
                std::memcpy(&number, value.Data.data(), 4);
                char hex[16];
                std::snprintf(hex, sizeof hex, "dword:%08x", number);
                text += hex;
            } else {
                // Binary data and any other type are written as comma-separated byte pairs, e.g.
                // bytes 01 02 FF as hex:01,02,ff.
                text += "hex:";
                for (size_t i = 0; i < value.Data.size(); ++i) {
                    char hex[4];
                    std::snprintf(hex, sizeof hex, "%02x",
                                  static_cast<unsigned char>(value.Data[i]));
                    text += (i > 0 ? "," : "") + std::string(hex);
                }
            }
            text += '\n';
        }
    }
    return text;
}

// Reads one value line left to right through pos_, and every error throws ERegistryException
// prefixed with the caller's file-and-line text. It holds a view of the line and a reference to
// that text, so both must outlive the parser.
class TParser {
public:
    TParser(std::string_view line, const std::string& where) : line_(line), where_(where) {}

    [[noreturn]] void Fail(const std::string& why) const {
        throw ERegistryException(where_ + ": " + why);
    }

    bool AtEnd() const { return pos_ >= line_.size(); }
    char Peek() const { return AtEnd() ? '\0' : line_[pos_]; }
    void Expect(char c) {
        if (Peek() != c) {
            Fail(std::string("expected '") + c + "'");
        }
        ++pos_;
    }
    // Consumes word only on an exact match at the current position; otherwise pos_ stays put so
    // the caller can try another form.
    bool Take(std::string_view word) {
        if (line_.substr(pos_, word.size()) == word) {
            pos_ += word.size();
            return true;
        }
        return false;
    }

    // Stops at the first unescaped quote; a line that ends inside the text fails at the closing
    // Expect.
    std::string Quoted() {
        Expect('"');
        std::string out;
        while (!AtEnd() && Peek() != '"') {
            char c = line_[pos_++];
            if (c != '\\') {
                out += c;
                continue;
            }
            char e = Peek();
            ++pos_;
            if (e == '\\' || e == '"') {
                out += e;
            } else if (e == 'n') {
                out += '\n';
            } else if (e == 'r') {
                out += '\r';
            } else if (e == 'x' && pos_ + 2 <= line_.size()) {
                out += static_cast<char>(Hex(line_.substr(pos_, 2)));
                pos_ += 2;
            } else {
                Fail("unknown escape in a quoted text");
            }
        }
        Expect('"');
        return out;
    }

    // Accepts upper- and lower-case digits and builds the value one digit at a time, so "0000007B"
    // gives 123; callers pass 2 or 8 digits, which fit in 32 bits.
    uint32_t Hex(std::string_view digits) const {
        if (digits.empty()) {
            Fail("expected hexadecimal digits");
        }
        uint32_t value = 0;
        for (char c : digits) {
            int d = (c >= '0' && c <= '9')   ? c - '0'
                    : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                    : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                             : -1;
            if (d < 0) {
                Fail("\"" + std::string(digits) + "\" is not hexadecimal");
            }
            value = value * 16 + static_cast<uint32_t>(d);
        }
        return value;
    }

    std::string_view Rest() const { return line_.substr(pos_); }

private:
    std::string_view line_;
    const std::string& where_;
    size_t pos_ = 0;
};

// Parses NAME=VALUE, where NAME is @ for the empty name or a quoted text, and VALUE is a quoted
// string, dword: with exactly 8 digits, or hex: with comma-separated two-digit bytes.
TValue ParseValue(std::string_view line, const std::string& where) {
    TParser parser(line, where);
    TValue value;
    if (!parser.Take("@")) {
        value.Name = parser.Quoted();
    }
    parser.Expect('=');
    if (parser.Peek() == '"') {
        value.Type = TRegDataType::rdString;
        value.Data = parser.Quoted();
    } else if (parser.Take("dword:")) {
        std::string_view digits = parser.Rest();
        if (digits.size() != 8) {
            parser.Fail("a dword needs 8 hexadecimal digits");
        }
        uint32_t number = parser.Hex(digits);
        value.Type = TRegDataType::rdInteger;
        value.Data.assign(reinterpret_cast<const char*>(&number), 4);
        return value;
    } else if (parser.Take("hex:")) {
        value.Type = TRegDataType::rdBinary;
        std::string_view bytes = parser.Rest();
        size_t start = 0;
        // Splits the rest at commas; an empty rest gives an empty binary value, and each piece
        // must be exactly two digits, so "1,02" fails on "1".
        while (start < bytes.size()) {
            size_t comma = bytes.find(',', start);
            std::string_view byte = bytes.substr(
                start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
            if (byte.size() != 2) {
                parser.Fail("binary data is two hexadecimal digits per byte, separated by commas");
            }
            value.Data += static_cast<char>(parser.Hex(byte));
            start = comma == std::string_view::npos ? bytes.size() : comma + 1;
        }
        return value;
    } else {
        parser.Fail("expected a quoted text, dword: or hex:");
    }
    // Only the quoted-string form reaches this point; any text after its closing quote is an
    // error.
    if (!parser.AtEnd()) {
        parser.Fail("unexpected text after the value");
    }
    return value;
}

// Builds a store from the whole file text; any bad line throws with the file name and line number,
// so callers never receive a partly read store.
TStore Parse(const std::string& text, const std::string& file) {
    TStore store;
    std::istringstream lines(text);
    std::string line;
    TKey* key = nullptr;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        // Drops a trailing CR so files with CRLF line ends parse the same.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        std::string where = "Registry file " + file + " line " + std::to_string(number);
        // Blank lines and lines starting with ; are skipped; the REGEDIT4 header is skipped only
        // as the first line, and anywhere else it fails as a value.
        if (line.empty() || line[0] == ';' || (number == 1 && line == "REGEDIT4")) {
            continue;
        }
        if (line[0] == '[') {
            // At least one character must sit between the brackets, so "[]" fails here.
            if (line.back() != ']' || line.size() < 3) {
                throw ERegistryException(where + ": a key line is [PATH]");
            }
            std::string path = line.substr(1, line.size() - 2);
            // The first segment (the whole path when there is no backslash) must be a root name,
            // compared without case.
            if (!IsRootName(path.substr(0, path.find('\\')))) {
                throw ERegistryException(where + ": \"" + path +
                                         "\" does not start with a registry root");
            }
            // A repeated key line returns the existing key, so its values merge with the earlier
            // ones; AddKey also creates any missing ancestors.
            key = &AddKey(store, path);
            continue;
        }
        if (key == nullptr) {
            throw ERegistryException(where + ": a value before the first [key] line");
        }
        TValue value = ParseValue(line, where);
        // A value name repeated within one key replaces the earlier entry, matched without case.
        key->Values[Upper(value.Name)] = std::move(value);
    }
    return store;
}

// ---- the file on disk ----

std::string NativeStore(const std::string& storeFile) {
    // Resolves the store's path through the current drive map and reports a failure as a registry
    // error naming the store.
    try {
        return TDriveMap::Current()->Resolve(storeFile).Native;
    } catch (const EOSError& e) {
        throw ERegistryException("The registry store " + storeFile +
                                 " cannot be used: " + e.Message());
    }
}

TStore Load(const std::string& storeFile) {
    std::string native = NativeStore(storeFile);
    std::ifstream file(native, std::ios::binary);
    // A store file that cannot be opened, such as one not yet written, reads as an empty store,
    // while parse errors propagate, so a change never saves over an unreadable file.
    if (!file) {
        return {};
    }
    std::ostringstream text;
    text << file.rdbuf();
    return Parse(text.str(), storeFile);
}

std::string FolderOf(const std::string& native) {
    auto slash = native.rfind('/');
    // A file directly in / gives "/" rather than an empty folder name.
    return slash == 0 ? "/" : native.substr(0, slash);
}

// Serialises changes between processes: load, change and save happen under an
// exclusive lock on the store's folder. Readers need none, since the file is
// only ever replaced whole.
class TStoreLock {
public:
    explicit TStoreLock(const std::string& storeFile) : native_(NativeStore(storeFile)) {
        // The lock is on the folder rather than the file because Save replaces the file by rename,
        // and a lock on the old file would not cover the new one.
        folder_ = open(FolderOf(native_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder_ < 0 || flock(folder_, LOCK_EX) != 0) {
            // errno is saved before close can change it.
            int code = errno;
            if (folder_ >= 0) {
                close(folder_);
            }
            throw ERegistryException(
                EOSError::Describe("Cannot lock the registry store", storeFile, code));
        }
    }
    // Closing the descriptor releases the flock.
    ~TStoreLock() { close(folder_); }
    TStoreLock(const TStoreLock&) = delete;
    TStoreLock& operator=(const TStoreLock&) = delete;

    // Writes the whole text to native_ + ".tmp", fsyncs it, then renames it over the store, so a
    // reader sees either the old file or the new one; the closing fsync of the folder makes the
    // rename durable.
    void Save(const TStore& store, const std::string& storeFile) const {
        std::string text = Serialise(store);
        std::string temporary = native_ + ".tmp";
        int handle = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        bool ok = handle >= 0;
        size_t done = 0;
        while (ok && done < text.size()) {
            ssize_t n = write(handle, text.data() + done, text.size() - done);
            // A write interrupted by a signal (EINTR) is retried; a zero or other failing write
            // ends the loop.
            ok = n > 0 || (n < 0 && errno == EINTR);
            done += n > 0 ? static_cast<size_t>(n) : 0;
        }
        ok = ok && fsync(handle) == 0;
        int code = errno;
        if (handle >= 0) {
            close(handle);
        }
        // On failure the temporary file is removed before the error is reported; the error code
        // comes from rename when writing and fsync succeeded, else from the earlier step.
        if (!ok || rename(temporary.c_str(), native_.c_str()) != 0) {
            code = ok ? errno : code;
            unlink(temporary.c_str());
            throw ERegistryException(
                EOSError::Describe("Cannot write the registry store", storeFile, code));
        }
        fsync(folder_);
    }

private:
    std::string native_;
    int folder_ = -1;
};

} // namespace

TRegistry::TRegistry() : storeFile_("C:\\registry.reg") {}

TRegistry::TRegistry(std::string storeFile) : storeFile_(std::move(storeFile)) {}

void TRegistry::SetRootKey(HKEY root) {
    if (RootName(root) == nullptr) {
        throw ERegistryException("Unknown registry root " + std::to_string(root));
    }
    // The open key's path is relative to the old root, so it is dropped.
    CloseKey();
    root_ = root;
}

std::string TRegistry::Absolute(std::string_view key) const {
    // A leading backslash, or no open key, starts from the root; otherwise the key is appended to
    // the open key's path.
    std::string path = (!key.empty() && key[0] == '\\') || !open_ ? std::string() : currentPath_;
    size_t start = 0;
    // Splits on backslashes and drops empty segments, so with Software open under
    // HKEY_CURRENT_USER, "Foo\\Bar\" gives HKEY_CURRENT_USER\Software\Foo\Bar, and an empty key
    // gives the open key itself.
    while (start <= key.size()) {
        size_t end = key.find('\\', start);
        if (end == std::string_view::npos) {
            end = key.size();
        }
        std::string_view name = key.substr(start, end - start);
        start = end + 1;
        if (!name.empty()) {
            path += (path.empty() ? "" : "\\") + std::string(name);
        }
    }
    std::string full = RootName(root_);
    return path.empty() ? full : full + "\\" + path;
}

bool TRegistry::OpenKey(std::string_view key, bool canCreate) {
    std::string path = Absolute(key);
    // The root counts as existing even with no store entry; this check reads the file without the
    // lock.
    bool exists = path == RootName(root_) || Load(storeFile_).count(Upper(path));
    if (!exists && canCreate) {
        // Creation reloads under the lock, so changes other processes made since the check are
        // kept in the saved store.
        TStoreLock lock(storeFile_);
        TStore store = Load(storeFile_);
        AddKey(store, path);
        lock.Save(store, storeFile_);
        exists = true;
    }
    // On failure the previously open key stays open; on success the kept path is everything after
    // the root name, and read-only is cleared for OpenKeyReadOnly to set again.
    if (exists) {
        auto slash = path.find('\\');
        currentPath_ = slash == std::string::npos ? std::string() : path.substr(slash + 1);
        open_ = true;
        readOnly_ = false;
    }
    return exists;
}

bool TRegistry::OpenKeyReadOnly(std::string_view key) {
    bool opened = OpenKey(key, false);
    readOnly_ = opened;
    return opened;
}

void TRegistry::CloseKey() {
    open_ = false;
    readOnly_ = false;
    currentPath_.clear();
}

bool TRegistry::CreateKey(std::string_view key) {
    std::string path = Absolute(key);
    TStoreLock lock(storeFile_);
    TStore store = Load(storeFile_);
    if (!store.count(Upper(path))) {
        AddKey(store, path);
        lock.Save(store, storeFile_);
    }
    // Returns true whether the key was created or already there; lock and save failures throw
    // instead.
    return true;
}

bool TRegistry::DeleteKey(std::string_view key) {
    std::string upper = Upper(Absolute(key));
    TStoreLock lock(storeFile_);
    TStore store = Load(storeFile_);
    if (!store.count(upper)) {
        return false;
    }
    for (auto it = store.begin(); it != store.end();) {
        // Matches the key and its descendants only: the prefix includes the backslash, so deleting
        // ...\A leaves a sibling ...\AB.
        bool below = it->first == upper || it->first.rfind(upper + "\\", 0) == 0;
        it = below ? store.erase(it) : std::next(it);
    }
    lock.Save(store, storeFile_);
    return true;
}

bool TRegistry::KeyExists(std::string_view key) {
    std::string path = Absolute(key);
    return path == RootName(root_) || Load(storeFile_).count(Upper(path)) > 0;
}

const std::string& TRegistry::RequireOpenKey() const {
    if (!open_) {
        throw ERegistryException("No registry key is open");
    }
    return currentPath_;
}

// Returns a pointer into store, valid only while that store lives; throws when no key is open, and
// gives nullptr when the open key or the value is missing.
const TRegistry::TValue* TRegistry::Find(const TStore& store, std::string_view name) const {
    RequireOpenKey();
    auto key = store.find(Upper(Absolute("")));
    if (key == store.end()) {
        return nullptr;
    }
    auto value = key->second.Values.find(Upper(name));
    return value == key->second.Values.end() ? nullptr : &value->second;
}

std::optional<TRegistry::TValue> TRegistry::LookUp(std::string_view name) const {
    const TStore store = Load(storeFile_);
    const TValue* value = Find(store, name);
    // The value is copied out because the loaded store is destroyed on return.
    return value ? std::optional<TValue>(*value) : std::nullopt;
}

bool TRegistry::ValueExists(std::string_view name) {
    return LookUp(name).has_value();
}

bool TRegistry::DeleteValue(std::string_view name) {
    RequireOpenKey();
    // A read-only key gives false without touching the file, whereas WriteValue throws in that
    // case.
    if (readOnly_) {
        return false;
    }
    TStoreLock lock(storeFile_);
    TStore store = Load(storeFile_);
    auto key = store.find(Upper(Absolute("")));
    if (key == store.end() || key->second.Values.erase(Upper(name)) == 0) {
        return false;
    }
    lock.Save(store, storeFile_);
    return true;
}

TRegDataType TRegistry::GetDataType(std::string_view name) {
    const std::optional<TValue> value = LookUp(name);
    return value ? value->Type : TRegDataType::rdUnknown;
}

std::vector<std::string> TRegistry::GetValueNames() {
    RequireOpenKey();
    TStore store = Load(storeFile_);
    std::vector<std::string> names;
    auto key = store.find(Upper(Absolute("")));
    if (key != store.end()) {
        for (const auto& entry : key->second.Values) {
            // Names come in the order of their upper-cased form but with the case they were
            // written with.
            names.push_back(entry.second.Name);
        }
    }
    return names;
}

std::vector<std::string> TRegistry::GetKeyNames() {
    RequireOpenKey();
    std::string prefix = Upper(Absolute("")) + "\\";
    std::vector<std::string> names;
    for (const auto& [upper, key] : Load(storeFile_)) {
        // Direct children only: the upper-cased path must start with the open key's path plus a
        // backslash and hold no further backslash; because AddKey stores every ancestor, an
        // intermediate key is listed even if it never held values.
        if (upper.rfind(prefix, 0) == 0 && upper.find('\\', prefix.size()) == std::string::npos) {
            // Cuts from the case-preserving path, so a child made as "MyKey" is listed as "MyKey".
            names.push_back(key.Path.substr(prefix.size()));
        }
    }
    return names;
}

bool TRegistry::GetKeyInfo(TRegKeyInfo& info) {
    info = TRegKeyInfo{};
    for (const auto& name : GetKeyNames()) {
        ++info.NumSubKeys;
        info.MaxSubKeyLen = std::max(info.MaxSubKeyLen, static_cast<int>(name.size()));
    }
    TStore store = Load(storeFile_);
    auto key = store.find(Upper(Absolute("")));
    if (key == store.end()) {
        // An open key with no store entry still counts when it has subkeys or is the root;
        // otherwise it has been removed and false is returned.
        return info.NumSubKeys > 0 || Absolute("") == RootName(root_);
    }
    for (const auto& entry : key->second.Values) {
        ++info.NumValues;
        info.MaxValueLen = std::max(info.MaxValueLen, static_cast<int>(entry.second.Name.size()));
        info.MaxDataLen = std::max(info.MaxDataLen, static_cast<int>(entry.second.Data.size()));
    }
    return true;
}

bool TRegistry::HasSubKeys() {
    return !GetKeyNames().empty();
}

std::string TRegistry::ReadString(std::string_view name) {
    const std::optional<TValue> value = LookUp(name);
    if (!value) {
        return {};
    }
    if (value->Type != TRegDataType::rdString) {
        throw ERegistryException("Invalid data type for '" + std::string(name) + "'");
    }
    return value->Data;
}

int32_t TRegistry::ReadInteger(std::string_view name) {
    const std::optional<TValue> value = LookUp(name);
    if (!value) {
        throw ERegistryException("Failed to get data for '" + std::string(name) + "'");
    }
    if (value->Type != TRegDataType::rdInteger) {
        throw ERegistryException("Invalid data type for '" + std::string(name) + "'");
    }
    int32_t number = 0;
    // The 4 stored bytes are copied back unchanged, reversing WriteInteger.
    std::memcpy(&number, value->Data.data(), 4);
    return number;
}

std::string TRegistry::ReadBinaryData(std::string_view name) {
    const std::optional<TValue> value = LookUp(name);
    if (!value) {
        throw ERegistryException("Failed to get data for '" + std::string(name) + "'");
    }
    if (value->Type != TRegDataType::rdBinary) {
        throw ERegistryException("Invalid data type for '" + std::string(name) + "'");
    }
    return value->Data;
}

void TRegistry::WriteValue(std::string_view name, TRegDataType type, std::string data) {
    RequireOpenKey();
    if (readOnly_) {
        throw ERegistryException("Failed to set data for '" + std::string(name) +
                                 "': the key is open read-only");
    }
    std::string path = Absolute("");
    TStoreLock lock(storeFile_);
    // Reloads under the lock, so changes other processes made since the key was opened are kept.
    TStore store = Load(storeFile_);
    auto key = store.find(Upper(path));
    // A key deleted since it was opened is not recreated, except the root, which may lack an entry
    // and gets one through AddKey.
    if (key == store.end() && path != RootName(root_)) {
        throw ERegistryException("Failed to set data for '" + std::string(name) + "': the key " +
                                 path + " no longer exists");
    }
    TKey& target = key != store.end() ? key->second : AddKey(store, path);
    // Keyed by upper-cased name, so writing "Delay" over "DELAY" replaces the value and the stored
    // name takes the new case.
    target.Values[Upper(name)] = TValue{std::string(name), type, std::move(data)};
    lock.Save(store, storeFile_);
}

void TRegistry::WriteString(std::string_view name, std::string_view value) {
    WriteValue(name, TRegDataType::rdString, std::string(value));
}

void TRegistry::WriteInteger(std::string_view name, int32_t value) {
    WriteValue(name, TRegDataType::rdInteger,
               std::string(reinterpret_cast<const char*>(&value), 4));
}

void TRegistry::WriteBinaryData(std::string_view name, const void* data, size_t size) {
    WriteValue(name, TRegDataType::rdBinary, std::string(static_cast<const char*>(data), size));
}
