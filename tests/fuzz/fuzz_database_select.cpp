// Opens a database file whose bytes come from the fuzzer and reads every
// table of it with a SELECT, encrypted pages and BLOBs included (the
// password is "fuzz"): the engine refuses a damaged file or table with its
// own error; it never crashes, overruns or hangs.
#include "platform/rtl/Exception.h"
#include "tests/fuzz/TFuzzDatabase.h"
#include "tests/fuzz/TFuzzTarget.h"

#include <cctype>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

bool PlainName(const std::string& name) {
    if (name.empty())
        return false;
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_')
            return false;
    return true;
}

int Run(const uint8_t* data, size_t size) {
    TFuzzDatabase& engine = TFuzzDatabase::Instance();
    const std::string file = engine.File("input.adb");
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
    std::remove((file + "-journal").c_str());
    try {
        auto database = engine.Open(file, true);
        std::vector<std::string> names;
        database->GetTableNames(names);
        for (const std::string& name : names) {
            if (!PlainName(name))
                continue;
            try {
                TFuzzDatabase::Run("FUZZ", "SELECT * FROM " + name);
            } catch (const Exception&) {
            }
        }
        database->Close();
    } catch (const Exception&) {
    }
    return 0;
}

// A plain file and one encrypted with Rijndael, whose pages and memos the
// reader deciphers.
std::vector<std::string> Seeds() {
    std::vector<std::string> seeds;
    for (uint8_t algorithm : {0, 2}) {
        const std::string file = TFuzzDatabase::Instance().MakeSample(
            "sample" + std::to_string(algorithm) + ".adb", algorithm);
        std::ifstream in(file, std::ios::binary);
        seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return seeds;
}

} // namespace

SKYROW_FUZZ_TARGET("database_select", Run, Seeds)
