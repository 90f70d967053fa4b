/*
 * Drives Context3D end to end: programs assembled from AGAL text, vertex and index buffers filled
 * from literal floats, draws into small back buffers or textures, and single pixels read back and
 * compared. The Flat fixture gives an 8x8 buffer cleared to opaque black with depth 1, plus a
 * program that takes va0 as the clip position and paints fc0. Each test then changes one piece of
 * state (blending, depth, stencil, culling, scissor, colour mask, render target or sampler) and
 * checks its effect. Texture sampling and the calls the context must refuse are checked as well.
 */
#include "player/stage3d/context3d.h"
#include "player/stage3d/stage3d_error.h"

#include "agal_assembler.h"

#include <gtest/gtest.h>

#include <bit>
#include <initializer_list>
#include <memory>
#include <vector>

namespace lumigrab::player::stage3d {
namespace {

using swf::agal::ShaderType;
using testing::AgalShader;
using testing::assembleAgal;

// Assembles both stages with the default version and decodes them into one shared program for
// setProgram.
std::shared_ptr<ShaderProgram> program(const char* vertex, const char* fragment) {
    auto p = std::make_shared<ShaderProgram>();
    p->vertex = swf::agal::readProgram(assembleAgal(AgalShader::Vertex, vertex));
    p->fragment = swf::agal::readProgram(assembleAgal(AgalShader::Fragment, fragment));
    return p;
}

// Vertices of (x, y, z, w) followed by `extra` more floats each.
std::shared_ptr<VertexBuffer> vertices(int perVertex, std::initializer_list<float> values) {
    // Integer division gives the vertex count; trailing floats that do not fill a whole vertex are
    // dropped.
    const int count = static_cast<int>(values.size()) / perVertex;
    auto b = std::make_shared<VertexBuffer>(count, perVertex);
    std::vector<std::uint32_t> words;
    // Floats are stored by their bit patterns because VertexBuffer keeps raw 32-bit words.
    for (const float v : values) words.push_back(std::bit_cast<std::uint32_t>(v));
    b->upload(words, 0, count);
    return b;
}

IndexBuffer indices(std::initializer_list<std::uint16_t> values) {
    IndexBuffer b(static_cast<int>(values.size()));
    b.upload(std::vector<std::uint16_t>(values), 0, static_cast<int>(values.size()));
    return b;
}

std::array<std::uint8_t, 4> pixel(const Picture& p, int x, int y) {
    // Four bytes per pixel, row after row: pixel (3, 1) of an 8-wide picture starts at byte (1 * 8
    // + 3) * 4 = 44.
    const std::size_t at = (static_cast<std::size_t>(y) * p.width + x) * 4;
    return {p.rgba[at], p.rgba[at + 1], p.rgba[at + 2], p.rgba[at + 3]};
}

// A context of 8x8 pixels with a program that passes va0 as the position and shades fc0.
struct Flat {
    Context3D cx;
    Flat() {
        cx.configureBackBuffer(8, 8, true);
        // Mask 7 clears colour, depth and stencil together; depth 1 lets any z below 1 pass the
        // default Less test.
        cx.clear(0, 0, 0, 1, 1, 0, 7);
        cx.setProgram(program("mov op, va0", "mov oc, fc0"));
    }
    void colour(float r, float g, float b, float a = 1) {
        const float c[] = {r, g, b, a};
        // Writes the four floats into fragment register fc0, the colour the Flat program paints.
        cx.setProgramConstants(ShaderType::Fragment, 0, c);
    }
    void draw(std::shared_ptr<VertexBuffer> v, const IndexBuffer& i) {
        cx.setVertexBufferAt(0, std::move(v), 0, VertexFormat::Float4);
        // A count of -1 draws every triangle the index buffer holds.
        cx.drawTriangles(i, 0, -1);
    }
};

// Two triangles covering the whole back buffer, sharing its diagonal.
std::shared_ptr<VertexBuffer> fullScreen(float z = 0.5f) {
    // Corners run top-left, top-right, bottom-right, bottom-left in clip space, so indices 0,1,2
    // and 0,2,3 split the screen along the diagonal from top-left to bottom-right.
    return vertices(4, {-1, 1, z, 1, 1, 1, z, 1, 1, -1, z, 1, -1, -1, z, 1});
}

TEST(Context3D, SharedEdgesShadeEveryPixelOnceAndPresentShowsTheBackBuffer) {
    Flat f;
    // Additive blending makes any pixel shaded twice show up: 0.25 becomes 64 once, but would be
    // about 128 twice.
    f.cx.setBlendFactors(BlendFactor::One, BlendFactor::One);
    f.colour(0.25f, 0, 0, 0);
    f.draw(fullScreen(), indices({0, 1, 2, 0, 2, 3}));
    EXPECT_TRUE(f.cx.presented().rgba.empty());
    f.cx.present();
    const Picture& p = f.cx.presented();
    ASSERT_EQ(p.width, 8);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) ASSERT_EQ(pixel(p, x, y)[0], 64) << x << "," << y;
    }
}

TEST(Context3D, ClipSpaceMapsToPixelsWithYUp) {
    Flat f;
    f.colour(1, 0, 0);
    // The top-left quarter of the buffer.
    f.draw(vertices(4, {-1, 1, 0, 1, 0, 1, 0, 1, 0, 0, 0, 1, -1, 0, 0, 1}), indices({0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(pixel(f.cx.backBuffer(), 0, 0), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
    EXPECT_EQ(pixel(f.cx.backBuffer(), 3, 3)[0], 255);
    EXPECT_EQ(pixel(f.cx.backBuffer(), 4, 3)[0], 0);
    EXPECT_EQ(pixel(f.cx.backBuffer(), 3, 4)[0], 0);
}

TEST(Context3D, DepthTestKeepsTheNearerSurface) {
    Flat f;
    f.colour(1, 0, 0);
    // The red surface at 0.25 is drawn first, so the green one at 0.75 fails Less and pixel (4, 4)
    // stays red.
    f.draw(fullScreen(0.25f), indices({0, 1, 2, 0, 2, 3}));
    f.colour(0, 1, 0);
    f.draw(fullScreen(0.75f), indices({0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(pixel(f.cx.backBuffer(), 4, 4)[0], 255);
    // Greater lets 0.75 pass against the stored 0.25, and write = false leaves 0.25 in the depth
    // buffer.
    f.cx.setDepthTest(false, Compare::Greater);
    f.draw(fullScreen(0.75f), indices({0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(pixel(f.cx.backBuffer(), 4, 4)[1], 255);
    // Depth was not written: a surface at 0.5 still passes LESS against 0.25 nowhere.
    f.cx.setDepthTest(true, Compare::Less);
    f.colour(0, 0, 1);
    f.draw(fullScreen(0.5f), indices({0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(pixel(f.cx.backBuffer(), 4, 4)[2], 0);
}

TEST(Context3D, StencilMasksALaterDraw) {
    Flat f;
    // Write 1 into the stencil where the left half is drawn, with no colour.
    f.cx.setColorMask(false, false, false, false);
    f.cx.setDepthTest(false, Compare::Always);
    f.cx.setStencilReferenceValue(1, 0xff, 0xff);
    f.cx.setStencilActions(Face::FrontAndBack, Compare::Always, StencilAction::Set, StencilAction::Keep,
                           StencilAction::Keep);
    f.draw(vertices(4, {-1, 1, 0, 1, 0, 1, 0, 1, 0, -1, 0, 1, -1, -1, 0, 1}), indices({0, 1, 2, 0, 2, 3}));
    f.cx.setColorMask(true, true, true, true);
    // Equal against reference 1 now passes only where the first draw set the stencil, so the
    // full-screen white lands on the left half alone.
    f.cx.setStencilActions(Face::FrontAndBack, Compare::Equal, StencilAction::Keep, StencilAction::Keep,
                           StencilAction::Keep);
    f.colour(1, 1, 1);
    f.draw(fullScreen(), indices({0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(pixel(f.cx.backBuffer(), 1, 4)[0], 255);
    EXPECT_EQ(pixel(f.cx.backBuffer(), 6, 4)[0], 0);
}

TEST(Context3D, CullingScissorColourMaskAndBlending) {
    Flat f;
    // (0, 1, 2) runs clockwise on screen: a front face; (0, 2, 1) a back face.
    f.colour(1, 0, 0);
    // Triangle 0,1,2 covers the upper-right half, which contains pixel (6, 1): culling Front drops
    // it, culling Back draws it.
    f.cx.setCulling(Face::Front);
    f.draw(fullScreen(), indices({0, 1, 2}));
    EXPECT_EQ(pixel(f.cx.backBuffer(), 6, 1)[0], 0);
    f.cx.setCulling(Face::Back);
    f.draw(fullScreen(), indices({0, 1, 2}));
    EXPECT_EQ(pixel(f.cx.backBuffer(), 6, 1)[0], 255);
    f.cx.setCulling(Face::None);

    f.cx.clear(0, 0, 0, 1, 1, 0, 7);
    // The rectangle covers pixels 2..4 in both directions; (5, 2) and (1, 4) fall just outside it.
    f.cx.setScissorRectangle(ScissorRect{2, 2, 3, 3});
    // Red is masked, so the yellow fill writes only green while the cleared red 0 and alpha 255
    // remain.
    f.cx.setColorMask(false, true, true, true);
    f.colour(1, 1, 0);
    f.draw(fullScreen(), indices({0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(pixel(f.cx.backBuffer(), 2, 2), (std::array<std::uint8_t, 4>{0, 255, 0, 255}));
    EXPECT_EQ(pixel(f.cx.backBuffer(), 5, 2)[1], 0);
    EXPECT_EQ(pixel(f.cx.backBuffer(), 1, 4)[1], 0);

    f.cx.setScissorRectangle(std::nullopt);
    f.cx.setColorMask(true, true, true, true);
    f.cx.clear(0, 0, 1, 1, 1, 0, 7);
    f.cx.setDepthTest(false, Compare::Always);
    // Half-alpha red over blue gives 0.5 * 1 in red and 0.5 * 1 in blue; 127.5 rounds to 128 in
    // both.
    f.cx.setBlendFactors(BlendFactor::SourceAlpha, BlendFactor::OneMinusSourceAlpha);
    f.colour(1, 0, 0, 0.5f);
    f.draw(fullScreen(), indices({0, 1, 2, 0, 2, 3}));
    const auto mixed = pixel(f.cx.backBuffer(), 4, 4);
    EXPECT_EQ(mixed[0], 128);
    EXPECT_EQ(mixed[2], 128);
}

TEST(Context3D, VaryingsInterpolateWithPerspective) {
    Context3D cx;
    cx.configureBackBuffer(16, 1, false);
    cx.clear(0, 0, 0, 0, 1, 0, 7);
    cx.setProgram(program("mov op, va0\nmov v0, va1", "mov oc, v0"));
    // A strip across the row: the left edge at w = 1, the right edge at w = 3.
    auto v = vertices(8, {-1, -1, 0, 1, 0, 0, 0, 1,
                          -1, 1, 0, 1, 0, 0, 0, 1,
                          3, 3, 0, 3, 1, 0, 0, 1,
                          3, -3, 0, 3, 1, 0, 0, 1});
    cx.setVertexBufferAt(0, v, 0, VertexFormat::Float4);
    // Attribute 1 reads the same buffer four words in, so v0 receives the colour.
    cx.setVertexBufferAt(1, v, 4, VertexFormat::Float4);
    cx.drawTriangles(indices({0, 1, 2, 0, 2, 3}), 0, -1);
    // Screen x = (s + 0.5) / 16 across; perspective gives t = s / (3 - 2s), not s.
    for (const int px : {4, 8, 12}) {
        // Pixel 8 gives s = 8.5 / 16 = 0.53125 and t = 0.53125 / 1.9375 = 0.274, about 70 of 255
        // rather than the 135 that plain screen interpolation would give.
        const double s = (px + 0.5) / 16.0;
        const double t = s / (3 - 2 * s);
        EXPECT_NEAR(pixel(cx.backBuffer(), px, 0)[0], t * 255, 1.0) << px;
    }
}

TEST(Context3D, TrianglesBehindTheEyeAreClippedNotWrapped) {
    Flat f;
    f.colour(1, 1, 1);
    // One vertex behind the eye (w < 0): the part in front of it reaches up past the top of
    // the picture, where dividing by a negative w would have put the vertex below it.
    f.draw(vertices(4, {-1, -1, 0, 1, 1, -1, 0, 1, 0, 3, 0, -1}), indices({0, 1, 2}));
    // The clipped triangle still reaches both top corners and the bottom middle of the buffer.
    for (const auto& [x, y] : {std::pair{0, 0}, {7, 0}, {4, 7}}) EXPECT_EQ(pixel(f.cx.backBuffer(), x, y)[0], 255) << x << "," << y;
}

TEST(Context3D, TexturesSampleWithWrapFilterAndMips) {
    // A mipmapped 2x2 texture has two levels, 2x2 and 1x1.
    Texture t(Texture::Kind::Flat, 2, 2, true);
    // Level 0: red, green / blue, white. Level 1: grey.
    t.upload(0, 0, std::vector<std::uint8_t>{255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255});
    t.upload(0, 1, std::vector<std::uint8_t>{128, 128, 128, 255});
    SamplerSettings s;
    // u = 0.25 lands in texel column 0, the red texel.
    EXPECT_EQ(t.sample({0.25f, 0.25f, 0, 0}, 0, s)[0], 1);
    EXPECT_EQ(t.sample({1.25f, 0.75f, 0, 0}, 0, s)[2], 1);  // clamped to the bottom-right texel
    s.wrap = swf::agal::Wrap::Repeat;
    EXPECT_EQ(t.sample({1.25f, 0.75f, 0, 0}, 0, s)[2], 1);  // repeats to the bottom-left one
    s.filter = swf::agal::Filter::Linear;
    // Linear at u = 0.5 falls halfway between the red and green texel centres on the top row, so
    // green is 0.5.
    EXPECT_NEAR(t.sample({0.5f, 0.25f, 0, 0}, 0, s)[1], 0.5f, 1e-6);
    s.mip = swf::agal::MipFilter::Nearest;
    EXPECT_NEAR(t.sample({0.25f, 0.25f, 0, 0}, 1, s)[0], 128 / 255.0f, 1e-6);
    s.mip = swf::agal::MipFilter::Linear;
    // At lod 0.5 the level-0 sample is red (blue 0) and level 1 is grey (blue 128/255); mixing
    // them half and half gives about 64/255.
    EXPECT_NEAR(t.sample({0.25f, 0.25f, 0, 0}, 0.5f, s)[2], (0 + 128 / 255.0f) / 2, 1e-2);

    Texture cube(Texture::Kind::Cube, 1, 1, false);
    for (int side = 0; side < 6; ++side) cube.upload(side, 0, std::vector<std::uint8_t>{static_cast<std::uint8_t>(side * 10), 0, 0, 0});
    // Each direction's largest axis picks the side in the order +x, -x, +y, -y, +z, -z; side n
    // holds red n * 10.
    const std::pair<Vec4, int> directions[] = {
        {{1, 0.2f, 0.1f, 0}, 0}, {{-1, 0, 0, 0}, 1}, {{0, 2, 1, 0}, 2}, {{0, -2, 1, 0}, 3}, {{0, 0, 3, 0}, 4}, {{0.5f, 0, -3, 0}, 5},
    };
    for (const auto& [d, side] : directions) EXPECT_NEAR(cube.sample(d, 0, {})[0] * 255, side * 10, 1e-3) << side;

    // 3x4 fails as a non-power of two; 8192x1 consists of powers of two, so it fails on the side
    // limit.
    EXPECT_THROW(Texture(Texture::Kind::Flat, 3, 4, false), Stage3dError);
    EXPECT_THROW(Texture(Texture::Kind::Flat, 8192, 1, false), Stage3dError);
    EXPECT_NO_THROW(Texture(Texture::Kind::Rectangle, 3, 5, false));
    EXPECT_THROW(t.upload(0, 0, std::vector<std::uint8_t>(3)), Stage3dError);
    // Level 2 does not exist in a two-level texture.
    EXPECT_THROW(t.upload(0, 2, std::vector<std::uint8_t>(4)), Stage3dError);
}

TEST(Context3D, TexturedQuadPicksItsMipLevelFromTheScreenFootprint) {
    Context3D cx;
    cx.configureBackBuffer(4, 4, false);
    cx.clear(0, 0, 0, 1, 1, 0, 7);
    cx.setProgram(program("mov op, va0\nmov v0, va1", "tex oc, v0, fs0 <2d,nearest,mipnearest>"));
    // A 16x16 mipmapped texture has five levels: 16, 8, 4, 2 and 1 texels a side.
    auto t = std::make_shared<Texture>(Texture::Kind::Flat, 16, 16, true);
    // Level 2 (4x4) is what a 4x4 picture of the whole texture reads: make it the only green one.
    for (int level = 0; level < t->levelCount(); ++level) {
        const auto& l = t->level(0, level);
        std::vector<std::uint8_t> rgba(l.rgba.size(), 0);
        for (std::size_t i = 1; i < rgba.size(); i += 4) rgba[i] = level == 2 ? 255 : 0;
        t->upload(0, level, rgba);
    }
    cx.setTextureAt(0, t);
    // Six floats per vertex: a clip position, then the uv of that corner, with (0, 0) at the
    // top-left.
    auto v = vertices(6, {-1, 1, 0, 1, 0, 0, 1, 1, 0, 1, 1, 0, 1, -1, 0, 1, 1, 1, -1, -1, 0, 1, 0, 1});
    cx.setVertexBufferAt(0, v, 0, VertexFormat::Float4);
    cx.setVertexBufferAt(1, v, 4, VertexFormat::Float2);
    cx.drawTriangles(indices({0, 1, 2, 0, 2, 3}), 0, -1);
    // Sixteen texels across four pixels is four texels per pixel, which selects level 2, the only
    // green one.
    EXPECT_EQ(pixel(cx.backBuffer(), 1, 2)[1], 255);
    // setSamplerStateAt overrides the program's own sampler fields.
    cx.setSamplerStateAt(0, swf::agal::Wrap::Clamp, swf::agal::Filter::Nearest, swf::agal::MipFilter::None);
    cx.drawTriangles(indices({0, 1, 2, 0, 2, 3}), 0, -1);
    // MipFilter::None forces level 0, which is black, so the green disappears.
    EXPECT_EQ(pixel(cx.backBuffer(), 1, 2)[1], 0);
}

TEST(Context3D, DrawsIntoATextureAndSamplesItAfterwards) {
    Flat f;
    auto t = std::make_shared<Texture>(Texture::Kind::Flat, 4, 4, false);
    // A 4x4 target with depth and stencil of its own; the clear that follows fills the texture
    // with blue and leaves the back buffer alone.
    f.cx.setRenderToTexture(t, true, 0);
    f.cx.clear(0, 0, 1, 1, 1, 0, 7);
    f.colour(1, 0, 0);
    // The top half of the texture turns red; the back buffer is not touched.
    f.draw(vertices(4, {-1, 1, 0, 1, 1, 1, 0, 1, 1, 0, 0, 1, -1, 0, 0, 1}), indices({0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(t->level(0, 0).rgba[0], 255);
    // Byte (3 * 4) * 4 + 2 is the blue channel of texel (0, 3) on the bottom row, which stays at
    // the cleared blue.
    EXPECT_EQ(t->level(0, 0).rgba[(3 * 4) * 4 + 2], 255);
    EXPECT_EQ(pixel(f.cx.backBuffer(), 0, 0)[0], 0);

    f.cx.setRenderToBackBuffer();
    f.cx.setProgram(program("mov op, va0\nmov v0, va1", "tex oc, v0, fs0 <2d,nearest>"));
    f.cx.setTextureAt(0, t);
    auto v = vertices(6, {-1, 1, 0, 1, 0, 0, 1, 1, 0, 1, 1, 0, 1, -1, 0, 1, 1, 1, -1, -1, 0, 1, 0, 1});
    f.cx.setVertexBufferAt(0, v, 0, VertexFormat::Float4);
    f.cx.setVertexBufferAt(1, v, 4, VertexFormat::Float2);
    f.cx.drawTriangles(indices({0, 1, 2, 0, 2, 3}), 0, -1);
    // Texture row 0 maps to the top of the screen, so row 1 reads the red half and row 6 the blue
    // half.
    EXPECT_EQ(pixel(f.cx.backBuffer(), 3, 1), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
    EXPECT_EQ(pixel(f.cx.backBuffer(), 3, 6), (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
}

TEST(Context3D, RefusesWhatCannotBeDrawn) {
    Context3D fresh;
    IndexBuffer three = indices({0, 1, 2});
    // A fresh context has no back buffer, no program and no attributes, so drawing is refused.
    EXPECT_THROW(fresh.drawTriangles(three, 0, -1), Stage3dError);
    EXPECT_THROW(fresh.configureBackBuffer(0, 10, false), Stage3dError);
    // 70000 vertices is past kMaxVertices (65535); an index buffer must hold at least one index.
    EXPECT_THROW(VertexBuffer(70000, 4), Stage3dError);
    EXPECT_THROW(IndexBuffer(0), Stage3dError);

    Flat f;
    // Attribute 0 is not set yet.
    EXPECT_THROW(f.cx.drawTriangles(three, 0, -1), Stage3dError);
    f.cx.setVertexBufferAt(0, fullScreen(), 0, VertexFormat::Float4);
    // Two triangles need six indices, but the buffer holds three.
    EXPECT_THROW(f.cx.drawTriangles(three, 0, 2), Stage3dError);
    // Index 9 is past the four vertices the buffer has.
    EXPECT_THROW(f.cx.drawTriangles(indices({0, 1, 9}), 0, 1), Stage3dError);
    // Offset 2 plus four Float4 words overruns a four-word vertex.
    EXPECT_THROW(f.cx.setVertexBufferAt(0, fullScreen(), 2, VertexFormat::Float4), Stage3dError);
    const float tooMany[8] = {};
    // Eight floats fill registers 63 and 64, and fragment registers stop at 63.
    EXPECT_THROW(f.cx.setProgramConstants(ShaderType::Fragment, 63, tooMany), Stage3dError);
    auto buffer = std::make_shared<VertexBuffer>(3, 4);
    // Three vertices from vertex 1 reach vertex 3, past a three-vertex buffer.
    EXPECT_THROW(buffer->upload(std::vector<std::uint32_t>(12), 1, 3), Stage3dError);
}

}  // namespace
}  // namespace lumigrab::player::stage3d
