/*
 * Software-renders indexed triangles into RGBA pixels, much like a Stage3D context. Buffers,
 * constants, textures and render state are checked and stored by the setters. drawTriangles runs
 * the vertex program once per distinct index through an AgalMachine, clips each triangle against
 * w, z >= 0 and z <= w, splits the result into a fan, and walks screen pixels in 2x2 quads. Each
 * quad goes through the fragment machine, then the stencil test, the depth test, blending and the
 * colour mask into the current target: the back buffer, or level 0 of a render texture with its
 * own depth and stencil. configureBackBuffer must come before clear, drawTriangles and present,
 * and present resets the per-frame triangle and pixel budgets.
 */
#include "context3d.h"

#include "stage3d_error.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>

namespace lumigrab::player::stage3d {

namespace {

using swf::agal::RegisterType;

// Clip space keeps vertices in front of the eye: w stays above this.
constexpr float kNearW = 1e-5f;

// NaN fails v > 0 and so becomes 0 like any negative value; inside the range, 0.5 gives
// lround(127.5) = 128.
std::uint8_t toByte(float v) {
    if (!(v > 0)) return 0;
    if (v >= 1) return 255;
    return static_cast<std::uint8_t>(std::lround(v * 255.0f));
}

// a is the new value and b the stored one: the depth test passes the fragment's z first, and the
// stencil test passes the masked reference first. An enum value outside the switch passes.
bool passes(Compare c, float a, float b) {
    switch (c) {
    case Compare::Always: return true;
    case Compare::Equal: return a == b;
    case Compare::Greater: return a > b;
    case Compare::GreaterEqual: return a >= b;
    case Compare::Less: return a < b;
    case Compare::LessEqual: return a <= b;
    case Compare::Never: return false;
    case Compare::NotEqual: return a != b;
    }
    return true;
}

// Alpha factors use channel 3 of their colour whatever channel is being blended. An unknown factor
// weighs the term as 0.
float factor(BlendFactor f, int channel, const Vec4& src, const Vec4& dst) {
    switch (f) {
    case BlendFactor::Zero: return 0;
    case BlendFactor::One: return 1;
    case BlendFactor::SourceColor: return src[channel];
    case BlendFactor::OneMinusSourceColor: return 1 - src[channel];
    case BlendFactor::SourceAlpha: return src[3];
    case BlendFactor::OneMinusSourceAlpha: return 1 - src[3];
    case BlendFactor::DestinationAlpha: return dst[3];
    case BlendFactor::OneMinusDestinationAlpha: return 1 - dst[3];
    case BlendFactor::DestinationColor: return dst[channel];
    case BlendFactor::OneMinusDestinationColor: return 1 - dst[channel];
    }
    return 0;
}

// Highest register of `type` a program reads (for varyings and attributes), plus one.
int registersRead(const swf::agal::Program& p, RegisterType type) {
    // Only non-relative sources and the index register of relative ones count. A relative base
    // range is not followed.
    int n = 0;
    for (const auto& ins : p.code) {
        // When the instruction samples, b names a sampler rather than a register, so it is
        // skipped.
        for (const auto* s : {&ins.a, &ins.b}) {
            if (s == &ins.b && ins.sampled) continue;
            if (!s->relative && s->type == type) n = std::max(n, s->index + 1);
            if (s->relative && s->indexType == type) n = std::max(n, s->index + 1);
        }
        // A matrix opcode reads the rows after its second source too.
        const int rows = ins.op == swf::agal::Opcode::M44 ? 4 : (ins.op == swf::agal::Opcode::M33 || ins.op == swf::agal::Opcode::M34) ? 3 : 1;
        // Extends the count over a matrix's extra rows: m44 with its b at va2 makes n at least 6.
        // A relative b gets no extra rows.
        if (!ins.b.relative && ins.b.type == type && !ins.sampled) n = std::max(n, ins.b.index + rows);
    }
    return n;
}

// A vertex as it passes through clipping: its clip-space position plus all its varyings, the same
// shape as Shaded.
struct ClipVertex {
    Vec4 position;
    std::array<Vec4, kMaxVaryings> varyings;
};

}  // namespace

// The members are set before the checks, but words is only filled once both ranges are known to be
// good.
VertexBuffer::VertexBuffer(int vertexCount, int perVertex) : vertices(vertexCount), wordsPerVertex(perVertex) {
    if (vertexCount < 1 || vertexCount > kMaxVertices) {
        throw Stage3dError("a vertex buffer holds 1 to " + std::to_string(kMaxVertices) + " vertices, not " +
                           std::to_string(vertexCount));
    }
    if (perVertex < 1 || perVertex > 64) {
        throw Stage3dError("a vertex holds 1 to 64 values, not " + std::to_string(perVertex));
    }
    words.assign(static_cast<std::size_t>(vertexCount) * perVertex, 0);
}

// count > vertices - start is used instead of start + count > vertices so that large ints cannot
// overflow the sum.
void VertexBuffer::upload(std::span<const std::uint32_t> data, int start, int count) {
    if (start < 0 || count < 0 || start > vertices || count > vertices - start) {
        throw Stage3dError("vertex upload of " + std::to_string(count) + " from " + std::to_string(start) +
                           " is outside a buffer of " + std::to_string(vertices));
    }
    // Three vertices of 5 words each need 15 words of data. Any extra words in data are ignored.
    const std::size_t n = static_cast<std::size_t>(count) * wordsPerVertex;
    if (data.size() < n) throw Stage3dError("vertex upload has fewer values than it names");
    std::copy_n(data.begin(), n, words.begin() + static_cast<std::ptrdiff_t>(start) * wordsPerVertex);
}

IndexBuffer::IndexBuffer(int count) {
    if (count < 1 || count > kMaxIndices) {
        throw Stage3dError("an index buffer holds 1 to " + std::to_string(kMaxIndices) + " indices, not " +
                           std::to_string(count));
    }
    indices.assign(static_cast<std::size_t>(count), 0);
}

// Has the same overflow-safe range check as the vertex upload, counted in indices.
void IndexBuffer::upload(std::span<const std::uint16_t> data, int start, int count) {
    const int size = static_cast<int>(indices.size());
    if (start < 0 || count < 0 || start > size || count > size - start) {
        throw Stage3dError("index upload of " + std::to_string(count) + " from " + std::to_string(start) +
                           " is outside a buffer of " + std::to_string(size));
    }
    if (data.size() < static_cast<std::size_t>(count)) throw Stage3dError("index upload has fewer values than it names");
    std::copy_n(data.begin(), count, indices.begin() + start);
}

Context3D::Context3D() = default;

// The subtraction form cannot wrap, because resourceBytes_ only grows through this check and so
// never passes kMaxResourceBytes.
void Context3D::chargeResource(std::size_t bytes) {
    if (bytes > kMaxResourceBytes - resourceBytes_) {
        throw Stage3dError("the context's buffers and textures would pass " +
                           std::to_string(kMaxResourceBytes >> 20) + " MB");
    }
    resourceBytes_ += bytes;
}

// Releasing more than was charged leaves the total at 0 instead of wrapping around.
void Context3D::releaseResource(std::size_t bytes) { resourceBytes_ -= std::min(bytes, resourceBytes_); }

// Resizing also clears colour to zero, depth to 1.0 and stencil to 0. Without depthAndStencil both
// buffers are empty, and shadeQuad then skips the stencil and depth tests.
void Context3D::configureBackBuffer(int width, int height, bool depthAndStencil) {
    if (width < 1 || height < 1 || width > kMaxBackBufferSide || height > kMaxBackBufferSide) {
        throw Stage3dError("back buffer size " + std::to_string(width) + "x" + std::to_string(height) +
                           " is out of range");
    }
    const std::size_t pixels = static_cast<std::size_t>(width) * height;
    back_.width = width;
    back_.height = height;
    back_.rgba.assign(pixels * 4, 0);
    depth_.assign(depthAndStencil ? pixels : 0, 1.0f);
    stencil_.assign(depthAndStencil ? pixels : 0, 0);
}

// The depth and stencil buffers go with the target, so render-to-texture never touches the back
// buffer's depth.
Context3D::Target Context3D::target() {
    if (renderTexture_) return {&renderTexture_->level(renderSurface_, 0), &textureDepth_, &textureStencil_};
    return {&back_, &depth_, &stencil_};
}

// A cube texture has six surfaces and any other kind has one. The texture's depth and stencil
// buffers are sized to its width times its height.
void Context3D::setRenderToTexture(std::shared_ptr<Texture> texture, bool depthAndStencil, int surface) {
    if (!texture) throw Stage3dError("setRenderToTexture with no texture");
    const int faces = texture->kind() == Texture::Kind::Cube ? 6 : 1;
    if (surface < 0 || surface >= faces) throw Stage3dError("surface " + std::to_string(surface) + " is out of range");
    const std::size_t pixels = static_cast<std::size_t>(texture->width()) * texture->height();
    textureDepth_.assign(depthAndStencil ? pixels : 0, 1.0f);
    textureStencil_.assign(depthAndStencil ? pixels : 0, 0);
    // The move happens only after width and height have been read through texture.
    renderTexture_ = std::move(texture);
    renderSurface_ = surface;
}

// Drops the texture's depth and stencil, so a later setRenderToTexture starts from fresh buffers.
void Context3D::setRenderToBackBuffer() {
    renderTexture_.reset();
    textureDepth_.clear();
    textureStencil_.clear();
}

// mask bit 1 is colour, bit 2 depth and bit 4 stencil. A back buffer is required even when a
// texture is the target. Stencil keeps only its low byte, so 0x1ff clears to 0xff.
void Context3D::clear(float r, float g, float b, float a, float depth, std::uint32_t stencil, std::uint32_t mask) {
    if (back_.width == 0) throw Stage3dError("clear before configureBackBuffer");
    const Target t = target();
    if ((mask & 1) != 0) {
        const std::array<std::uint8_t, 4> c{toByte(r), toByte(g), toByte(b), toByte(a)};
        auto& rgba = t.picture->rgba;
        for (std::size_t i = 0; i < rgba.size(); i += 4) std::copy(c.begin(), c.end(), rgba.begin() + static_cast<std::ptrdiff_t>(i));
    }
    // A non-finite depth clears to 1, and other values are clamped to 0..1.
    if ((mask & 2) != 0) std::fill(t.depth->begin(), t.depth->end(), std::clamp(std::isfinite(depth) ? depth : 1.0f, 0.0f, 1.0f));
    if ((mask & 4) != 0) std::fill(t.stencil->begin(), t.stencil->end(), static_cast<std::uint8_t>(stencil));
}

void Context3D::setProgramConstants(swf::agal::ShaderType type, int first, std::span<const float> values) {
    const bool vertex = type == swf::agal::ShaderType::Vertex;
    const int limit = vertex ? kVertexConstants : kFragmentConstants;
    // Rounds up, so 5 floats fill 2 registers. The last three components of the second register
    // keep their old values.
    const std::size_t registers = (values.size() + 3) / 4;
    // first may equal limit only when values is empty, because then zero registers are needed.
    if (first < 0 || first > limit || registers > static_cast<std::size_t>(limit - first)) {
        throw Stage3dError("constants from register " + std::to_string(first) + " pass the last of " +
                           std::to_string(limit));
    }
    Vec4* dst = vertex ? &vertexConstants_[static_cast<std::size_t>(first)] : &fragmentConstants_[static_cast<std::size_t>(first)];
    for (std::size_t i = 0; i < values.size(); ++i) dst[i / 4][i % 4] = values[i];
}

void Context3D::setVertexBufferAt(int index, std::shared_ptr<const VertexBuffer> buffer, int offset, VertexFormat format) {
    if (index < 0 || index >= kMaxAttributes) throw Stage3dError("vertex attribute " + std::to_string(index) + " is out of range");
    // Bytes4, and any format not listed, takes one 32-bit word of the vertex.
    const int width = format == VertexFormat::Float1 ? 1 : format == VertexFormat::Float2 ? 2
                    : format == VertexFormat::Float3 ? 3 : format == VertexFormat::Float4 ? 4 : 1;
    // A null buffer unbinds the attribute without a range check. drawTriangles later rejects it if
    // the program reads that attribute.
    if (buffer && (offset < 0 || offset + width > buffer->wordsPerVertex)) {
        throw Stage3dError("attribute " + std::to_string(index) + " reads past the values of a vertex");
    }
    attributes_[static_cast<std::size_t>(index)] = {std::move(buffer), offset, format};
}

void Context3D::setTextureAt(int sampler, std::shared_ptr<const Texture> texture) {
    if (sampler < 0 || sampler >= kMaxSamplers) throw Stage3dError("sampler " + std::to_string(sampler) + " is out of range");
    // units_ holds a raw pointer that the fragment machine reads. The shared_ptr stored in
    // textures_ keeps it alive, so the two must be set together.
    units_[static_cast<std::size_t>(sampler)].texture = texture.get();
    textures_[static_cast<std::size_t>(sampler)] = std::move(texture);
}

void Context3D::setSamplerStateAt(int sampler, swf::agal::Wrap wrap, swf::agal::Filter filter, swf::agal::MipFilter mip) {
    if (sampler < 0 || sampler >= kMaxSamplers) throw Stage3dError("sampler " + std::to_string(sampler) + " is out of range");
    TextureUnit& u = units_[static_cast<std::size_t>(sampler)];
    u.overridden = true;
    u.state.wrap = wrap;
    // Any filter other than Nearest is stored as Linear.
    u.state.filter = filter == swf::agal::Filter::Nearest ? swf::agal::Filter::Nearest : swf::agal::Filter::Linear;
    u.state.mip = mip;
}

void Context3D::setBlendFactors(BlendFactor source, BlendFactor destination) {
    blendSource_ = source;
    blendDestination_ = destination;
}

void Context3D::setDepthTest(bool write, Compare compare) {
    depthWrite_ = write;
    depthCompare_ = compare;
}

void Context3D::setStencilActions(Face face, Compare compare, StencilAction bothPass, StencilAction depthFail,
                                  StencilAction stencilFail) {
    // FrontAndBack writes the same settings to both faces.
    const StencilSide side{compare, bothPass, depthFail, stencilFail};
    if (face == Face::Front || face == Face::FrontAndBack) stencilFront_ = side;
    if (face == Face::Back || face == Face::FrontAndBack) stencilBack_ = side;
}

void Context3D::setStencilReferenceValue(std::uint8_t reference, std::uint8_t readMask, std::uint8_t writeMask) {
    stencilReference_ = reference;
    stencilReadMask_ = readMask;
    stencilWriteMask_ = writeMask;
}

// The wrap actions roll over and the saturate actions stop at the ends: 255 with IncrementWrap
// gives 0, while IncrementSaturate keeps 255.
std::uint8_t Context3D::applyStencil(StencilAction action, std::uint8_t v) const {
    switch (action) {
    case StencilAction::Keep: return v;
    case StencilAction::Zero: return 0;
    case StencilAction::Set: return stencilReference_;
    case StencilAction::IncrementSaturate: return v == 255 ? v : static_cast<std::uint8_t>(v + 1);
    case StencilAction::DecrementSaturate: return v == 0 ? v : static_cast<std::uint8_t>(v - 1);
    case StencilAction::Invert: return static_cast<std::uint8_t>(~v);
    case StencilAction::IncrementWrap: return static_cast<std::uint8_t>(v + 1);
    case StencilAction::DecrementWrap: return static_cast<std::uint8_t>(v - 1);
    }
    return v;
}

// Checks the index range and the frame budget, shades vertices on demand, and hands each triangle
// to drawTriangle. The fragment machine exists only for the length of this call.
void Context3D::drawTriangles(const IndexBuffer& indexBuffer, int first, int count) {
    if (back_.width == 0) throw Stage3dError("drawTriangles before configureBackBuffer");
    if (!program_) throw Stage3dError("drawTriangles with no program set");
    const auto& indices = indexBuffer.indices;
    const int size = static_cast<int>(indices.size());
    if (first < 0 || first > size) throw Stage3dError("first index " + std::to_string(first) + " is out of range");
    // A negative count draws every whole triangle left: with 10 indices from first 1, that is 9 /
    // 3 = 3.
    if (count < 0) count = (size - first) / 3;
    if (count > (size - first) / 3) {
        throw Stage3dError(std::to_string(count) + " triangles from index " + std::to_string(first) +
                           " pass the end of the index buffer");
    }
    // The budget is checked before it is charged, and the subtraction avoids overflow. Triangles
    // are counted even if a later check in this call throws.
    if (static_cast<std::uint64_t>(count) > kMaxTrianglesPerFrame - trianglesThisFrame_) {
        throw Stage3dError("more than " + std::to_string(kMaxTrianglesPerFrame) + " triangles in one frame");
    }
    trianglesThisFrame_ += static_cast<std::uint64_t>(count);
    const auto& vp = program_->vertex;
    // Attributes 0 up to the highest one read must all be bound, even those the program skips. A
    // vertex index is valid only below the smallest bound buffer's vertex count.
    const int attributeCount = registersRead(vp, RegisterType::Attribute);
    int maxVertex = kMaxVertices;
    for (int i = 0; i < attributeCount; ++i) {
        const Binding& b = attributes_[static_cast<std::size_t>(i)];
        if (!b.buffer) throw Stage3dError("the vertex program reads attribute " + std::to_string(i) + " and no buffer is set there");
        maxVertex = std::min(maxVertex, b.buffer->vertices);
    }
    // Only the varyings the fragment program reads are clipped and interpolated.
    const int varyingCount = std::min(kMaxVaryings, registersRead(program_->fragment, RegisterType::Varying));

    // Maps a vertex index to its entry in shaded for this draw, so a vertex shared by several
    // triangles runs the vertex program once.
    std::vector<int> slot(static_cast<std::size_t>(kMaxVertices) + 1, -1);
    std::vector<Shaded> shaded;
    AgalMachine vertexMachine(vp, vertexConstants_, {});
    std::array<AgalLane, 1> lane{};
    const auto shade = [&](std::uint16_t index) -> const Shaded& {
        int& s = slot[index];
        if (s >= 0) return shaded[static_cast<std::size_t>(s)];
        // Only indices not yet cached reach this check, and cached ones passed it when they were
        // first shaded.
        if (index >= maxVertex) {
            throw Stage3dError("index " + std::to_string(index) + " is past the vertices of a vertex buffer");
        }
        for (int i = 0; i < attributeCount; ++i) {
            const Binding& b = attributes_[static_cast<std::size_t>(i)];
            // Points at this attribute's first word: the vertex's start plus the binding's offset.
            const std::uint32_t* w = &b.buffer->words[static_cast<std::size_t>(index) * b.buffer->wordsPerVertex + b.offset];
            Vec4 v{0, 0, 0, 1};
            switch (b.format) {
            case VertexFormat::Bytes4:
                // Byte k of the word, lowest first, becomes component k over 255: 0x000000ff gives
                // (1, 0, 0, 0).
                for (int k = 0; k < 4; ++k) v[k] = static_cast<float>((w[0] >> (8 * k)) & 0xff) / 255.0f;
                break;
            default: {
                // Treats the format's enum value plus one as the number of float words, so Float1
                // to Float4 must be 0 to 3. Components not read keep the defaults 0, 0, 0, 1.
                const int n = static_cast<int>(b.format) + 1;
                for (int k = 0; k < n; ++k) v[k] = std::bit_cast<float>(w[k]);
            }
            }
            lane[0].attributes[static_cast<std::size_t>(i)] = v;
        }
        // Resets output and varyings so anything the program leaves unwritten reads as zero, not
        // as the previous vertex's value.
        lane[0].output = {0, 0, 0, 0};
        lane[0].varyings.fill({0, 0, 0, 0});
        vertexMachine.run(lane);
        s = static_cast<int>(shaded.size());
        // The reference returned points into shaded, and the next push_back may move it.
        shaded.push_back({lane[0].output, lane[0].varyings});
        return shaded.back();
    };
    // Built once per draw over the current fragment constants and texture units, and dropped once
    // the last triangle is done.
    fragmentMachine_ = std::make_unique<AgalMachine>(program_->fragment, fragmentConstants_, units_);
    for (int t = 0; t < count; ++t) {
        // Triangle t uses indices first + 3t, first + 3t + 1 and first + 3t + 2.
        const std::size_t at = static_cast<std::size_t>(first) + static_cast<std::size_t>(t) * 3;
        // Copies: shading the next vertex may move the vector.
        const Shaded a = shade(indices[at]);
        const Shaded b = shade(indices[at + 1]);
        const Shaded c = shade(indices[at + 2]);
        drawTriangle(a, b, c, varyingCount);
    }
    fragmentMachine_.reset();
}

void Context3D::drawTriangle(const Shaded& a, const Shaded& b, const Shaded& c, int varyingCount) {
    // Clip against w > 0, z >= 0 and z <= w (Stage3D's depth runs from 0 to w).
    std::vector<ClipVertex> poly{{a.position, a.varyings}, {b.position, b.varyings}, {c.position, c.varyings}};
    // A vertex is kept on plane 0 while w > kNearW, on plane 1 while z >= 0, and on plane 2 while
    // z <= w.
    const auto distance = [](const Vec4& p, int plane) {
        switch (plane) {
        case 0: return p[3] - kNearW;
        case 1: return p[2];
        default: return p[3] - p[2];
        }
    };
    // Each plane can add at most one vertex, so a triangle leaves clipping with at most six.
    for (int plane = 0; plane < 3 && !poly.empty(); ++plane) {
        std::vector<ClipVertex> out;
        for (std::size_t i = 0; i < poly.size(); ++i) {
            const ClipVertex& p = poly[i];
            const ClipVertex& q = poly[(i + 1) % poly.size()];
            const float dp = distance(p.position, plane), dq = distance(q.position, plane);
            // A NaN or infinite distance drops the whole triangle.
            if (!std::isfinite(dp) || !std::isfinite(dq)) return;
            if (dp >= 0) out.push_back(p);
            if ((dp >= 0) != (dq >= 0)) {
                // The fraction along p to q where the distance is zero: dp = 2 and dq = -1 give t
                // = 2/3.
                const float t = dp / (dp - dq);
                ClipVertex m;
                for (int k = 0; k < 4; ++k) m.position[k] = p.position[k] + (q.position[k] - p.position[k]) * t;
                for (int v = 0; v < varyingCount; ++v) {
                    for (int k = 0; k < 4; ++k) m.varyings[v][k] = p.varyings[v][k] + (q.varyings[v][k] - p.varyings[v][k]) * t;
                }
                out.push_back(m);
            }
        }
        poly = std::move(out);
    }
    // Fewer than three vertices left means the triangle was fully clipped away.
    if (poly.size() < 3) return;
    // The winding of the whole polygon decides culling; the fan keeps it.
    std::array<Shaded, 3> tri;
    // Fans out from vertex 0: a pentagon becomes (0,1,2), (0,2,3) and (0,3,4).
    for (std::size_t i = 1; i + 1 < poly.size(); ++i) {
        for (int k = 0; k < 3; ++k) {
            const ClipVertex& p = poly[k == 0 ? 0 : i + static_cast<std::size_t>(k) - 1];
            tri[static_cast<std::size_t>(k)].position = p.position;
            tri[static_cast<std::size_t>(k)].varyings = p.varyings;
        }
        rasterize(tri, varyingCount);
    }
}

// Projects to pixels, culls by winding, bounds the work by the scissor and the picture, then tests
// pixel centres against three edge functions, one 2x2 quad at a time.
void Context3D::rasterize(const std::array<Shaded, 3>& v, int varyingCount) {
    const Picture& pic = *target().picture;
    const double W = pic.width, H = pic.height;
    std::array<double, 3> sx{}, sy{};
    std::array<Shaded, 3> s = v;
    for (int i = 0; i < 3; ++i) {
        const auto& p = v[static_cast<std::size_t>(i)].position;
        const double invW = 1.0 / p[3];
        // x/w = 0 on an 800-pixel picture gives sx = 400. y is flipped so that clip-space y = +1
        // is the top row.
        sx[static_cast<std::size_t>(i)] = (p[0] * invW + 1.0) * 0.5 * W;
        sy[static_cast<std::size_t>(i)] = (1.0 - p[1] * invW) * 0.5 * H;
        auto& q = s[static_cast<std::size_t>(i)].position;
        // s keeps z/w and 1/w in z and w, and shadeQuad uses them for depth and for perspective
        // weights.
        q[2] = static_cast<float>(p[2] * invW);
        q[3] = static_cast<float>(invW);
    }
    // Twice the signed screen area. Zero means a degenerate triangle and gives no pixels.
    const double area = (sx[1] - sx[0]) * (sy[2] - sy[0]) - (sx[2] - sx[0]) * (sy[1] - sy[0]);
    if (area == 0 || !std::isfinite(area)) return;
    // Clockwise on screen is the front face.
    const bool front = area > 0;
    // culling_ names the face to drop. FrontAndBack drops everything.
    if (culling_ == Face::FrontAndBack || (culling_ == Face::Front && front) || (culling_ == Face::Back && !front)) return;

    // Starts with the whole picture and narrows it to the scissor when one is set.
    int x0 = 0, y0 = 0, x1 = pic.width, y1 = pic.height;
    if (scissor_) {
        x0 = std::max(x0, scissor_->x);
        y0 = std::max(y0, scissor_->y);
        x1 = std::min(x1, scissor_->x + scissor_->width);
        y1 = std::min(y1, scissor_->y + scissor_->height);
    }
    // Vertices far off the picture stay off it: the box is cut to the picture before it
    // becomes whole pixels.
    const auto pixel = [](double v, double limit) { return static_cast<int>(std::clamp(v, -1.0, limit + 1)); };
    // Non-finite screen positions stop here, before they could reach the int conversion.
    for (int i = 0; i < 3; ++i) {
        if (!std::isfinite(sx[static_cast<std::size_t>(i)]) || !std::isfinite(sy[static_cast<std::size_t>(i)])) return;
    }
    // The triangle's bounding box, rounded outward: a minimum sx of 3.2 starts at pixel 3.
    x0 = std::max(x0, pixel(std::floor(std::min({sx[0], sx[1], sx[2]})), W));
    y0 = std::max(y0, pixel(std::floor(std::min({sy[0], sy[1], sy[2]})), H));
    x1 = std::min(x1, pixel(std::ceil(std::max({sx[0], sx[1], sx[2]})), W));
    y1 = std::min(y1, pixel(std::ceil(std::max({sy[0], sy[1], sy[2]})), H));
    if (x0 >= x1 || y0 >= y1) return;

    // Edge i runs opposite vertex i; oriented so inside is positive.
    const double sign = area > 0 ? 1.0 : -1.0;
    std::array<double, 3> ea{}, eb{}, ec{};
    std::array<bool, 3> topLeft{};
    for (int i = 0; i < 3; ++i) {
        const auto j = static_cast<std::size_t>((i + 1) % 3), k = static_cast<std::size_t>((i + 2) % 3);
        ea[static_cast<std::size_t>(i)] = -(sy[k] - sy[j]) * sign;
        eb[static_cast<std::size_t>(i)] = (sx[k] - sx[j]) * sign;
        // Chosen so that edge i is zero at vertex j, and therefore on the whole line from j to k.
        ec[static_cast<std::size_t>(i)] = -(ea[static_cast<std::size_t>(i)] * sx[j] + eb[static_cast<std::size_t>(i)] * sy[j]);
        // Pixels on an edge belong to the triangle only on its top and left edges.
        topLeft[static_cast<std::size_t>(i)] = ea[static_cast<std::size_t>(i)] > 0 || (ea[static_cast<std::size_t>(i)] == 0 && eb[static_cast<std::size_t>(i)] > 0);
    }
    // Edge i equals |area| at vertex i, so bary[i] is 1 there and 0 at the other two vertices.
    const double invArea = 1.0 / std::fabs(area);
    // Quads start at even coordinates, so x0 = 5 starts at 4. Pixel 4 then lies outside the box
    // and only serves as a neighbour for derivatives.
    for (int qy = y0 & ~1; qy < y1; qy += 2) {
        for (int qx = x0 & ~1; qx < x1; qx += 2) {
            std::array<bool, 4> inside{};
            std::array<Vec4, 4> bary{};
            bool any = false;
            for (int l = 0; l < 4; ++l) {
                // Lane bit 0 is the x offset and bit 1 the y offset, which gives the quad order
                // AgalMachine::run expects.
                const int px = qx + (l & 1), py = qy + (l >> 1);
                const double cx = px + 0.5, cy = py + 0.5;
                bool in = px >= x0 && px < x1 && py >= y0 && py < y1;
                for (std::size_t e = 0; e < 3; ++e) {
                    const double d = ea[e] * cx + eb[e] * cy + ec[e];
                    // Weights are kept even for pixels outside, and extended past the edges, so
                    // neighbour lanes get sensible varyings.
                    bary[static_cast<std::size_t>(l)][e] = static_cast<float>(d * invArea);
                    // A centre exactly on an edge is drawn only for top and left edges, so two
                    // triangles sharing an edge do not both draw it.
                    if (d < 0 || (d == 0 && !topLeft[e])) in = false;
                }
                inside[static_cast<std::size_t>(l)] = in;
                any = any || in;
            }
            if (any) shadeQuad(qx, qy, inside, bary, s, varyingCount, front);
        }
    }
}

void Context3D::shadeQuad(int x, int y, const std::array<bool, 4>& inside, const std::array<Vec4, 4>& bary,
                          const std::array<Shaded, 3>& v, int varyingCount, bool front) {
    // The budget counts all four lanes, including those outside the triangle.
    if (pixelsThisFrame_ + 4 > kMaxShadedPixelsPerFrame) {
        throw Stage3dError("more than " + std::to_string(kMaxShadedPixelsPerFrame) + " pixels shaded in one frame");
    }
    pixelsThisFrame_ += 4;
    std::array<AgalLane, 4> lanes{};
    std::array<float, 4> depth{};
    for (std::size_t l = 0; l < 4; ++l) {
        const Vec4& b = bary[l];
        // Perspective-correct weights: each barycentric over its vertex's w.
        const float w0 = b[0] * v[0].position[3], w1 = b[1] * v[1].position[3], w2 = b[2] * v[2].position[3];
        const float sum = w0 + w1 + w2;
        // A zero sum would divide by zero, so all varyings become zero instead.
        const float k = sum != 0 ? 1.0f / sum : 0.0f;
        for (int r = 0; r < varyingCount; ++r) {
            for (int c = 0; c < 4; ++c) {
                lanes[l].varyings[static_cast<std::size_t>(r)][c] =
                    (w0 * v[0].varyings[static_cast<std::size_t>(r)][c] + w1 * v[1].varyings[static_cast<std::size_t>(r)][c] +
                     w2 * v[2].varyings[static_cast<std::size_t>(r)][c]) * k;
            }
        }
        // z/w is linear on screen, so plain barycentrics interpolate it.
        depth[l] = b[0] * v[0].position[2] + b[1] * v[1].position[2] + b[2] * v[2].position[2];
        lanes[l].depth = depth[l];
    }
    // All four lanes run, even those outside, so derivatives and mip selection see real
    // neighbours. Outside and killed lanes are dropped below.
    fragmentMachine_->run(lanes);
    // The face comes from the screen winding found in rasterize.
    const StencilSide& side = front ? stencilFront_ : stencilBack_;
    const Target t = target();
    Picture& pic = *t.picture;
    // An empty depth buffer means the target has no depth or stencil, and then colour is written
    // without either test.
    const bool depthAndStencil = !t.depth->empty();
    for (std::size_t l = 0; l < 4; ++l) {
        if (!inside[l] || lanes[l].killed) continue;
        const int px = x + static_cast<int>(l & 1), py = y + static_cast<int>(l >> 1);
        const std::size_t at = static_cast<std::size_t>(py) * pic.width + px;
        if (depthAndStencil) {
            std::uint8_t& st = (*t.stencil)[at];
            const auto write = [&](StencilAction action) {
                // Only bits set in the write mask change: with mask 0x0f, stencil 0x35 and Zero,
                // the result is 0x30.
                st = static_cast<std::uint8_t>((st & ~stencilWriteMask_) | (applyStencil(action, st) & stencilWriteMask_));
            };
            if (!passes(side.compare, static_cast<float>(stencilReference_ & stencilReadMask_),
                        static_cast<float>(st & stencilReadMask_))) {
                write(side.fail);
                continue;
            }
            // Uses the program's depth when it wrote one, otherwise the interpolated z/w, and
            // clamps it to 0..1.
            const float z = std::clamp(fragmentMachine_->wroteDepth() ? lanes[l].depth : depth[l], 0.0f, 1.0f);
            float& stored = (*t.depth)[at];
            if (!passes(depthCompare_, z, stored)) {
                write(side.depthFail);
                continue;
            }
            write(side.pass);
            // The stencil pass action is written even when depth writes are off.
            if (depthWrite_) stored = z;
        }
        std::uint8_t* px8 = &pic.rgba[at * 4];
        const Vec4 dst{px8[0] / 255.0f, px8[1] / 255.0f, px8[2] / 255.0f, px8[3] / 255.0f};
        Vec4 src = lanes[l].output;
        // NaN components become 0 and the rest are clamped to 0..1 before blending.
        for (auto& c : src) c = std::clamp(std::isnan(c) ? 0.0f : c, 0.0f, 1.0f);
        for (int c = 0; c < 4; ++c) {
            if (!colorMask_[static_cast<std::size_t>(c)]) continue;
            // Computes src * source factor + dst * destination factor. With SourceAlpha and
            // OneMinusSourceAlpha and a source alpha of 0.25, that is 0.25 src + 0.75 dst.
            const float out = src[c] * factor(blendSource_, c, src, dst) + dst[c] * factor(blendDestination_, c, src, dst);
            px8[c] = toByte(out);
        }
    }
}

// Copies the back buffer to front_ without clearing it, and starts new triangle and pixel budgets.
void Context3D::present() {
    if (back_.width == 0) throw Stage3dError("present before configureBackBuffer");
    front_ = back_;
    trianglesThisFrame_ = 0;
    pixelsThisFrame_ = 0;
}

}  // namespace lumigrab::player::stage3d
