// VertexBuffer3D, IndexBuffer3D, Program3D and the textures: what a Context3D creates, holding
// the pipeline's buffers, programs and texels, filled from vectors, byte arrays and bitmaps.
#include "display3d_native.h"

#include "player/avm2/byte_array.h"
#include "codecs/atf_texture.h"
#include "codecs/decode_error.h"
#include "swf/agal/agal.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace lumigrab::player::avm2::display3d {

namespace {

using stage3d::Texture;

// Accepts only objects whose kind is Array, which is how vectors are stored; anything else, null
// included, becomes a TypeError that names the argument, e.g. "data is not a Vector".
const std::vector<Value>& vectorElements(Machine& vm, Value v, const char* what) {
    if (!v.isObject() || v.o->kind != ObjectKind::Array) vm.throwError("TypeError", std::string(what) + " is not a Vector");
    return v.o->elements;
}

ByteArrayData& bytesOf(Machine& vm, Value v, const char* what) {
    ByteArrayData* d = byteArrayOf(v);
    if (d == nullptr) vm.throwError("TypeError", std::string(what) + " is not a ByteArray");
    return *d;
}

// The bytes of `data` from `offset` on, at least `need` of them.
std::span<const std::uint8_t> bytesFrom(Machine& vm, ByteArrayData& d, double offset, std::size_t need) {
    // The first test is written as !(offset >= 0) so that a NaN offset fails too. The last test
    // uses subtraction so the sum cannot overflow. Example: 100 bytes, offset 90, need 12 leaves
    // 10 bytes, so it throws RangeError 2006. A fractional offset is truncated when the span is
    // cut.
    if (!(offset >= 0) || offset > static_cast<double>(d.bytes.size()) ||
        need > d.bytes.size() - static_cast<std::size_t>(offset)) {
        throwCoded(vm, "RangeError", 2006, "The supplied index is out of bounds.");
    }
    return std::span<const std::uint8_t>(d.bytes).subspan(static_cast<std::size_t>(offset), need);
}

Value vertexUploadFromVector(Machine& vm, Value self, std::span<const Value> args) {
    Native3D& n = required(vm, self, "flash.display3D.VertexBuffer3D", "VertexBuffer3D");
    const auto& data = vectorElements(vm, arg(args, 0), "data");
    const int start = integer(vm, args, 1, 0), count = integer(vm, args, 2, 0);
    std::vector<std::uint32_t> words;
    // count vertices of wordsPerVertex words each. Example: count 3 at 5 words per vertex needs 15
    // elements. A negative count clamps to zero words and is still passed on to upload as given.
    const std::size_t want = static_cast<std::size_t>(std::max(count, 0)) * static_cast<std::size_t>(n.vertices->wordsPerVertex);
    if (data.size() < want) throwCoded(vm, "RangeError", 2006, "The supplied index is out of bounds.");
    words.reserve(want);
    // Each Number is narrowed to a 32-bit float and its bit pattern kept, so 1.0 becomes
    // 0x3F800000. Only the first want elements are read; extras are ignored.
    for (std::size_t i = 0; i < want; ++i) words.push_back(std::bit_cast<std::uint32_t>(static_cast<float>(vm.toNumber(data[i]))));
    // start and count reach the buffer unchanged; whatever the buffer's upload refuses with
    // Stage3dError comes back to the script as an Error.
    return guarded(vm, [&] {
        n.vertices->upload(words, start, count);
        return Value{};
    });
}

Value vertexUploadFromByteArray(Machine& vm, Value self, std::span<const Value> args) {
    Native3D& n = required(vm, self, "flash.display3D.VertexBuffer3D", "VertexBuffer3D");
    ByteArrayData& d = bytesOf(vm, arg(args, 0), "data");
    // Argument 1 is the byte offset into the array; start and count sit one position later than in
    // uploadFromVector.
    const int start = integer(vm, args, 2, 0), count = integer(vm, args, 3, 0);
    const std::size_t want = static_cast<std::size_t>(std::max(count, 0)) * static_cast<std::size_t>(n.vertices->wordsPerVertex);
    const auto bytes = bytesFrom(vm, d, number(vm, args, 1, 0), want * 4);
    // The words as the graphics memory holds them: little-endian, whatever the array's endian.
    std::vector<std::uint32_t> words(want);
    for (std::size_t i = 0; i < want; ++i) {
        // Bytes 00 00 80 3F assemble to 0x3F800000 (1.0f), whatever endian the ByteArray is set
        // to.
        words[i] = static_cast<std::uint32_t>(bytes[i * 4]) | (static_cast<std::uint32_t>(bytes[i * 4 + 1]) << 8) |
                   (static_cast<std::uint32_t>(bytes[i * 4 + 2]) << 16) | (static_cast<std::uint32_t>(bytes[i * 4 + 3]) << 24);
    }
    return guarded(vm, [&] {
        n.vertices->upload(words, start, count);
        return Value{};
    });
}

Value indexUploadFromVector(Machine& vm, Value self, std::span<const Value> args) {
    Native3D& n = required(vm, self, "flash.display3D.IndexBuffer3D", "IndexBuffer3D");
    const auto& data = vectorElements(vm, arg(args, 0), "data");
    const int start = integer(vm, args, 1, 0), count = integer(vm, args, 2, 0);
    // Checked before conversion so a negative count never reaches the loop or the upload.
    if (count < 0 || data.size() < static_cast<std::size_t>(count)) throwCoded(vm, "RangeError", 2006, "The supplied index is out of bounds.");
    std::vector<std::uint16_t> values;
    // Each value is cut to its low 16 bits, so 65537 stores as index 1.
    for (int i = 0; i < count; ++i) values.push_back(static_cast<std::uint16_t>(vm.toUint32(data[static_cast<std::size_t>(i)])));
    return guarded(vm, [&] {
        n.indices->upload(values, start, count);
        return Value{};
    });
}

Value indexUploadFromByteArray(Machine& vm, Value self, std::span<const Value> args) {
    Native3D& n = required(vm, self, "flash.display3D.IndexBuffer3D", "IndexBuffer3D");
    ByteArrayData& d = bytesOf(vm, arg(args, 0), "data");
    const int start = integer(vm, args, 2, 0), count = integer(vm, args, 3, 0);
    if (count < 0) throwCoded(vm, "RangeError", 2006, "The supplied index is out of bounds.");
    // Two bytes per index. With count already known to be non-negative, the size_t product cannot
    // wrap for an int count.
    const auto bytes = bytesFrom(vm, d, number(vm, args, 1, 0), static_cast<std::size_t>(count) * 2);
    std::vector<std::uint16_t> values(static_cast<std::size_t>(count));
    // Low byte first: bytes 0x34 0x12 give index 0x1234.
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<std::uint16_t>(bytes[i * 2] | (bytes[i * 2 + 1] << 8));
    return guarded(vm, [&] {
        n.indices->upload(values, start, count);
        return Value{};
    });
}

Value programUpload(Machine& vm, Value self, std::span<const Value> args) {
    Native3D& n = required(vm, self, "flash.display3D.Program3D", "Program3D");
    ByteArrayData& vertex = bytesOf(vm, arg(args, 0), "vertexProgram");
    ByteArrayData& fragment = bytesOf(vm, arg(args, 1), "fragmentProgram");
    return guarded(vm, [&] {
        // Both halves are read and checked into a fresh program first, so a failed read or a
        // swapped pair throws before n.program changes and the previous code stays.
        auto p = std::make_shared<stage3d::ShaderProgram>();
        p->vertex = swf::agal::readProgram(vertex.bytes);
        p->fragment = swf::agal::readProgram(fragment.bytes);
        if (p->vertex.type != swf::agal::ShaderType::Vertex || p->fragment.type != swf::agal::ShaderType::Fragment) {
            throw stage3d::Stage3dError("a program pairs a vertex program with a fragment program");
        }
        // Programs already set keep what they ran; the next setProgram takes the new code.
        *n.program = std::move(*p);
        return Value{};
    });
}

Value dispose(Machine& vm, Value self, std::span<const Value>) {
    // An empty class name lets one dispose serve buffers, programs and textures: any
    // flash.display3D object with a native side qualifies. Other values are ignored and nothing is
    // thrown.
    if (Native3D* n = nativeOf(vm, self, "")) {
        if (n->context) n->context->releaseResource(n->charged);
        // Zeroed after release so a second dispose gives back nothing more to the context.
        n->charged = 0;
    }
    return Value{};
}

// Texels from a BitmapData through its public methods: ARGB words, colour not premultiplied.
std::vector<std::uint8_t> bitmapTexels(Machine& vm, Value bitmap, int width, int height) {
    if (!bitmap.isObject()) vm.throwError("TypeError", "source is not a BitmapData");
    // The bitmap must match the target level exactly; there is no scaling.
    const int w = vm.toInt32(vm.getPublic(bitmap, "width")), h = vm.toInt32(vm.getPublic(bitmap, "height"));
    if (w != width || h != height) {
        vm.throwError("ArgumentError", "the bitmap is " + std::to_string(w) + "x" + std::to_string(h) + ", the texture level " +
                                           std::to_string(width) + "x" + std::to_string(height));
    }
    const Value rect = vm.getPublic(bitmap, "rect");
    // Calls the bitmap's own getVector with its full rect, so subclasses and script-side
    // BitmapData go through the same public path.
    const Value words = vm.call(vm.getPublic(bitmap, "getVector"), bitmap, std::span<const Value>(&rect, 1));
    const auto& e = vectorElements(vm, words, "getVector()");
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
    // If getVector returns fewer words than texels, the rest stay transparent black (all zero).
    for (std::size_t i = 0; i < rgba.size() / 4 && i < e.size(); ++i) {
        const std::uint32_t argb = vm.toUint32(e[i]);
        // ARGB word 0x80FF0000 becomes bytes FF 00 00 80 (R, G, B, A).
        rgba[i * 4] = static_cast<std::uint8_t>(argb >> 16);
        rgba[i * 4 + 1] = static_cast<std::uint8_t>(argb >> 8);
        rgba[i * 4 + 2] = static_cast<std::uint8_t>(argb);
        rgba[i * 4 + 3] = static_cast<std::uint8_t>(argb >> 24);
    }
    return rgba;
}

// uploadFromBitmapData(source, miplevel) or, for a cube, (source, side, miplevel).
template <bool Cube>
Value textureUploadFromBitmapData(Machine& vm, Value self, std::span<const Value> args) {
    Native3D& n = required(vm, self, "flash.display3D.textures.TextureBase", "texture");
    // A flat texture has only side 0. The cube form reads its side from argument 1 and shifts the
    // mip level to argument 2.
    const int side = Cube ? integer(vm, args, 1, 0) : 0;
    const int level = integer(vm, args, Cube ? 2 : 1, 0);
    // Validated before level() is called, so level() only ever sees an existing side and mip
    // level.
    if (level < 0 || level >= n.texture->levelCount() || side < 0 || side >= (Cube ? 6 : 1)) {
        vm.throwError("ArgumentError", "mip level or side out of range");
    }
    const auto& l = n.texture->level(side, level);
    const auto rgba = bitmapTexels(vm, arg(args, 0), l.width, l.height);
    return guarded(vm, [&] {
        n.texture->upload(side, level, rgba);
        return Value{};
    });
}

// uploadFromByteArray(data, offset, miplevel) or, for a cube, (data, offset, side, miplevel):
// BGRA bytes, texel by texel.
template <bool Cube>
Value textureUploadFromByteArray(Machine& vm, Value self, std::span<const Value> args) {
    Native3D& n = required(vm, self, "flash.display3D.textures.TextureBase", "texture");
    ByteArrayData& d = bytesOf(vm, arg(args, 0), "data");
    const int side = Cube ? integer(vm, args, 2, 0) : 0;
    const int level = integer(vm, args, Cube ? 3 : 2, 0);
    if (level < 0 || level >= n.texture->levelCount() || side < 0 || side >= (Cube ? 6 : 1)) {
        vm.throwError("ArgumentError", "mip level or side out of range");
    }
    const auto& l = n.texture->level(side, level);
    // Exactly one level's worth of bytes (width × height × 4) must be present from the offset on.
    const auto bytes = bytesFrom(vm, d, number(vm, args, 1, 0), l.rgba.size());
    std::vector<std::uint8_t> rgba(l.rgba.size());
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        // Swaps the first and third byte of each texel: BGRA 10 20 30 40 becomes RGBA 30 20 10 40.
        rgba[i] = bytes[i + 2];
        rgba[i + 1] = bytes[i + 1];
        rgba[i + 2] = bytes[i];
        rgba[i + 3] = bytes[i + 3];
    }
    return guarded(vm, [&] {
        n.texture->upload(side, level, rgba);
        return Value{};
    });
}

// uploadCompressedTextureFromByteArray(data, offset, async): every level the ATF data holds;
// with `async` the texture's textureReady event follows after the frame's scripts.
Value textureUploadCompressed(Machine& vm, Value self, std::span<const Value> args) {
    Native3D& n = required(vm, self, "flash.display3D.textures.TextureBase", "texture");
    ByteArrayData& d = bytesOf(vm, arg(args, 0), "data");
    const double offset = number(vm, args, 1, 0);
    const std::size_t size = d.bytes.size();
    // Asks for everything from the offset to the end. For a negative, NaN or too-large offset the
    // need is 0, and bytesFrom still rejects the offset with RangeError 2006.
    const auto rest = bytesFrom(vm, d, offset, offset >= 0 && offset <= static_cast<double>(size) ? size - static_cast<std::size_t>(offset) : 0);
    codecs::AtfTexture atf;
    try {
        // Decode failures are turned into an Error here, outside guarded, which does not catch
        // DecodeError.
        atf = codecs::decodeAtf(rest);
    } catch (const codecs::DecodeError& e) {
        vm.throwError("Error", e.what());
    }
    Texture& t = *n.texture;
    // Width, height and cubeness must all match the texture created by the context. Levels may
    // differ; only the common count is uploaded.
    if (atf.width != t.width() || atf.height != t.height() || atf.cube != (t.kind() == Texture::Kind::Cube)) {
        vm.throwError("Error", "the ATF texture is " + std::to_string(atf.width) + "x" + std::to_string(atf.height) +
                                   (atf.cube ? " cube" : "") + ", not the texture's size and kind");
    }
    guarded(vm, [&] {
        for (int face = 0; face < (atf.cube ? 6 : 1); ++face) {
            // Levels beyond the texture's own count are dropped. Example: ATF with 10 levels into
            // a 4-level texture uploads levels 0 to 3.
            for (int level = 0; level < std::min(atf.levels, t.levelCount()); ++level) t.upload(face, level, atf.level(face, level).rgba);
        }
        return Value{};
    });
    // Queued only after the upload succeeded; a refusal above throws first and no event is queued.
    if (flag(vm, args, 2, false)) state(vm).pendingEvents.emplace_back(self.o, "textureReady");
    return Value{};
}

}  // namespace

void installResourceClasses(Machine& vm) {
    Class* vb = vm.defineClass("flash.display3D.VertexBuffer3D", vm.objectClass(), nullptr);
    vm.defineMethod(vb->instanceTraits, "uploadFromVector", vertexUploadFromVector);
    vm.defineMethod(vb->instanceTraits, "uploadFromByteArray", vertexUploadFromByteArray);
    vm.defineMethod(vb->instanceTraits, "dispose", dispose);
    Class* ib = vm.defineClass("flash.display3D.IndexBuffer3D", vm.objectClass(), nullptr);
    vm.defineMethod(ib->instanceTraits, "uploadFromVector", indexUploadFromVector);
    vm.defineMethod(ib->instanceTraits, "uploadFromByteArray", indexUploadFromByteArray);
    vm.defineMethod(ib->instanceTraits, "dispose", dispose);
    Class* program = vm.defineClass("flash.display3D.Program3D", vm.objectClass(), nullptr);
    vm.defineMethod(program->instanceTraits, "upload", programUpload);
    vm.defineMethod(program->instanceTraits, "dispose", dispose);

    Class* dispatcher = vm.builtin("flash.events.EventDispatcher");
    // TextureBase extends EventDispatcher when it exists so textureReady can be dispatched to it.
    // Otherwise it falls back to Object, and the event dispatch finds no dispatchEvent and does
    // nothing.
    Class* base = vm.defineClass("flash.display3D.textures.TextureBase", dispatcher != nullptr ? dispatcher : vm.objectClass(), nullptr);
    vm.defineMethod(base->instanceTraits, "dispose", dispose);
    Class* flat = vm.defineClass("flash.display3D.textures.Texture", base, nullptr);
    vm.defineMethod(flat->instanceTraits, "uploadFromBitmapData", textureUploadFromBitmapData<false>);
    vm.defineMethod(flat->instanceTraits, "uploadFromByteArray", textureUploadFromByteArray<false>);
    Class* cube = vm.defineClass("flash.display3D.textures.CubeTexture", base, nullptr);
    vm.defineMethod(cube->instanceTraits, "uploadFromBitmapData", textureUploadFromBitmapData<true>);
    vm.defineMethod(cube->instanceTraits, "uploadFromByteArray", textureUploadFromByteArray<true>);
    // Only Texture and CubeTexture get the compressed upload; RectangleTexture does not.
    for (Class* c : {flat, cube}) vm.defineMethod(c->instanceTraits, "uploadCompressedTextureFromByteArray", textureUploadCompressed);
    Class* rect = vm.defineClass("flash.display3D.textures.RectangleTexture", base, nullptr);
    vm.defineMethod(rect->instanceTraits, "uploadFromBitmapData", textureUploadFromBitmapData<false>);
    vm.defineMethod(rect->instanceTraits, "uploadFromByteArray", textureUploadFromByteArray<false>);
}

}  // namespace lumigrab::player::avm2::display3d
