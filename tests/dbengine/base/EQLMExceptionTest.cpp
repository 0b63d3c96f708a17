#include "dbengine/base/EQLMException.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

struct TMessageCase {
    const char* name;
    std::function<EQLMException()> make;
    int32_t code;
    const char* message;
};

TEST(EQLMException, MessageFormsAndCodes) {
    const TMessageCase cases[] = {
        {"plain five digits", [] { return EQLMException(30016, "Value is Null"); }, 30016,
         "Value is Null - Native error: 30016"},
        {"plain pads with zeros", [] { return EQLMException(2011, "Boom"); }, 2011,
         "Boom - Native error: 02011"},
        {"format pads with blanks", [] { return EQLMException::CreateFmt(2011, "Bad %d", {7}); },
         2011, "Bad 7 - Native error:  2011"},
        {"format five digits",
         [] {
             return EQLMException::CreateFmt(30004, "Memory limit exceeded (Limit = %d bytes)",
                                             {4096});
         },
         30004, "Memory limit exceeded (Limit = 4096 bytes) - Native error: 30004"},
        {"argument of the wrong kind",
         [] { return EQLMException::CreateFmt(30050, "Unknown DataType: '%s'", {12}); }, 30050,
         "Unknown DataType: '%s' Arguments are invalid! - Native error: 30050"},
        {"missing argument",
         [] { return EQLMException::CreateFmt(10413, "ItemNo = %d, ItemCount = %d", {5}); }, 10413,
         "ItemNo = %d, ItemCount = %d Arguments are invalid! - Native error: 10413"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EQLMException e = c.make();
        EXPECT_EQ(e.NativeError(), c.code);
        EXPECT_EQ(e.Message(), c.message);
        EXPECT_STREQ(e.what(), c.message);
    }
}

TEST(EQLMException, IsCaughtAsTheSystemRoot) {
    try {
        throw EQLMException(30001, "Invalid pointer");
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Invalid pointer - Native error: 30001");
    }
}

TEST(QLMFormat, Directives) {
    struct TCase {
        const char* format;
        std::initializer_list<TQLMFormatArg> args;
        const char* expected;
    };
    const TCase cases[] = {
        {"%.5d|%5d|%-5d|", {42, 42, 42}, "00042|   42|42   |"},
        {"%.3s", {"abcdef"}, "abc"},
        {"%x %X %.4x", {255, 255, 255}, "ff FF 00ff"},
        {"%1:s %0:s", {"a", "b"}, "b a"},
        {"%*d", {4, 7}, "   7"},
        {"100%%", {}, "100%"},
        {"%d", {int64_t{-9000000000}}, "-9000000000"},
        {"%.1f", {2.26}, "2.3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(QLMFormat(c.format, c.args), c.expected);
    }
    EXPECT_THROW(QLMFormat("%d", {"text"}), EQLMFormatError);
    EXPECT_THROW(QLMFormat("%s", {1.5}), EQLMFormatError);
    EXPECT_THROW(QLMFormat("%q", {1}), EQLMFormatError);
}

} // namespace
