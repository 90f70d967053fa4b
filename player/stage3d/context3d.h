// A Stage3D context drawn in software: buffers, programs, textures and render state as scripts
// set them, drawTriangles run through vertex programs, clipping, rasterizing with
// perspective-correct varyings, fragment programs, stencil, depth and blending into a back
// buffer, and present() making that buffer the picture shown beneath the display list.
// Pure computation: no painting library here; render/ composes the presented picture.
#pragma once

#include "agal_machine.h"
#include "texture.h"

#include "swf/agal/agal.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace lumigrab::player::stage3d {

enum class VertexFormat : std::uint8_t { Float1, Float2, Float3, Float4, Bytes4 };
enum class Compare : std::uint8_t { Always, Equal, Greater, GreaterEqual, Less, LessEqual, Never, NotEqual };
enum class BlendFactor : std::uint8_t {
    Zero, One, SourceColor, OneMinusSourceColor, SourceAlpha, OneMinusSourceAlpha,
    DestinationAlpha, OneMinusDestinationAlpha, DestinationColor, OneMinusDestinationColor,
};
enum class StencilAction : std::uint8_t {
    Keep, Zero, Set, IncrementSaturate, DecrementSaturate, Invert, IncrementWrap, DecrementWrap,
};
enum class Face : std::uint8_t { None, Front, Back, FrontAndBack };

// Limits of one context: a movie past them gets an error, never a hang or a huge allocation.
inline constexpr int kMaxBackBufferSide = 4096;
inline constexpr int kMaxVertices = 65535;
inline constexpr int kMaxIndices = 524287;
inline constexpr int kVertexConstants = 250;
inline constexpr int kFragmentConstants = 64;
inline constexpr std::size_t kMaxResourceBytes = std::size_t{512} << 20;
// Per presented frame.
inline constexpr std::uint64_t kMaxTrianglesPerFrame = 2'000'000;
inline constexpr std::uint64_t kMaxShadedPixelsPerFrame = 64'000'000;

struct VertexBuffer {
    VertexBuffer(int vertices, int wordsPerVertex);
    int vertices;
    int wordsPerVertex;
    std::vector<std::uint32_t> words;  // 32-bit words as uploaded; floats by their bits
    // Replaces `count` vertices from `start` with `data` (count * wordsPerVertex words).
    void upload(std::span<const std::uint32_t> data, int start, int count);
};

struct IndexBuffer {
    explicit IndexBuffer(int count);
    std::vector<std::uint16_t> indices;
    void upload(std::span<const std::uint16_t> data, int start, int count);
};

struct ShaderProgram {
    swf::agal::Program vertex;
    swf::agal::Program fragment;
};

// A picture of the back buffer: straight RGBA bytes, row by row, as a texture level holds them.
using Picture = TextureLevel;

struct ScissorRect {
    int x = 0, y = 0, width = 0, height = 0;
};

class Context3D {
public:
    Context3D();

    void configureBackBuffer(int width, int height, bool depthAndStencil);
    int backBufferWidth() const { return back_.width; }
    int backBufferHeight() const { return back_.height; }
    // mask: 1 colour, 2 depth, 4 stencil.
    void clear(float r, float g, float b, float a, float depth, std::uint32_t stencil, std::uint32_t mask);

    void setProgram(std::shared_ptr<const ShaderProgram> program) { program_ = std::move(program); }
    // Writes `values` (four to a register) from register `first` on.
    void setProgramConstants(swf::agal::ShaderType type, int first, std::span<const float> values);
    void setVertexBufferAt(int index, std::shared_ptr<const VertexBuffer> buffer, int offset, VertexFormat format);
    void setTextureAt(int sampler, std::shared_ptr<const Texture> texture);
    void setSamplerStateAt(int sampler, swf::agal::Wrap wrap, swf::agal::Filter filter, swf::agal::MipFilter mip);
    void setBlendFactors(BlendFactor source, BlendFactor destination);
    void setDepthTest(bool write, Compare compare);
    void setCulling(Face face) { culling_ = face; }
    void setStencilActions(Face face, Compare compare, StencilAction bothPass, StencilAction depthFail,
                           StencilAction stencilFail);
    void setStencilReferenceValue(std::uint8_t reference, std::uint8_t readMask, std::uint8_t writeMask);
    void setScissorRectangle(std::optional<ScissorRect> rect) { scissor_ = rect; }
    void setColorMask(bool r, bool g, bool b, bool a) { colorMask_ = {r, g, b, a}; }

    // Draws into side `surface` (0 but for cube textures) of the top level of `texture`
    // until setRenderToBackBuffer; with `depthAndStencil` the texture gets buffers of its own.
    void setRenderToTexture(std::shared_ptr<Texture> texture, bool depthAndStencil, int surface);
    void setRenderToBackBuffer();

    // Draws `count` triangles (-1: to the end of the buffer) from index `first`.
    void drawTriangles(const IndexBuffer& indices, int first, int count);
    void present();

    // What present() last made visible; empty before the first present.
    const Picture& presented() const { return front_; }
    // The back buffer now, for drawToBitmapData.
    const Picture& backBuffer() const { return back_; }

    // Bytes of buffers and textures the scripts created, against kMaxResourceBytes.
    void chargeResource(std::size_t bytes);
    void releaseResource(std::size_t bytes);

private:
    struct Shaded {
        std::array<float, 4> position{};
        std::array<Vec4, kMaxVaryings> varyings{};
    };
    struct StencilSide {
        Compare compare = Compare::Always;
        StencilAction pass = StencilAction::Keep;
        StencilAction depthFail = StencilAction::Keep;
        StencilAction fail = StencilAction::Keep;
    };
    struct Binding {
        std::shared_ptr<const VertexBuffer> buffer;
        int offset = 0;
        VertexFormat format = VertexFormat::Float4;
    };

    void drawTriangle(const Shaded& a, const Shaded& b, const Shaded& c, int varyingCount);
    void rasterize(const std::array<Shaded, 3>& v, int varyingCount);
    void shadeQuad(int x, int y, const std::array<bool, 4>& inside, const std::array<Vec4, 4>& bary,
                   const std::array<Shaded, 3>& v, int varyingCount, bool front);
    std::uint8_t applyStencil(StencilAction action, std::uint8_t value) const;

    // Where drawing goes: the back buffer or a texture, each with its depth and stencil.
    struct Target {
        Picture* picture = nullptr;
        std::vector<float>* depth = nullptr;
        std::vector<std::uint8_t>* stencil = nullptr;
    };
    Target target();

    Picture back_;
    Picture front_;
    std::vector<float> depth_;
    std::vector<std::uint8_t> stencil_;
    std::shared_ptr<Texture> renderTexture_;
    int renderSurface_ = 0;
    std::vector<float> textureDepth_;
    std::vector<std::uint8_t> textureStencil_;

    std::shared_ptr<const ShaderProgram> program_;
    std::array<Vec4, kVertexConstants> vertexConstants_{};
    std::array<Vec4, kFragmentConstants> fragmentConstants_{};
    std::array<Binding, kMaxAttributes> attributes_{};
    std::array<std::shared_ptr<const Texture>, kMaxSamplers> textures_{};
    std::array<TextureUnit, kMaxSamplers> units_{};
    BlendFactor blendSource_ = BlendFactor::One;
    BlendFactor blendDestination_ = BlendFactor::Zero;
    bool depthWrite_ = true;
    Compare depthCompare_ = Compare::Less;
    Face culling_ = Face::None;
    StencilSide stencilFront_;
    StencilSide stencilBack_;
    std::uint8_t stencilReference_ = 0;
    std::uint8_t stencilReadMask_ = 0xff;
    std::uint8_t stencilWriteMask_ = 0xff;
    std::optional<ScissorRect> scissor_;
    std::array<bool, 4> colorMask_{true, true, true, true};

    std::uint64_t trianglesThisFrame_ = 0;
    std::uint64_t pixelsThisFrame_ = 0;
    std::size_t resourceBytes_ = 0;
    std::unique_ptr<AgalMachine> fragmentMachine_;
};

}  // namespace lumigrab::player::stage3d
