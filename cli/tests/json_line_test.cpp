/*
 * Checks that JsonObject keeps its fields in insertion order. It also checks that jsonLine escapes
 * quotes, backslashes and control characters, and replaces bytes that are not UTF-8 with U+FFFD.
 */
#include "json_line.h"

#include <gtest/gtest.h>

namespace lumigrab::cli {
namespace {

TEST(JsonLine, FieldsKeepTheirOrderAndNamesThatAreNotUtf8StillPrint)
{
    JsonObject o;
    o["path"] = "b\"\\宽\n\x01" "a\x80" "c\xE5\xAE";
    o["frame"] = orNull(std::optional<int>());
    o["rate"] = 29.96875;
    // A value above the int range still prints as a plain integer.
    o["size"] = std::uint64_t{4000000000};
    o["error"] = JsonObject{{"kind", "none"}};
    EXPECT_EQ(jsonLine(o), "{\"path\":\"b\\\"\\\\宽\\n\\u0001a\xEF\xBF\xBD" "c\xEF\xBF\xBD\",\"frame\":null,"
                           "\"rate\":29.96875,\"size\":4000000000,\"error\":{\"kind\":\"none\"}}");
}

}  // namespace
}  // namespace lumigrab::cli
