#pragma once

#include "dbengine/base/TCipher.h"

#include <memory>
#include <string>
#include <vector>

// Makes a cipher of one class, keyed from the password when it is not empty.
using TCipherClass = std::unique_ptr<TCipher> (*)(const std::string& password);

struct TCipherClassEntry {
    TCipherClass cipherClass;
    std::string text; // "name=description"
};

// The process-wide list of cipher classes; the framework's own classes are registered
// on first use (Blowfish, Square, Twofish under their names, the DES family under
// "DES Single 8byte" and so on, Rijndael). An empty name is taken from the class name
// without its leading "T" and everything up to the first "_". Registering a class again
// replaces its entry. The engine itself picks ciphers by its algorithm codes.
void AddCipherClass(TCipherClass cipherClass, const std::string& name,
                    const std::string& description);
std::vector<TCipherClassEntry> GetCipherClassList();
