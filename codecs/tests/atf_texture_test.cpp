#include "codecs/atf_texture.h"
#include "codecs/decode_error.h"

#include <gtest/gtest.h>

#include <vector>

namespace lumigrab::codecs {
namespace {

// An ATF file of one 4x4 level in the current header: kind 5 (DXT5) or 3 (DXT1).
std::vector<std::uint8_t> atf(std::uint8_t kind, const std::vector<std::uint8_t>& block) {
    std::vector<std::uint8_t> body{kind, 2, 2, 1};
    const auto put32 = [&](std::uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) body.push_back(static_cast<std::uint8_t>(v >> s));
    };
    put32(static_cast<std::uint32_t>(block.size()));
    body.insert(body.end(), block.begin(), block.end());
    for (int other = 0; other < 3; ++other) put32(0);  // no blocks for the other chips
    std::vector<std::uint8_t> out{'A', 'T', 'F', 0, 0, 0, 0xff, 3};
    const auto n = static_cast<std::uint32_t>(body.size());
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(n >> s));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

TEST(AtfTexture, DecodesDxt5AndDxt1Blocks) {
    // Alpha 255 and 0 picked by index 0 and 1; colour 0 red, colour 1 blue picked by index 0 and 1:
    // the first row of texels takes (red, 255), the rest (blue, 0).
    const std::vector<std::uint8_t> dxt5{255, 0, 0x00, 0x90, 0x24, 0x49, 0x92, 0x24,
                                         0x00, 0xf8, 0x1f, 0x00, 0x00, 0x55, 0x55, 0x55};
    const AtfTexture t = decodeAtf(atf(5, dxt5));
    ASSERT_EQ(t.width, 4);
    ASSERT_EQ(t.levels, 1);
    const auto& rgba = t.level(0, 0).rgba;
    EXPECT_EQ((std::vector<std::uint8_t>(rgba.begin(), rgba.begin() + 4)), (std::vector<std::uint8_t>{255, 0, 0, 255}));
    EXPECT_EQ((std::vector<std::uint8_t>(rgba.begin() + 16 * 3 - 4 + 16, rgba.begin() + 16 * 3 + 16)),
              (std::vector<std::uint8_t>{0, 0, 255, 0}));

    // DXT1 with colour 0 <= colour 1: index 3 is transparent black.
    const AtfTexture one = decodeAtf(atf(3, {0x00, 0x00, 0x1f, 0x00, 0xff, 0xff, 0xff, 0xff}));
    EXPECT_EQ(one.level(0, 0).rgba[3], 0);
}

TEST(AtfTexture, RefusesDamagedOrUndecodedData) {
    const std::vector<std::uint8_t> block(16, 0);
    auto cut = atf(5, block);
    cut.resize(cut.size() - 20);
    auto jpegxr = atf(5, block);
    jpegxr[12] = 1;
    auto tooLarge = atf(5, block);
    tooLarge[13] = 13;
    for (const auto& bytes : {std::vector<std::uint8_t>{'A', 'T'}, std::vector<std::uint8_t>{'P', 'N', 'G', 0, 0, 0, 0xff, 3}, cut, jpegxr, tooLarge}) {
        EXPECT_THROW(decodeAtf(bytes), DecodeError);
    }
}

}  // namespace
}  // namespace lumigrab::codecs
