// flash.display3D.Context3D: the script's side of a software Stage3D context.
#include "display3d_native.h"

#include "player/avm2/byte_array.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>
#include <utility>

namespace lumigrab::player::avm2::display3d {

namespace {

using stage3d::BlendFactor;
using stage3d::Compare;
using stage3d::Face;
using stage3d::StencilAction;
using stage3d::Texture;

// The same name serves as the type checked by required and as the class defined in
// installContext3D.
constexpr std::string_view kContext = "flash.display3D.Context3D";

// Every method that needs a live context goes through here, so calling one after dispose throws an
// Error. The dispose method, the profile and driverInfo getters and the enableErrorChecking getter
// and setter call required directly, so they still work afterwards.
Native3D& context(Machine& vm, Value self) {
    Native3D& n = required(vm, self, kContext, "Context3D");
    if (!n.context) vm.throwError("Error", "the Context3D was disposed");
    return n;
}

// Linear, exact and case-sensitive lookup of a script string in a name table. A name that matches
// nothing, including the empty default that some callers pass, ends in ArgumentError 2008 naming
// the parameter.
template <typename T, std::size_t N>
T pick(Machine& vm, const std::string& value, const std::pair<const char*, T> (&table)[N], const char* what) {
    for (const auto& [name, v] : table) {
        if (value == name) return v;
    }
    throwCoded(vm, "ArgumentError", 2008, "Parameter " + std::string(what) + " must be one of the accepted values.");
}

// These names are the string values that installEnumClasses puts on Context3DBlendFactor, so the
// script constants pick to the right entries.
const std::pair<const char*, BlendFactor> kBlend[] = {
    {"zero", BlendFactor::Zero}, {"one", BlendFactor::One}, {"sourceColor", BlendFactor::SourceColor},
    {"oneMinusSourceColor", BlendFactor::OneMinusSourceColor}, {"sourceAlpha", BlendFactor::SourceAlpha},
    {"oneMinusSourceAlpha", BlendFactor::OneMinusSourceAlpha}, {"destinationAlpha", BlendFactor::DestinationAlpha},
    {"oneMinusDestinationAlpha", BlendFactor::OneMinusDestinationAlpha}, {"destinationColor", BlendFactor::DestinationColor},
    {"oneMinusDestinationColor", BlendFactor::OneMinusDestinationColor},
};
const std::pair<const char*, Compare> kCompare[] = {
    {"always", Compare::Always}, {"equal", Compare::Equal}, {"greater", Compare::Greater}, {"greaterEqual", Compare::GreaterEqual},
    {"less", Compare::Less}, {"lessEqual", Compare::LessEqual}, {"never", Compare::Never}, {"notEqual", Compare::NotEqual},
};
const std::pair<const char*, Face> kFace[] = {
    {"none", Face::None}, {"front", Face::Front}, {"back", Face::Back}, {"frontAndBack", Face::FrontAndBack},
};
const std::pair<const char*, StencilAction> kStencil[] = {
    {"keep", StencilAction::Keep}, {"zero", StencilAction::Zero}, {"set", StencilAction::Set},
    {"incrementSaturate", StencilAction::IncrementSaturate}, {"decrementSaturate", StencilAction::DecrementSaturate},
    {"invert", StencilAction::Invert}, {"incrementWrap", StencilAction::IncrementWrap}, {"decrementWrap", StencilAction::DecrementWrap},
};
const std::pair<const char*, stage3d::VertexFormat> kFormat[] = {
    {"float1", stage3d::VertexFormat::Float1}, {"float2", stage3d::VertexFormat::Float2}, {"float3", stage3d::VertexFormat::Float3},
    {"float4", stage3d::VertexFormat::Float4}, {"bytes4", stage3d::VertexFormat::Bytes4},
};
const std::pair<const char*, swf::agal::ShaderType> kProgramType[] = {
    {"vertex", swf::agal::ShaderType::Vertex}, {"fragment", swf::agal::ShaderType::Fragment},
};
const std::pair<const char*, swf::agal::Wrap> kWrap[] = {
    {"clamp", swf::agal::Wrap::Clamp}, {"repeat", swf::agal::Wrap::Repeat},
    {"clamp_u_repeat_v", swf::agal::Wrap::ClampURepeatV}, {"repeat_u_clamp_v", swf::agal::Wrap::RepeatUClampV},
};
// All four anisotropic names map to the same Anisotropic filter, so the level they name is not
// passed on.
const std::pair<const char*, swf::agal::Filter> kFilter[] = {
    {"nearest", swf::agal::Filter::Nearest}, {"linear", swf::agal::Filter::Linear},
    {"anisotropic2x", swf::agal::Filter::Anisotropic}, {"anisotropic4x", swf::agal::Filter::Anisotropic},
    {"anisotropic8x", swf::agal::Filter::Anisotropic}, {"anisotropic16x", swf::agal::Filter::Anisotropic},
};
const std::pair<const char*, swf::agal::MipFilter> kMip[] = {
    {"mipnone", swf::agal::MipFilter::None}, {"mipnearest", swf::agal::MipFilter::Nearest}, {"miplinear", swf::agal::MipFilter::Linear},
};

// Width and height default to 0, so missing arguments fail the 32-pixel minimum. For example, 16
// by 600 throws Error 3669. Argument 2 is never read, and argument 3 defaults to true.
Value configureBackBuffer(Machine& vm, Value self, std::span<const Value> args) {
    Native3D& n = context(vm, self);
    const int w = integer(vm, args, 0, 0), h = integer(vm, args, 1, 0);
    if (w < 32 || h < 32) throwCoded(vm, "Error", 3669, "Bad input size.");
    return guarded(vm, [&] {
        n.context->configureBackBuffer(w, h, flag(vm, args, 3, true));
        return Value{};
    });
}

// Defaults are red, green and blue 0, alpha 1, depth 1 and stencil 0. When the mask is absent it
// is 0xffffffff, which sets every bit, including COLOR, DEPTH and STENCIL.
Value clear(Machine& vm, Value self, std::span<const Value> args) {
    Native3D& n = context(vm, self);
    return guarded(vm, [&] {
        n.context->clear(static_cast<float>(number(vm, args, 0, 0)), static_cast<float>(number(vm, args, 1, 0)),
                         static_cast<float>(number(vm, args, 2, 0)), static_cast<float>(number(vm, args, 3, 1)),
                         static_cast<float>(number(vm, args, 4, 1)), vm.toUint32(args.size() > 5 ? args[5] : Value::integer(0)),
                         args.size() > 6 ? vm.toUint32(args[6]) : 0xffffffffu);
        return Value{};
    });
}

// A resource of the context, counted against its memory.
Value resource(Machine& vm, Native3D& owner, std::string_view className, std::shared_ptr<Native3D> n, std::size_t bytes) {
    n->context = owner.context;
    guarded(vm, [&] {
        owner.context->chargeResource(bytes);
        return Value{};
    });
    n->charged = bytes;
    return make(vm, className, std::move(n));
}

// The arguments are the vertex count and the 32-bit values per vertex. The charge is four bytes
// per entry of words; for example, 800 words are charged 3200 bytes.
Value createVertexBuffer(Machine& vm, Value self, std::span<const Value> args) {
    Native3D& owner = context(vm, self);
    auto n = std::make_shared<Native3D>();
    guarded(vm, [&] {
        n->vertices = std::make_shared<stage3d::VertexBuffer>(integer(vm, args, 0, 0), integer(vm, args, 1, 0));
        return Value{};
    });
    const std::size_t bytes = n->vertices->words.size() * 4;
    return resource(vm, owner, "flash.display3D.VertexBuffer3D", std::move(n), bytes);
}

// Indices are charged two bytes each; for example, 600 indices are charged 1200 bytes.
Value createIndexBuffer(Machine& vm, Value self, std::span<const Value> args) {
    Native3D& owner = context(vm, self);
    auto n = std::make_shared<Native3D>();
    guarded(vm, [&] {
        n->indices = std::make_shared<stage3d::IndexBuffer>(integer(vm, args, 0, 0));
        return Value{};
    });
    const std::size_t bytes = n->indices->indices.size() * 2;
    return resource(vm, owner, "flash.display3D.IndexBuffer3D", std::move(n), bytes);
}

// A Program3D is charged nothing and starts with an empty ShaderProgram. setProgram refuses it
// until vertex code has been uploaded into it.
Value createProgram(Machine& vm, Value self, std::span<const Value>) {
    Native3D& owner = context(vm, self);
    auto n = std::make_shared<Native3D>();
    n->program = std::make_shared<stage3d::ShaderProgram>();
    return resource(vm, owner, "flash.display3D.Program3D", std::move(n), 0);
}

// One body serves all three texture kinds. A cube texture takes its single size argument for both
// sides. The last constructor argument is true for Flat and Cube and false for Rectangle. Only the
// width and height arguments are read.
template <Texture::Kind Kind>
Value createTexture(Machine& vm, Value self, std::span<const Value> args) {
    Native3D& owner = context(vm, self);
    const int w = integer(vm, args, 0, 0);
    const int h = Kind == Texture::Kind::Cube ? w : integer(vm, args, 1, 0);
    auto n = std::make_shared<Native3D>();
    guarded(vm, [&] {
        n->texture = std::make_shared<Texture>(Kind, w, h, Kind != Texture::Kind::Rectangle);
        return Value{};
    });
    const std::size_t bytes = n->texture->byteSize();
    const char* name = Kind == Texture::Kind::Cube ? "flash.display3D.textures.CubeTexture"
                     : Kind == Texture::Kind::Rectangle ? "flash.display3D.textures.RectangleTexture"
                                                        : "flash.display3D.textures.Texture";
    return resource(vm, owner, name, std::move(n), bytes);
}

Value setProgram(Machine& vm, Value self, std::span<const Value> args) {
    Native3D& n = context(vm, self);
    const Value p = arg(args, 0);
    // Passing null or undefined unbinds the current program.
    if (p.isNullish()) {
        n.context->setProgram(nullptr);
        return Value{};
    }
    Native3D& program = required(vm, p, "flash.display3D.Program3D", "program");
    if (program.program->vertex.code.empty()) vm.throwError("Error", "the program was never uploaded");
    // The context receives a const copy of the program. Uploading to the Program3D later therefore
    // does not change what is bound until setProgram is called again.
    n.context->setProgram(std::make_shared<const stage3d::ShaderProgram>(*program.program));
    return Value{};
}

// The data must be an Array-kind object. Every element up to registers times four is converted
// with toNumber and narrowed to float.
Value setConstantsFromVector(Machine& vm, Value self, std::span<const Value> args) {
    Native3D& n = context(vm, self);
    const auto type = pick(vm, text(vm, args, 0, ""), kProgramType, "programType");
    const int first = integer(vm, args, 1, 0);
    const Value data = arg(args, 2);
    if (!data.isObject() || data.o->kind != ObjectKind::Array) vm.throwError("TypeError", "data is not a Vector");
    const auto& e = data.o->elements;
    int registers = integer(vm, args, 3, -1);
    // A negative register count, which is the default when the argument is missing, takes every
    // whole register in the data. For example, 10 elements give 2 registers, and the last 2
    // elements are dropped.
    if (registers < 0) registers = static_cast<int>(e.size() / 4);
    // Asking for more registers than the data covers throws RangeError 2006. For example, 3
    // registers need 12 elements.
    if (static_cast<std::size_t>(registers) * 4 > e.size()) throwCoded(vm, "RangeError", 2006, "The supplied index is out of bounds.");
    std::vector<float> values;
    for (std::size_t i = 0; i < static_cast<std::size_t>(registers) * 4; ++i) values.push_back(static_cast<float>(vm.toNumber(e[i])));
    return guarded(vm, [&] {
        n.context->setProgramConstants(type, first, values);
        return Value{};
    });
}

Value setConstantsFromMatrix(Machine& vm, Value self, std::span<const Value> args) {
    Native3D& n = context(vm, self);
    const auto type = pick(vm, text(vm, args, 0, ""), kProgramType, "programType");
    const int first = integer(vm, args, 1, 0);
    const Value matrix = arg(args, 2);
    if (!matrix.isObject()) vm.throwError("TypeError", "matrix is null");
    const Value raw = vm.getPublic(matrix, "rawData");
    // The matrix is read through its public rawData, which must hold at least 16 elements.
    if (!raw.isObject() || raw.o->elements.size() < 16) vm.throwError("TypeError", "matrix has no rawData");
    const bool transposed = flag(vm, args, 3, false);
    // rawData runs column by column and goes up as it is, a column to a register; transposed,
    // a register takes a row, which is what m44 multiplies a vector by.
    std::vector<float> values(16);
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            // Untransposed, register r gets raw elements 4r to 4r+3. Transposed, it gets raw[r],
            // raw[4+r], raw[8+r] and raw[12+r]; for example, register 0 gets elements 0, 4, 8 and
            // 12.
            const std::size_t at = transposed ? static_cast<std::size_t>(c * 4 + r) : static_cast<std::size_t>(r * 4 + c);
            values[static_cast<std::size_t>(r * 4 + c)] = static_cast<float>(vm.toNumber(raw.o->elements[at]));
        }
    }
    return guarded(vm, [&] {
        n.context->setProgramConstants(type, first, values);
        return Value{};
    });
}

Value setConstantsFromByteArray(Machine& vm, Value self, std::span<const Value> args) {
    Native3D& n = context(vm, self);
    const auto type = pick(vm, text(vm, args, 0, ""), kProgramType, "programType");
    const int first = integer(vm, args, 1, 0);
    const int registers = integer(vm, args, 2, 0);
    ByteArrayData* d = byteArrayOf(arg(args, 3));
    if (d == nullptr) vm.throwError("TypeError", "data is not a ByteArray");
    const double offset = number(vm, args, 4, 0);
    // Each register takes 16 bytes. Clamping the count at zero keeps the size computation from
    // wrapping before the negative count is rejected just below.
    const std::size_t need = static_cast<std::size_t>(std::max(registers, 0)) * 16;
    // The negated test also rejects NaN offsets. Offset is checked against the size before the
    // subtraction, so size minus offset cannot wrap. For example, 64 bytes at offset 32 allow 2
    // registers, while 3 registers need 48 bytes and throw RangeError 2006.
    if (registers < 0 || !(offset >= 0) || offset > static_cast<double>(d->bytes.size()) ||
        need > d->bytes.size() - static_cast<std::size_t>(offset)) {
        throwCoded(vm, "RangeError", 2006, "The supplied index is out of bounds.");
    }
    // Floats as the graphics memory holds them: little-endian.
    std::vector<float> values(need / 4);
    // A fractional offset is truncated by the cast, so 4.7 starts at byte 4.
    const std::uint8_t* b = d->bytes.data() + static_cast<std::size_t>(offset);
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Assembles each 32-bit word with its lowest byte first. For example, bytes 00 00 80 3F
        // give 0x3F800000, which is 1.0f.
        const std::uint32_t w = static_cast<std::uint32_t>(b[i * 4]) | (static_cast<std::uint32_t>(b[i * 4 + 1]) << 8) |
                                (static_cast<std::uint32_t>(b[i * 4 + 2]) << 16) | (static_cast<std::uint32_t>(b[i * 4 + 3]) << 24);
        values[i] = std::bit_cast<float>(w);
    }
    return guarded(vm, [&] {
        n.context->setProgramConstants(type, first, values);
        return Value{};
    });
}

Value setVertexBufferAt(Machine& vm, Value self, std::span<const Value> args) {
    Native3D& n = context(vm, self);
    const int index = integer(vm, args, 0, 0);
    const Value buffer = arg(args, 1);
    std::shared_ptr<const stage3d::VertexBuffer> vb;
    // A null or undefined buffer clears the slot at index.
    if (!buffer.isNullish()) vb = required(vm, buffer, "flash.display3D.VertexBuffer3D", "buffer").vertices;
    // The format is still checked when clearing, so an unknown format throws even with a null
    // buffer. It defaults to float4, and the buffer offset, argument 2, is read later inside
    // guarded.
    const auto format = pick(vm, text(vm, args, 3, "float4"), kFormat, "format");
    return guarded(vm, [&] {
        n.context->setVertexBufferAt(index, vb, integer(vm, args, 2, 0), format);
        return Value{};
    });
}

Value setTextureAt(Machine& vm, Value self, std::span<const Value> args) {
    Native3D& n = context(vm, self);
    const Value t = arg(args, 1);
    std::shared_ptr<const Texture> texture;
    // A null or undefined texture unbinds the sampler at that index.
    if (!t.isNullish()) texture = required(vm, t, "flash.display3D.textures.TextureBase", "texture").texture;
    return guarded(vm, [&] {
        n.context->setTextureAt(integer(vm, args, 0, 0), texture);
        return Value{};
    });
}

Value setSamplerStateAt(Machine& vm, Value self, std::span<const Value> args) {
    Native3D& n = context(vm, self);
    // All three names default to the empty string, which matches no table entry. Omitting any of
    // them therefore throws ArgumentError 2008.
    const auto wrap = pick(vm, text(vm, args, 1, ""), kWrap, "wrap");
    const auto filter = pick(vm, text(vm, args, 2, ""), kFilter, "filter");
    const auto mip = pick(vm, text(vm, args, 3, ""), kMip, "mipfilter");
    return guarded(vm, [&] {
        n.context->setSamplerStateAt(integer(vm, args, 0, 0), wrap, filter, mip);
        return Value{};
    });
}

Value setBlendFactors(Machine& vm, Value self, std::span<const Value> args) {
    Native3D& n = context(vm, self);
    // Both factors are required for the same reason. This call is made directly, not inside
    // guarded.
    n.context->setBlendFactors(pick(vm, text(vm, args, 0, ""), kBlend, "sourceFactor"),
                               pick(vm, text(vm, args, 1, ""), kBlend, "destinationFactor"));
    return Value{};
}

Value setDepthTest(Machine& vm, Value self, std::span<const Value> args) {
    Native3D& n = context(vm, self);
    // The depth mask defaults to true and the compare mode to less.
    n.context->setDepthTest(flag(vm, args, 0, true), pick(vm, text(vm, args, 1, "less"), kCompare, "passCompareMode"));
    return Value{};
}

Value setCulling(Machine& vm, Value self, std::span<const Value> args) {
    context(vm, self).context->setCulling(pick(vm, text(vm, args, 0, "none"), kFace, "triangleFaceToCull"));
    return Value{};
}

Value setStencilActions(Machine& vm, Value self, std::span<const Value> args) {
    Native3D& n = context(vm, self);
    // Defaults are frontAndBack, always, and keep for all three actions.
    n.context->setStencilActions(pick(vm, text(vm, args, 0, "frontAndBack"), kFace, "triangleFace"),
                                 pick(vm, text(vm, args, 1, "always"), kCompare, "compareMode"),
                                 pick(vm, text(vm, args, 2, "keep"), kStencil, "actionOnBothPass"),
                                 pick(vm, text(vm, args, 3, "keep"), kStencil, "actionOnDepthFail"),
                                 pick(vm, text(vm, args, 4, "keep"), kStencil, "actionOnDepthPassStencilFail"));
    return Value{};
}

Value setStencilReferenceValue(Machine& vm, Value self, std::span<const Value> args) {
    Native3D& n = context(vm, self);
    // Each value is truncated to its low 8 bits; for example, 300 becomes 44. Both masks default
    // to 255.
    n.context->setStencilReferenceValue(static_cast<std::uint8_t>(vm.toUint32(arg(args, 0))),
                                        static_cast<std::uint8_t>(args.size() > 1 ? vm.toUint32(args[1]) : 255),
                                        static_cast<std::uint8_t>(args.size() > 2 ? vm.toUint32(args[2]) : 255));
    return Value{};
}

Value setScissorRectangle(Machine& vm, Value self, std::span<const Value> args) {
    Native3D& n = context(vm, self);
    const Value r = arg(args, 0);
    if (r.isNullish()) {
        // Null or undefined turns scissoring off.
        n.context->setScissorRectangle(std::nullopt);
        return Value{};
    }
    const auto field = [&](const char* name) {
        const double v = vm.toNumber(vm.getPublic(r, name));
        // Reads a public field from the rectangle object. NaN and infinities become 0. Other
        // values are rounded and clamped to ±1e8 so the cast to int stays in range; for example,
        // 12.6 becomes 13.
        return std::isfinite(v) ? static_cast<int>(std::clamp(std::round(v), -1e8, 1e8)) : 0;
    };
    n.context->setScissorRectangle(stage3d::ScissorRect{field("x"), field("y"), field("width"), field("height")});
    return Value{};
}

Value setColorMask(Machine& vm, Value self, std::span<const Value> args) {
    // Each channel defaults to true, so writing is enabled.
    context(vm, self).context->setColorMask(flag(vm, args, 0, true), flag(vm, args, 1, true), flag(vm, args, 2, true),
                                            flag(vm, args, 3, true));
    return Value{};
}

Value setRenderToTexture(Machine& vm, Value self, std::span<const Value> args) {
    Native3D& n = context(vm, self);
    // Unlike setTextureAt, there is no null branch here, so a texture has to be given.
    Native3D& t = required(vm, arg(args, 0), "flash.display3D.textures.TextureBase", "texture");
    return guarded(vm, [&] {
        // Argument 1, the depth and stencil flag, defaults to false. Argument 2 is not read, and
        // argument 3 is passed through as the last parameter.
        n.context->setRenderToTexture(t.texture, flag(vm, args, 1, false), integer(vm, args, 3, 0));
        return Value{};
    });
}

Value setRenderToBackBuffer(Machine& vm, Value self, std::span<const Value>) {
    context(vm, self).context->setRenderToBackBuffer();
    return Value{};
}

Value drawTriangles(Machine& vm, Value self, std::span<const Value> args) {
    Native3D& n = context(vm, self);
    Native3D& ib = required(vm, arg(args, 0), "flash.display3D.IndexBuffer3D", "indexBuffer");
    return guarded(vm, [&] {
        // The first index defaults to 0, and the triangle count is passed as -1 when absent.
        n.context->drawTriangles(*ib.indices, integer(vm, args, 1, 0), integer(vm, args, 2, -1));
        return Value{};
    });
}

Value present(Machine& vm, Value self, std::span<const Value>) {
    Native3D& n = context(vm, self);
    return guarded(vm, [&] {
        n.context->present();
        return Value{};
    });
}

// Copies the back buffer into a BitmapData through its public setVector, from the top-left
// corner, as far as both reach.
Value drawToBitmapData(Machine& vm, Value self, std::span<const Value> args) {
    Native3D& n = context(vm, self);
    const Value bitmap = arg(args, 0);
    if (!bitmap.isObject()) throwCoded(vm, "TypeError", 2007, "Parameter destination must be non-null.");
    const auto& back = n.context->backBuffer();
    // A width of 0 means configureBackBuffer has not yet taken effect.
    if (back.width == 0) vm.throwError("Error", "drawToBitmapData before configureBackBuffer");
    // Copying is clipped to whichever of the back buffer and the bitmap is smaller, in each
    // direction.
    const int w = std::min(back.width, vm.toInt32(vm.getPublic(bitmap, "width")));
    const int h = std::min(back.height, vm.toInt32(vm.getPublic(bitmap, "height")));
    if (w <= 0 || h <= 0) return Value{};
    std::vector<Value> words;
    words.reserve(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // The back buffer holds four bytes per pixel in R, G, B, A order, with rows back.width
            // pixels apart.
            const std::uint8_t* p = &back.rgba[(static_cast<std::size_t>(y) * back.width + x) * 4];
            // Each pixel is repacked as ARGB; for example, bytes 10 20 30 FF give 0xFF102030. It
            // is stored as a number because an alpha of 0x80 or more puts the word above the
            // signed 32-bit range.
            words.push_back(Value::number((static_cast<std::uint32_t>(p[3]) << 24) | (static_cast<std::uint32_t>(p[0]) << 16) |
                                          (static_cast<std::uint32_t>(p[1]) << 8) | p[2]));
        }
    }
    const Value rectArgs[] = {Value::integer(0), Value::integer(0), Value::integer(w), Value::integer(h)};
    // The Rectangle is built through the script class, so the value passed is an ordinary
    // flash.geom.Rectangle.
    const Value rect = vm.construct(vm.definition("flash.geom.Rectangle"), rectArgs);
    const Value setArgs[] = {rect, Value::object(vm.newArray(std::move(words)))};
    // setVector is looked up on the destination at call time and called with the rectangle and the
    // pixel array.
    vm.call(vm.getPublic(bitmap, "setVector"), bitmap, setArgs);
    return Value{};
}

Value disposeContext(Machine& vm, Value self, std::span<const Value>) {
    // This uses required rather than context, so disposing an already disposed context does not
    // throw.
    Native3D& n = required(vm, self, kContext, "Context3D");
    // Every Stage3D layer that holds this same context is cut loose before the object's own
    // pointer is reset.
    for (auto& layer : state(vm).layers.layers) {
        if (layer.context == n.context) layer.context.reset();
    }
    n.context.reset();
    return Value{};
}

Value driverInfo(Machine& vm, Value self, std::span<const Value>) {
    required(vm, self, kContext, "Context3D");
    // Always returns the same fixed string while the object is a Context3D.
    return vm.str("Software (Lumigrab)");
}

Value profile(Machine& vm, Value self, std::span<const Value>) {
    return vm.str(required(vm, self, kContext, "Context3D").profile);
}

Value backBufferWidth(Machine& vm, Value self, std::span<const Value>) {
    return Value::integer(context(vm, self).context->backBufferWidth());
}

Value backBufferHeight(Machine& vm, Value self, std::span<const Value>) {
    return Value::integer(context(vm, self).context->backBufferHeight());
}

Value getErrorChecking(Machine& vm, Value self, std::span<const Value>) {
    return Value::boolean(required(vm, self, kContext, "Context3D").enableErrorChecking);
}

// The value is only stored on the object; nothing in this file reads it.
Value setErrorChecking(Machine& vm, Value self, std::span<const Value> args) {
    required(vm, self, kContext, "Context3D").enableErrorChecking = flag(vm, args, 0, false);
    return Value{};
}

// One function answers both maxBackBufferWidth and maxBackBufferHeight with the same limit.
Value maxSide(Machine&, Value, std::span<const Value>) { return Value::integer(stage3d::kMaxBackBufferSide); }

}  // namespace

void installContext3D(Machine& vm) {
    Class* base = vm.builtin("flash.events.EventDispatcher");
    // Context3D derives from EventDispatcher when that builtin exists, and from Object otherwise.
    // No initializer is given.
    Class* c = vm.defineClass(std::string(kContext), base != nullptr ? base : vm.objectClass(), nullptr);
    auto& t = c->instanceTraits;
    const std::pair<const char*, NativeFn> methods[] = {
        {"configureBackBuffer", configureBackBuffer}, {"clear", clear}, {"createVertexBuffer", createVertexBuffer},
        {"createIndexBuffer", createIndexBuffer}, {"createProgram", createProgram},
        {"createTexture", createTexture<Texture::Kind::Flat>}, {"createCubeTexture", createTexture<Texture::Kind::Cube>},
        {"createRectangleTexture", createTexture<Texture::Kind::Rectangle>}, {"setProgram", setProgram},
        {"setProgramConstantsFromVector", setConstantsFromVector}, {"setProgramConstantsFromMatrix", setConstantsFromMatrix},
        {"setProgramConstantsFromByteArray", setConstantsFromByteArray}, {"setVertexBufferAt", setVertexBufferAt},
        {"setTextureAt", setTextureAt}, {"setSamplerStateAt", setSamplerStateAt}, {"setBlendFactors", setBlendFactors},
        {"setDepthTest", setDepthTest}, {"setCulling", setCulling}, {"setStencilActions", setStencilActions},
        {"setStencilReferenceValue", setStencilReferenceValue}, {"setScissorRectangle", setScissorRectangle},
        {"setColorMask", setColorMask}, {"setRenderToTexture", setRenderToTexture},
        {"setRenderToBackBuffer", setRenderToBackBuffer}, {"drawTriangles", drawTriangles}, {"present", present},
        {"drawToBitmapData", drawToBitmapData}, {"dispose", disposeContext},
    };
    // Registers each name in the table as an instance method of the class.
    for (const auto& [name, fn] : methods) vm.defineMethod(t, name, fn);
    vm.defineGetter(t, "driverInfo", driverInfo);
    vm.defineGetter(t, "profile", profile);
    vm.defineGetter(t, "backBufferWidth", backBufferWidth);
    vm.defineGetter(t, "backBufferHeight", backBufferHeight);
    vm.defineGetter(t, "maxBackBufferWidth", maxSide);
    vm.defineGetter(t, "maxBackBufferHeight", maxSide);
    vm.defineGetter(t, "enableErrorChecking", getErrorChecking);
    vm.defineSetter(t, "enableErrorChecking", setErrorChecking);
}

}  // namespace lumigrab::player::avm2::display3d
