/*
 * Keeps the process-wide list of cipher factories with their "name=description" texts, filled with
 * the built-in ciphers when the list is first used. Registering and listing both take the list's
 * mutex, and listing returns a copy, so callers hold no reference into the shared vector.
 */
#include "dbengine/base/TCipherRegistry.h"

#include "dbengine/base/TCipher_1DES.h"
#include "dbengine/base/TCipher_2DDES.h"
#include "dbengine/base/TCipher_2DES.h"
#include "dbengine/base/TCipher_3DDES.h"
#include "dbengine/base/TCipher_3DES.h"
#include "dbengine/base/TCipher_3TDES.h"
#include "dbengine/base/TCipher_Blowfish.h"
#include "dbengine/base/TCipher_Rijndael.h"
#include "dbengine/base/TCipher_Square.h"
#include "dbengine/base/TCipher_Twofish.h"

#include <mutex>

namespace {

// Factory stored in the list: builds a cipher of type T from the password.
template <typename T>
std::unique_ptr<TCipher> Make(const std::string& password) {
    return std::make_unique<T>(password);
}

// Example: with no name, a class named TCipher_Blowfish loses its leading T and then everything
// through the first underscore, giving "Blowfish=". Asking for the name builds a cipher with an
// empty password, which stays unkeyed.
std::string EntryText(TCipherClass cipherClass, const std::string& name,
                      const std::string& description) {
    std::string entryName = name;
    if (entryName.empty()) {
        entryName = cipherClass({})->ClassName();
        if (!entryName.empty() && entryName[0] == 'T')
            entryName.erase(0, 1);
        auto pos = entryName.find('_');
        if (pos != std::string::npos)
            entryName.erase(0, pos + 1);
    }
    return entryName + "=" + description;
}

struct CipherList {
    std::mutex lock;
    std::vector<TCipherClassEntry> entries;

    CipherList() {
        const std::pair<TCipherClass, const char*> builtIn[] = {
            {&Make<TCipher_Blowfish>, ""},
            {&Make<TCipher_Square>, ""},
            {&Make<TCipher_Twofish>, ""},
            {&Make<TCipher_1DES>, "DES Single 8byte"},
            {&Make<TCipher_2DES>, "DES Double 8byte"},
            {&Make<TCipher_2DDES>, "DES Double 16byte"},
            {&Make<TCipher_3DES>, "DES Triple 8byte"},
            {&Make<TCipher_3DDES>, "DES Triple 16byte"},
            {&Make<TCipher_3TDES>, "DES Triple 24byte"},
            {&Make<TCipher_Rijndael>, ""},
        };
        // Built-in entries get empty descriptions, so their texts end in "=".
        for (auto [cipherClass, name] : builtIn)
            entries.push_back({cipherClass, EntryText(cipherClass, name, "")});
    }
};

// Function-local static: built on the first call, and the language makes that initialisation
// thread-safe.
CipherList& List() {
    static CipherList list;
    return list;
}

} // namespace

// The text is built before the lock is taken, because building it may construct a cipher. Any
// older entry for the same factory is removed and the new one goes to the end.
void AddCipherClass(TCipherClass cipherClass, const std::string& name,
                    const std::string& description) {
    std::string text = EntryText(cipherClass, name, description);
    auto& list = List();
    std::lock_guard guard(list.lock);
    std::erase_if(list.entries,
                  [&](const TCipherClassEntry& e) { return e.cipherClass == cipherClass; });
    list.entries.push_back({cipherClass, text});
}

// Returns a snapshot; later registrations do not change it.
std::vector<TCipherClassEntry> GetCipherClassList() {
    auto& list = List();
    std::lock_guard guard(list.lock);
    return list.entries;
}
