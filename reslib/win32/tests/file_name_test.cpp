// The file name of an ANSI path in code page 936, as the library cuts it.
#include "file_io.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

struct NameCase {
    std::string_view path;
    std::string_view name;
};

// 孿 is 8C 5C: its second byte is a backslash that separates nothing.
constexpr NameCase nameCases[] = {
    {"C:\\movies\\clip.swf", "clip.swf"},
    {"C:clip.swf", "clip.swf"},
    {"C:\\movies/clip.swf", "clip.swf"},
    {"clip.swf", "clip.swf"},
    {"C:\\movies\\", ""},
    {"C:\\\xd6\xd0\xce\xc4\\\x8c\x5c.swf", "\x8c\x5c.swf"},
    {"C:\\\x8c\x5c\\\xd3\xb0\xc6\xac.swf", "\xd3\xb0\xc6\xac.swf"},
    {"\x8c\x5c\x8c\x5c", "\x8c\x5c\x8c\x5c"},
    {"a\\\x8c\x5c:b", "b"},
    // A lead byte at the very end has no second byte to shield.
    {"a\\b\x8c", "b\x8c"},
};

TEST(FileNameOf, CutsAfterTheLastSeparatorOutsideDoubleByteCharacters)
{
    for (const NameCase& c : nameCases) EXPECT_EQ(kalvex::fileNameOf(c.path), c.name) << c.path;
}

}  // namespace
