/*
 * Checks how EQLMException builds its message from a native error code and a text. The plain
 * constructor appends the code padded with zeros to five digits. CreateFmt fills a printf-style
 * format and pads the code with blanks. When the arguments do not fit the format, the raw text is
 * kept with "Arguments are invalid!" added. A separate test catches the exception through its
 * Exception base.
 */
#include "dbengine/base/EQLMException.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

// One table row: a factory lambda that builds a fresh exception for each case, plus the code and
// the full message it must give.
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
        // Every row shares the same checks, so the case name is attached to any failure inside the
        // loop.
        SCOPED_TRACE(c.name);
        EQLMException e = c.make();
        EXPECT_EQ(e.NativeError(), c.code);
        EXPECT_EQ(e.Message(), c.message);
        // what() must return the same text as Message().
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

} // namespace
