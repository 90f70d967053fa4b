#include "swf/utf8.h"

#include <gtest/gtest.h>

namespace lumigrab::swf {
namespace {

TEST(Utf8, WellFormedSequencesDecodeAndEncodeBack)
{
    // One, two, three and four bytes, the last one ending the text.
    const std::string text = "a\xC3\xA9\xE5\xAE\xBD\xF0\x9F\x98\x80";
    EXPECT_EQ(decodeUtf8(text, MalformedByte::Replacement), U"aé宽😀");
    EXPECT_EQ(encodeUtf8(U"aé宽😀"), text);
    EXPECT_EQ(decodeUtf8("\xC3\xA9", MalformedByte::Itself), U"é");
}

TEST(Utf8, MalformedBytesBecomeThemselvesOrTheReplacement)
{
    struct Case {
        const char* bytes;
        std::u32string itself;
        std::u32string replaced;
    };
    const Case cases[] = {
        {"\x80", U"\u0080", U"\uFFFD"},                                  // a stray continuation
        {"\xE5\xAE", U"\u00E5\u00AE", U"\uFFFD\uFFFD"},                  // a cut sequence
        {"\xC0\xAF", U"\u00C0\u00AF", U"\uFFFD\uFFFD"},                  // overlong
        {"\xED\xA0\x80", U"\u00ED\u00A0\u0080", U"\uFFFD\uFFFD\uFFFD"},  // a surrogate
        {"\xE9t\xE9", U"\u00E9t\u00E9", U"\uFFFDt\uFFFD"},               // Latin-1 text
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decodeUtf8(c.bytes, MalformedByte::Itself), c.itself) << c.bytes;
        EXPECT_EQ(decodeUtf8(c.bytes, MalformedByte::Replacement), c.replaced) << c.bytes;
        EXPECT_EQ(utf8SequenceLength(c.bytes), 0u) << c.bytes;
    }
}

}  // namespace
}  // namespace lumigrab::swf
