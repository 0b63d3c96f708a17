/*
 * Checks that ReadStoredInteger agrees with TQLMVariant's GetAsLargeInt for signed and unsigned
 * integer kinds at their limits, and that it refuses a double or a cleared variant without
 * changing its output.
 */
#include "dbengine/sql/QLMStoredInteger.h"

#include "dbengine/base/TQLMVariant.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

// Read as stored, every integer type gives what the variant's conversion to
// 64 bits gives, the extremes included; other values are left to it.
TEST(QLMStoredInteger, ReadsEachIntegerTypeAsTheConversionDoes) {
    // Each entry sets one integer kind, mostly at its smallest signed or largest unsigned value,
    // so both sign and width are tested.
    const std::function<void(TQLMVariant&)> values[] = {
        [](TQLMVariant& v) { v.SetAsShortInt(-128); },
        [](TQLMVariant& v) { v.SetAsSmallInt(-32768); },
        [](TQLMVariant& v) { v.SetAsInteger(-2147483647 - 1); },
        [](TQLMVariant& v) { v.SetAsLargeInt(-9223372036854775807LL - 1); },
        [](TQLMVariant& v) { v.SetAsByte(255); },
        [](TQLMVariant& v) { v.SetAsWord(65535); },
        [](TQLMVariant& v) { v.SetAsCardinal(4294967295U); },
        [](TQLMVariant& v) { v.SetAsInteger(7); },
    };
    for (const auto& set : values) {
        TQLMVariant value;
        set(value);
        int64_t stored = 0;
        ASSERT_TRUE(ReadStoredInteger(value, stored)) << value.DataType();
        EXPECT_EQ(stored, value.GetAsLargeInt()) << value.DataType();
    }
    TQLMVariant other;
    // Starts at 5 so that the last check shows that a refused read leaves the output unchanged.
    int64_t untouched = 5;
    other.SetAsDouble(1.0);
    EXPECT_FALSE(ReadStoredInteger(other, untouched));
    other.Clear(7);
    EXPECT_FALSE(ReadStoredInteger(other, untouched));
    EXPECT_EQ(untouched, 5);
}

} // namespace
