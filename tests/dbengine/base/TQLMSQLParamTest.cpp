/*
 * Tests for SQL parameters. A save and load round trip keeps the name, type and value, and cut or
 * damaged streams give separate load codes. Assign takes a name only from another parameter.
 * TQLMSQLParams finds names ignoring case. CodeOfLoad rewinds the stream and loads into a fresh
 * parameter, returning the thrown code.
 */
#include "dbengine/base/TQLMSQLParam.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/TQLMMemoryStream.h"
#include "dbengine/base/TQLMSQLParams.h"
#include "tests/dbengine/base/support/QLMTestErrors.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

int32_t CodeOfLoad(TQLMMemoryStream& stream) {
    stream.SetPosition(0);
    TQLMSQLParam param;
    return CodeOf([&] { param.LoadFromStream(stream); });
}

TEST(TQLMSQLParam, StreamKeepsNameAndValue) {
    TQLMSQLParam param;
    param.SetName("Limit");
    param.SetAsLargeInt(1234567890123);
    TQLMMemoryStream stream;
    param.SaveToStream(stream);

    stream.SetPosition(0);
    TQLMSQLParam loaded;
    loaded.LoadFromStream(stream);
    EXPECT_EQ(loaded.Name(), "Limit");
    EXPECT_EQ(loaded.DataType(), param.DataType());
    EXPECT_EQ(loaded.GetAsLargeInt(), 1234567890123);

    // Name length 5, then "Limit": cutting into either fails with its own code.
    TQLMMemoryStream cut;
    // Two bytes end inside the 4-byte name length.
    cut.Write(stream.Memory(), 2);
    EXPECT_EQ(CodeOfLoad(cut), 11190);
    cut.SetSize(0);
    // Six bytes hold the length and only 2 of the 5 name characters.
    cut.Write(stream.Memory(), 6);
    EXPECT_EQ(CodeOfLoad(cut), 11191);

    // A damaged length is refused before anything is allocated for it.
    TQLMMemoryStream damaged;
    const int32_t huge = 0x7FFFFFF0;
    damaged.Write(&huge, 4);
    // The huge length gets the same code as a cut name.
    EXPECT_EQ(CodeOfLoad(damaged), 11191);
}

TEST(TQLMSQLParam, AssignTakesTheNameOnlyFromParameters) {
    TQLMSQLParam source;
    source.SetName("A");
    source.SetAsString("text");
    TQLMSQLParam target;
    target.SetName("B");
    target.Assign(source);
    EXPECT_EQ(target.Name(), "A");
    EXPECT_EQ(target.GetAsString(), "text");

    TQLMVariant plain;
    plain.SetAsInteger(3);
    // A plain variant brings only a value, so the name "A" stays.
    target.Assign(plain);
    EXPECT_EQ(target.Name(), "A");
    EXPECT_EQ(target.GetAsInteger(), 3);
}

TEST(TQLMSQLParams, FindsByNameIgnoringCase) {
    TQLMSQLParams params;
    TQLMSQLParam& first = params.Add();
    // A new parameter starts null with data type 0.
    EXPECT_TRUE(first.IsNull());
    EXPECT_EQ(first.DataType(), 0);
    first.SetName("\xC4rger"); // Windows-1252 A-diaeresis
    params.Add().SetName("ARGER");
    params.Add().SetName("\xC4RGER");
    EXPECT_EQ(params.GetCount(), 3);
    // Both the first and third names match ignoring case, and the earlier one is returned.
    EXPECT_EQ(params.FindParam("\xE4RGER"), &first); // a-diaeresis upper-cases too
    EXPECT_EQ(params.FindParam("arger"), &params.GetItem(1));
    EXPECT_EQ(params.FindParam("other"), nullptr);
    params.Clear();
    EXPECT_EQ(params.GetCount(), 0);
}

} // namespace
