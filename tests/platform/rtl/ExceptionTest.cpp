/*
 * Checks that an Exception subclass, which inherits its constructors and is caught through the
 * base, keeps its message in both Message() and what() and keeps its dynamic type.
 */
#include "platform/rtl/Exception.h"

#include <gtest/gtest.h>

namespace {
class EUnitError : public Exception {
public:
    using Exception::Exception;
};
} // namespace

TEST(Exception, SubclassIsCaughtAsBaseAndKeepsItsMessage) {
    try {
        throw EUnitError("Open:disk full");
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Open:disk full");
        EXPECT_STREQ(e.what(), "Open:disk full");
        EXPECT_NE(dynamic_cast<const EUnitError*>(&e), nullptr);
    }
}
