#pragma once

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

// dBase files for the shot-point tests, written by shapelib's dbfcreate and
// dbfadd: a writer that is not ours, so the reader is tested against the
// format as others write it.
namespace dbasefiles {

inline bool ToolsPresent() {
    return std::system("command -v dbfcreate >/dev/null 2>&1 && "
                       "command -v dbfadd >/dev/null 2>&1") == 0;
}

#define SKIP_WITHOUT_DBASE_TOOLS()                                                                 \
    if (!dbasefiles::ToolsPresent())                                                               \
    GTEST_SKIP() << "shapelib's dbfcreate and dbfadd are not installed (Debian package shapelib)"

inline std::string Quoted(const std::string& text) {
    std::string q = "'";
    for (char c : text)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

inline void Run(const std::string& command) {
    ASSERT_EQ(std::system((command + " >/dev/null").c_str()), 0) << command;
}

// `numericFields` as whole-number fields of width 6, then the rows' values.
inline void Write(const std::string& nativeFile, const std::vector<std::string>& numericFields,
                  const std::vector<std::vector<std::string>>& rows) {
    std::string create = "dbfcreate " + Quoted(nativeFile);
    for (const std::string& name : numericFields)
        create += " -n " + Quoted(name) + " 6 0";
    Run(create);
    for (const auto& row : rows) {
        std::string add = "dbfadd " + Quoted(nativeFile);
        for (const std::string& value : row)
            add += " " + Quoted(value);
        Run(add);
    }
}

inline std::string Read(const std::string& nativeFile) {
    std::ifstream in(nativeFile, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void Replace(const std::string& nativeFile, const std::string& bytes) {
    std::ofstream(nativeFile, std::ios::binary | std::ios::trunc) << bytes;
}

} // namespace dbasefiles
