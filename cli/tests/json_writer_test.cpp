/*
 * Checks jsonString escaping, including the replacement of invalid UTF-8, and that the JsonObject
 * builder prints every field kind in the order it was added.
 */
#include "json_writer.h"

#include <gtest/gtest.h>

namespace lumigrab::cli {
namespace {

TEST(JsonWriter, StringsAreEscapedAndKeptValidUtf8)
{
    EXPECT_EQ(jsonString("a\"b\\c\n\t\x01"), R"("a\"b\\c\n\t\u0001")");
    EXPECT_EQ(jsonString("宽×高"), "\"宽×高\"");
    // A lone continuation byte, a cut sequence and an overlong form are not UTF-8.
    EXPECT_EQ(jsonString("a\x80" "b\xE5\xAE" "c\xC0\xAF"), R"("a\ufffdb\ufffd\ufffdc\ufffd\ufffd")");
}

TEST(JsonWriter, ObjectFieldsOfEveryKind)
{
    // An empty optional prints null, and raw inserts already formatted JSON without quoting it.
    const std::optional<int> none;
    const std::string text = JsonObject()
                                 .field("s", "x")
                                 .field("i", -3)
                                 .field("u", std::uint64_t{4000000000})
                                 .field("d", 29.96875)
                                 .field("b", true)
                                 .optional("n", none)
                                 .raw("o", JsonObject().str())
                                 .str();
    EXPECT_EQ(text, R"({"s":"x","i":-3,"u":4000000000,"d":29.96875,"b":true,"n":null,"o":{}})");
}

}  // namespace
}  // namespace lumigrab::cli
