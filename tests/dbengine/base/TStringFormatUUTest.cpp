// UU and XX coding checked against the uuencode and uudecode tools: the body lines
// we write are the ones uuencode writes, and uudecode reads ours back.
#include "dbengine/base/TStringFormat_UU.h"
#include "dbengine/base/TStringFormat_XX.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace {

// Shared codecs; the tests only call their const methods.
const TStringFormat_UU Uu;
const TStringFormat_XX Xx;

// popen runs the command through the shell, and everything it writes to standard output is
// returned; exit status is ignored, and a pipe that fails to open gives empty text, which SetUp
// reads as the tool being missing.
std::string Shell(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[4096];
    // Reads until fread returns 0, which covers both end of output and a read error.
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n);
    pclose(pipe);
    return out;
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Binary mode keeps newline translation from altering samples, and the temporary stream closes at
// the end of the statement, before a tool reads the file.
void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Sizes around the 3-byte group and the 45-byte line, and every byte value.
std::vector<std::string> Samples() {
    std::vector<std::string> samples;
    for (std::size_t n : {1, 2, 3, 4, 44, 45, 46, 90, 91, 300}) {
        std::string s;
        for (std::size_t i = 0; i < n; ++i)
            s += char((i * 167 + 13) & 0xFF);
        samples.push_back(s);
    }
    return samples;
}

class UUCodingTools : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP in SetUp also keeps the test body from running.
        if (Shell("command -v uuencode").empty() || Shell("command -v uudecode").empty())
            GTEST_SKIP() << "uuencode/uudecode (sharutils) not installed";
        // The process ID in the folder name keeps parallel runs of the test binary out of each
        // other's files.
        folder = std::filesystem::temp_directory_path() / ("uu-test-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // uuencode's output without its "begin" and "end" lines.
    std::string ToolBody(const std::string& bytes) {
        WriteFile(folder / "in", bytes);
        std::string out = Shell("uuencode x < '" + (folder / "in").string() + "'");
        // Drops the "begin" line up to and including its newline.
        out.erase(0, out.find('\n') + 1);
        // Keeps all text before the last "end\n", so the body ends with the tool's final body
        // line.
        return out.substr(0, out.rfind("end\n"));
    }

    std::filesystem::path folder;
};

TEST_F(UUCodingTools, UUMatchesUuencodeAndUudecodeReadsIt) {
    for (const std::string& bytes : Samples()) {
        // EncodeTo writes body lines only, without begin and end, which is why it is compared with
        // ToolBody.
        std::string ours = Uu.EncodeTo(bytes.data(), bytes.size());
        EXPECT_EQ(ours, ToolBody(bytes)) << bytes.size() << " bytes";
        // An absolute output path in the begin line makes uudecode write into the test folder.
        WriteFile(folder / "ours.uu",
                  "begin 644 " + (folder / "out").string() + "\n" + ours + "end\n");
        // uudecode's own output is discarded; the check is the file it wrote.
        Shell("uudecode '" + (folder / "ours.uu").string() + "'");
        EXPECT_EQ(ReadFile(folder / "out"), bytes) << bytes.size() << " bytes";
        // Our decoder must read our own body back as well.
        EXPECT_EQ(Uu.DecodeFrom(ours.data(), ours.size()), bytes);
    }
}

TEST_F(UUCodingTools, XXIsUuencodesLayoutOverItsOwnAlphabet) {
    const std::string& uu = Uu.GetAlphabet();
    const std::string& xx = Xx.GetAlphabet();
    for (const std::string& bytes : Samples()) {
        std::string expected = ToolBody(bytes);
        // Each tool character is mapped to its index in the UU alphabet and then to the XX
        // character at that index; "& 63" keeps the index below 64, and newlines stay.
        for (char& c : expected)
            if (c != '\n')
                c = xx[uu.find(c) & 63];
        // XX output must match the tool's layout, with the same line lengths and padding, and only
        // the characters differ.
        std::string ours = Xx.EncodeTo(bytes.data(), bytes.size());
        EXPECT_EQ(ours, expected) << bytes.size() << " bytes";
        EXPECT_EQ(Xx.DecodeFrom(ours.data(), ours.size()), bytes);
    }
}

TEST(TStringFormat_UU, RegisteredAndTolerantWhenDecoding) {
    // Both codecs are registered, so FindTextFormat finds each by its own ID.
    EXPECT_EQ(FindTextFormat(Uu.GetFormatID())->GetFormatName(), "UU Coding");
    EXPECT_EQ(FindTextFormat(Xx.GetFormatID())->GetFormatName(), "XX Coding");
    // CR LF line ends, spaces for zero, and a line whose trailing blanks were stripped.
    EXPECT_EQ(DecodeText("#86)C\r\n`\r\n", -1, Uu.GetFormatID()), "abc");
    EXPECT_EQ(DecodeText("!0   \n`\n", -1, Uu.GetFormatID()), "@");
    EXPECT_EQ(DecodeText("!0\n`\n", -1, Uu.GetFormatID()), "@");
    // A "begin" header is not body text, so decoding it raises EStringFormat.
    EXPECT_THROW(DecodeText("begin 644 x\n", -1, Uu.GetFormatID()), EStringFormat);
    // UU text given to the XX decoder is refused.
    EXPECT_THROW(DecodeText("#86)C\n", -1, Xx.GetFormatID()), EStringFormat);
}

} // namespace
