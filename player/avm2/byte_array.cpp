/*
 * Implements flash.utils.ByteArray over a ByteArrayData: a byte vector, a uint32 read/write
 * position, an endian flag, an object encoding and a count of bytes already charged to the
 * machine's memory budget. Each native method resolves its receiver with self, then reads through
 * needBytes and getNumber or writes through put and putNumber, which move the position past the
 * bytes they touched. Growth goes through resizeByteArray or replaceBytes, which charge the budget
 * only for bytes beyond the largest size charged so far. Text passes through UTF-8, UTF-16 and
 * iconv helpers, compression through zlib and liblzma, and installByteArray registers the class,
 * its constant classes and its interfaces.
 */
#include "byte_array.h"

#include "swf/movie_data.h"
#include "swf/utf8.h"

#include <iconv.h>
#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstring>
#include <memory>
#include <string>

namespace lumigrab::player::avm2 {

namespace {

// Error ids passed to throwCoded, each matching the number in its message text.
constexpr int kEndOfFile = 2030;
constexpr int kOutOfBounds = 2006;
constexpr int kDecompress = 2058;
constexpr int kOutOfMemory = 1000;

// Argument `i`, or a default Value when the call passed fewer arguments, so optional parameters
// need no size checks.
Value arg(std::span<const Value> args, std::size_t i) { return i < args.size() ? args[i] : Value(); }

// Resolves the receiver or argument to its ByteArrayData, raising TypeError #1034 for anything
// that is not a ByteArray object.
ByteArrayData& self(Machine& vm, Value v) {
    ByteArrayData* data = byteArrayOf(v);
    if (data == nullptr) vm.throwError("TypeError", "Error #1034: Type Coercion failed: cannot convert " + vm.describe(v) + " to flash.utils.ByteArray.");
    return *data;
}

// The first test keeps the subtraction from wrapping when the position was set past the end;
// either way the read raises EOFError #2030 and the position is left unchanged.
void needBytes(Machine& vm, const ByteArrayData& d, std::size_t n) {
    if (d.position > d.bytes.size() || d.bytes.size() - d.position < n) {
        throwCoded(vm, "flash.errors.EOFError", kEndOfFile, "Error #2030: End of file was encountered.");
    }
}

// Writes `n` bytes at the position, growing the array, and moves past them.
void put(Machine& vm, ByteArrayData& d, const std::uint8_t* src, std::size_t n) {
    // Summed in size_t so a position near 2^32 cannot wrap; an end above 0xffffffff cannot be
    // stored back in the uint32 position and raises RangeError #2006 before anything is written.
    const std::size_t end = std::size_t{d.position} + n;
    if (end > 0xffffffffu) throwCoded(vm, "RangeError", kOutOfBounds, "Error #2006: The supplied index is out of bounds.");
    if (end > d.bytes.size()) resizeByteArray(vm, d, end);
    if (n != 0) std::memcpy(d.bytes.data() + d.position, src, n);
    d.position = static_cast<std::uint32_t>(end);
}

// Writes the raw bytes of `value` in the array's byte order: writing the int 0x01020304 big-endian
// on a little-endian host bit-casts to 04 03 02 01, the reverse gives 01 02 03 04.
template <typename T>
void putNumber(Machine& vm, ByteArrayData& d, T value) {
    auto bits = std::bit_cast<std::array<std::uint8_t, sizeof(T)>>(value);
    if (d.littleEndian != (std::endian::native == std::endian::little)) std::reverse(bits.begin(), bits.end());
    put(vm, d, bits.data(), bits.size());
}

// Reads sizeof(T) bytes in the array's byte order, the mirror of putNumber; needBytes runs first
// so the memcpy never passes the end.
template <typename T>
T getNumber(Machine& vm, ByteArrayData& d) {
    needBytes(vm, d, sizeof(T));
    std::array<std::uint8_t, sizeof(T)> bits;
    std::memcpy(bits.data(), d.bytes.data() + d.position, sizeof(T));
    if (d.littleEndian != (std::endian::native == std::endian::little)) std::reverse(bits.begin(), bits.end());
    d.position += sizeof(T);
    return std::bit_cast<T>(bits);
}

// Bytes as a string: UTF-8, a byte that starts no sequence taken as the character of its
// value; the text ends at the first NUL, as players read it.
std::string decodeUtf8Bytes(const std::uint8_t* p, std::size_t n) {
    const std::string_view raw(reinterpret_cast<const char*>(p), n);
    std::string out = swf::encodeUtf8(swf::decodeUtf8(raw.substr(0, raw.find('\0')), swf::MalformedByte::Itself));
    return out;
}

// Decodes UTF-16 code units until a zero unit or the end; an odd trailing byte is ignored.
std::string decodeUtf16Bytes(const std::uint8_t* p, std::size_t n, bool littleEndian) {
    std::u32string text;
    for (std::size_t i = 0; i + 1 < n; i += 2) {
        char32_t unit = littleEndian ? (p[i] | (p[i + 1] << 8)) : ((p[i] << 8) | p[i + 1]);
        if (unit == 0) break;
        // A high surrogate followed by a low one joins into one code point: D83D DE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and the extra step skips the low unit.
        if (unit >= 0xd800 && unit < 0xdc00 && i + 3 < n) {
            const char32_t low = littleEndian ? (p[i + 2] | (p[i + 3] << 8)) : ((p[i + 2] << 8) | p[i + 3]);
            if (low >= 0xdc00 && low < 0xe000) {
                unit = 0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00);
                i += 2;
            }
        }
        // A surrogate left unpaired becomes U+FFFD, so the UTF-8 encoder only sees scalar values.
        text.push_back(unit >= 0xd800 && unit < 0xe000 ? U'\xfffd' : unit);
    }
    return swf::encodeUtf8(text);
}

// The iconv name of a character set players accept; empty for UTF-8.
std::string codePage(std::string name) {
    // Names are matched without regard to case; an unlisted name goes to iconv lowercased as
    // given.
    std::ranges::transform(name, name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (name == "utf-8" || name == "utf8" || name.empty()) return {};
    if (name == "unicode" || name == "utf-16" || name == "utf-16le") return "UTF-16LE";
    if (name == "unicodefffe" || name == "utf-16be") return "UTF-16BE";
    if (name == "shift_jis" || name == "shift-jis" || name == "x-sjis" || name == "sjis" || name == "ms_kanji") return "CP932";
    if (name == "gb2312" || name == "cn-gb" || name == "gbk" || name == "x-gbk") return "GBK";
    if (name == "ks_c_5601-1987" || name == "euc-kr" || name == "korean") return "CP949";
    if (name == "iso-8859-1" || name == "latin1" || name == "us-ascii" || name == "ascii") return "ISO-8859-1";
    return name;
}

using IconvHandle = std::unique_ptr<std::remove_pointer_t<iconv_t>, int (*)(iconv_t)>;

// A handle that failed to open becomes null, so the deleter never receives iconv's -1 value.
IconvHandle openIconv(const std::string& to, const std::string& from) {
    const iconv_t h = iconv_open(to.c_str(), from.c_str());
    return IconvHandle(h == reinterpret_cast<iconv_t>(-1) ? nullptr : h, iconv_close);
}

// Converts with iconv, a character it cannot convert skipped; empty when the set is unknown.
std::optional<std::string> convert(const std::string& to, const std::string& from, std::string_view input) {
    const IconvHandle h = openIconv(to, from);
    if (!h) return std::nullopt;
    std::string out;
    std::string in(input);
    char* src = in.data();
    std::size_t left = in.size();
    char buffer[4096];
    // E2BIG only means the 4096-byte buffer filled; what was produced is appended and the loop
    // goes on.
    while (left > 0) {
        char* dst = buffer;
        std::size_t room = sizeof buffer;
        const std::size_t r = iconv(h.get(), &src, &left, &dst, &room);
        out.append(buffer, static_cast<std::size_t>(dst - buffer));
        // An invalid sequence (EILSEQ) skips one input byte and continues, which is how
        // unconvertible characters drop out.
        if (r == static_cast<std::size_t>(-1) && errno != E2BIG) {
            if (errno == EINVAL) break;  // a cut sequence at the end
            ++src;
            --left;
        }
    }
    return out;
}

// UTF-16 sets are decoded directly; other known sets go through iconv, cut at the first NUL as the
// UTF-8 path is; a set iconv cannot open falls back to UTF-8.
std::string decodeMultiByte(const std::uint8_t* p, std::size_t n, const std::string& charSet) {
    const std::string page = codePage(charSet);
    if (page == "UTF-16LE" || page == "UTF-16BE") return decodeUtf16Bytes(p, n, page == "UTF-16LE");
    if (!page.empty()) {
        const std::string_view raw(reinterpret_cast<const char*>(p), n);
        if (auto text = convert("UTF-8", page, raw.substr(0, raw.find('\0')))) return *text;
    }
    return decodeUtf8Bytes(p, n);
}

// UTF-8 text passes unchanged; a set iconv cannot open also yields the UTF-8 bytes.
std::string encodeMultiByte(const std::string& text, const std::string& charSet) {
    const std::string page = codePage(charSet);
    if (page.empty()) return text;
    return convert(page, "UTF-8", text).value_or(text);
}

// NaN, negatives and values above 2^32-1 all give 0 (the negated test catches NaN); others are
// truncated, 3.7 becoming 3.
std::uint32_t toLength(Machine& vm, Value v) {
    const double n = vm.toNumber(v);
    if (!(n >= 0) || n > 4294967295.0) return 0;
    return static_cast<std::uint32_t>(n);
}

// ---------------------------------------------------------------- compression

// Output past this is refused rather than allocated: what the memory budget still allows.
std::size_t inflateLimit(Machine& vm) { return vm.memoryLeft(); }

// Always throws IOError #2058; callers rely on it not returning.
[[noreturn]] void decompressFailed(Machine& vm) {
    throwCoded(vm, "flash.errors.IOError", kDecompress, "Error #2058: There was an error decompressing the data.");
}

// Window bits -15 give a raw deflate stream, 15 a zlib stream with header and checksum.
// deflateBound sizes the output so one Z_FINISH call completes, and total_out trims the vector to
// what was written.
std::vector<std::uint8_t> zlibCompress(const std::vector<std::uint8_t>& in, bool raw) {
    z_stream z{};
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, raw ? -15 : 15, 8, Z_DEFAULT_STRATEGY);
    const std::unique_ptr<z_stream, int (*)(z_stream*)> owner(&z, deflateEnd);
    std::vector<std::uint8_t> out(deflateBound(&z, static_cast<uLong>(in.size())));
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    return out;
}

// Inflates in 64 KiB chunks, checking each against the memory budget before appending, so the
// output never grows past what memoryLeft allowed at the start.
std::vector<std::uint8_t> zlibInflate(Machine& vm, const std::vector<std::uint8_t>& in, bool raw) {
    z_stream z{};
    if (inflateInit2(&z, raw ? -15 : 15) != Z_OK) decompressFailed(vm);
    const std::unique_ptr<z_stream, int (*)(z_stream*)> owner(&z, inflateEnd);
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    const std::size_t limit = inflateLimit(vm);
    std::vector<std::uint8_t> out;
    std::uint8_t chunk[65536];
    for (;;) {
        z.next_out = chunk;
        z.avail_out = sizeof chunk;
        const int rc = inflate(&z, Z_NO_FLUSH);
        const std::size_t got = sizeof chunk - z.avail_out;
        // The MemoryError is raised before the insert, so the over-limit chunk is never stored.
        if (out.size() + got > limit) throwCoded(vm, "flash.errors.MemoryError", kOutOfMemory, "Error #1000: The system is out of memory.");
        out.insert(out.end(), chunk, chunk + got);
        if (rc == Z_STREAM_END) return out;
        // An error code, or no output while all input is used up (a cut stream), raises IOError
        // #2058.
        if (rc != Z_OK || (got == 0 && z.avail_in == 0)) decompressFailed(vm);
    }
}

// LZMA as ByteArray keeps it: properties (5 bytes), the unpacked size (8 bytes, little-endian),
// then the stream.
std::vector<std::uint8_t> lzmaCompress(const std::vector<std::uint8_t>& in) {
    lzma_options_lzma options;
    lzma_lzma_preset(&options, LZMA_PRESET_DEFAULT);
    lzma_stream s = LZMA_STREAM_INIT;
    const std::unique_ptr<lzma_stream, void (*)(lzma_stream*)> owner(&s, lzma_end);
    if (lzma_alone_encoder(&s, &options) != LZMA_OK) return {};
    // Starts at one and a half times the input plus 1024 bytes; each LZMA_OK from a finishing call
    // means the output filled, so the buffer doubles and coding resumes after the bytes already
    // written.
    std::vector<std::uint8_t> out(in.size() + in.size() / 2 + 1024);
    s.next_in = in.data();
    s.avail_in = in.size();
    s.next_out = out.data();
    s.avail_out = out.size();
    while (lzma_code(&s, LZMA_FINISH) == LZMA_OK) {
        const std::size_t used = out.size() - s.avail_out;
        out.resize(out.size() * 2);
        s.next_out = out.data() + used;
        s.avail_out = out.size() - used;
    }
    out.resize(s.total_out);
    // The stand-alone form leaves the size unknown; ByteArray's form states it.
    if (out.size() >= 13) {
        // Overwrites bytes 5..12 with the input length, least significant byte first.
        for (int i = 0; i < 8; ++i) out[5 + i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(in.size()) >> (8 * i));
    }
    return out;
}

// Reads the unpacked size from bytes 5..12 and refuses it up front when above the budget, so the
// output can be allocated once at exactly that size.
std::vector<std::uint8_t> lzmaInflate(Machine& vm, const std::vector<std::uint8_t>& in) {
    if (in.size() < 13) decompressFailed(vm);
    std::uint64_t size = 0;
    for (int i = 0; i < 8; ++i) size |= static_cast<std::uint64_t>(in[5 + i]) << (8 * i);
    if (size > inflateLimit(vm)) throwCoded(vm, "flash.errors.MemoryError", kOutOfMemory, "Error #1000: The system is out of memory.");
    lzma_stream s = LZMA_STREAM_INIT;
    const std::unique_ptr<lzma_stream, void (*)(lzma_stream*)> owner(&s, lzma_end);
    // The decoder's own memory limit is the budget left, but never below 1 MiB.
    if (lzma_alone_decoder(&s, std::max<std::uint64_t>(vm.memoryLeft(), 1 << 20)) != LZMA_OK) decompressFailed(vm);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(size));
    s.next_in = in.data();
    s.avail_in = in.size();
    s.next_out = out.data();
    s.avail_out = out.size();
    const lzma_ret rc = lzma_code(&s, LZMA_FINISH);
    // One finishing call must yield exactly the declared size; a shorter or failed stream raises
    // IOError #2058.
    if ((rc != LZMA_STREAM_END && rc != LZMA_OK) || s.total_out != size) decompressFailed(vm);
    return out;
}

enum class Algorithm { Zlib, Deflate, Lzma };

// A missing, null or undefined argument means zlib; names are compared case-sensitively, and any
// other raises ArgumentError #2008.
Algorithm algorithmOf(Machine& vm, std::span<const Value> args) {
    if (args.empty() || args[0].isNullish()) return Algorithm::Zlib;
    const std::string name = vm.toString(args[0]);
    if (name == "zlib") return Algorithm::Zlib;
    if (name == "deflate") return Algorithm::Deflate;
    if (name == "lzma") return Algorithm::Lzma;
    throwCoded(vm, "ArgumentError", 2008, "Error #2008: Parameter algorithm must be one of the accepted values.");
}

// The budget is charged only for bytes beyond `charged`, which never goes down here: replacing 100
// charged bytes with 40 charges nothing, then with 150 charges 50.
void replaceBytes(Machine& vm, ByteArrayData& d, std::vector<std::uint8_t> bytes) {
    if (bytes.size() > d.charged) vm.charge(bytes.size() - d.charged), d.charged = bytes.size();
    d.bytes = std::move(bytes);
}

// ---------------------------------------------------------------- methods

// The bytes of the DefineBinaryData a class linked through SymbolClass stands for, if `cls`
// or a base is one (the classes that embed a file as a ByteArray).
const std::vector<std::uint8_t>* linkedBytes(const Machine& vm, const Class* cls) {
    // Walks from `cls` up its base chain; for each class any SymbolClass entry with its name is
    // tried, and the first one whose character id has binary data wins, so a subclass's own link
    // is found before a base's.
    if (vm.linkedPictures == nullptr) return nullptr;
    for (; cls != nullptr; cls = cls->base) {
        for (const swf::abc::SymbolClass& link : vm.linkedPictures->symbolClasses) {
            if (link.className != cls->name) continue;
            if (const auto it = vm.linkedPictures->binaryData.find(link.characterId); it != vm.linkedPictures->binaryData.end()) {
                return &it->second;
            }
        }
    }
    return nullptr;
}

// Turns a freshly built object into a ByteArray: the kind is set, the data block is charged, and a
// class linked to embedded binary data starts holding a copy of those bytes.
Value init(Machine& vm, Value self, std::span<const Value>) {
    if (self.isObject()) {
        self.o->kind = ObjectKind::ByteArray;
        vm.charge(sizeof(ByteArrayData));
        auto data = std::make_shared<ByteArrayData>();
        if (const auto* bytes = linkedBytes(vm, self.o->cls)) replaceBytes(vm, *data, *bytes);
        self.o->byteArray = std::move(data);
    }
    return Value();
}

Value getLength(Machine& vm, Value s, std::span<const Value>) { return Value::number(static_cast<double>(self(vm, s).bytes.size())); }

// Resizing may raise MemoryError; the position is then clamped, so shrinking to 4 with the
// position at 10 leaves it at 4.
Value setLength(Machine& vm, Value s, std::span<const Value> args) {
    ByteArrayData& d = self(vm, s);
    resizeByteArray(vm, d, toLength(vm, arg(args, 0)));
    d.position = std::min<std::uint32_t>(d.position, static_cast<std::uint32_t>(d.bytes.size()));
    return Value();
}

Value getPosition(Machine& vm, Value s, std::span<const Value>) { return Value::number(self(vm, s).position); }

// No clamp here: the position may pass the end, after which reads raise EOFError and
// bytesAvailable reports 0.
Value setPosition(Machine& vm, Value s, std::span<const Value> args) {
    self(vm, s).position = toLength(vm, arg(args, 0));
    return Value();
}

Value bytesAvailable(Machine& vm, Value s, std::span<const Value>) {
    const ByteArrayData& d = self(vm, s);
    return Value::number(d.position < d.bytes.size() ? static_cast<double>(d.bytes.size() - d.position) : 0);
}

Value getEndian(Machine& vm, Value s, std::span<const Value>) {
    return vm.str(self(vm, s).littleEndian ? "littleEndian" : "bigEndian");
}

Value setEndian(Machine& vm, Value s, std::span<const Value> args) {
    ByteArrayData& d = self(vm, s);
    const std::string e = vm.toString(arg(args, 0));
    if (e == "littleEndian") d.littleEndian = true;
    else if (e == "bigEndian") d.littleEndian = false;
    else throwCoded(vm, "ArgumentError", 2008, "Error #2008: Parameter type must be one of the accepted values.");
    return Value();
}

Value getObjectEncoding(Machine& vm, Value s, std::span<const Value>) { return Value::integer(static_cast<std::int32_t>(self(vm, s).objectEncoding)); }

// Only 0 and 3 are accepted; readObject and writeObject treat 3 as AMF3 and 0 as AMF0.
Value setObjectEncoding(Machine& vm, Value s, std::span<const Value> args) {
    const std::uint32_t e = vm.toUint32(arg(args, 0));
    if (e != 0 && e != 3) throwCoded(vm, "ArgumentError", 2008, "Error #2008: Parameter version must be one of the accepted values.");
    self(vm, s).objectEncoding = e;
    return Value();
}

Value getShareable(Machine& vm, Value s, std::span<const Value>) { return Value::boolean(self(vm, s).shareable); }

Value setShareable(Machine& vm, Value s, std::span<const Value> args) {
    self(vm, s).shareable = toBoolean(arg(args, 0));
    return Value();
}

Value readBoolean(Machine& vm, Value s, std::span<const Value>) { return Value::boolean(getNumber<std::uint8_t>(vm, self(vm, s)) != 0); }
Value readByte(Machine& vm, Value s, std::span<const Value>) { return Value::integer(getNumber<std::int8_t>(vm, self(vm, s))); }
Value readUnsignedByte(Machine& vm, Value s, std::span<const Value>) { return Value::integer(getNumber<std::uint8_t>(vm, self(vm, s))); }
Value readShort(Machine& vm, Value s, std::span<const Value>) { return Value::integer(getNumber<std::int16_t>(vm, self(vm, s))); }
Value readUnsignedShort(Machine& vm, Value s, std::span<const Value>) { return Value::integer(getNumber<std::uint16_t>(vm, self(vm, s))); }
Value readInt(Machine& vm, Value s, std::span<const Value>) { return Value::integer(getNumber<std::int32_t>(vm, self(vm, s))); }
// Returned as a number because values from 2^31 up do not fit an integer Value.
Value readUnsignedInt(Machine& vm, Value s, std::span<const Value>) { return Value::number(getNumber<std::uint32_t>(vm, self(vm, s))); }
Value readFloat(Machine& vm, Value s, std::span<const Value>) { return Value::number(getNumber<float>(vm, self(vm, s))); }
Value readDouble(Machine& vm, Value s, std::span<const Value>) { return Value::number(getNumber<double>(vm, self(vm, s))); }

Value writeBoolean(Machine& vm, Value s, std::span<const Value> args) {
    putNumber<std::uint8_t>(vm, self(vm, s), toBoolean(arg(args, 0)) ? 1 : 0);
    return Value();
}

// The argument goes through toInt32 and is then cut to T, keeping the low bytes: writeByte(300)
// stores 44 and writeShort(-1) stores FF FF.
template <typename T>
Value writeInteger(Machine& vm, Value s, std::span<const Value> args) {
    ByteArrayData& d = self(vm, s);
    putNumber<T>(vm, d, static_cast<T>(vm.toInt32(arg(args, 0))));
    return Value();
}

Value writeUnsignedInt(Machine& vm, Value s, std::span<const Value> args) {
    ByteArrayData& d = self(vm, s);
    putNumber<std::uint32_t>(vm, d, vm.toUint32(arg(args, 0)));
    return Value();
}

Value writeFloat(Machine& vm, Value s, std::span<const Value> args) {
    ByteArrayData& d = self(vm, s);
    putNumber<float>(vm, d, static_cast<float>(vm.toNumber(arg(args, 0))));
    return Value();
}

Value writeDouble(Machine& vm, Value s, std::span<const Value> args) {
    ByteArrayData& d = self(vm, s);
    putNumber<double>(vm, d, vm.toNumber(arg(args, 0)));
    return Value();
}

// The position moves past all `n` bytes, including a leading UTF-8 byte-order mark that is dropped
// and anything after a NUL that ends the text.
Value readUtfBytesOf(Machine& vm, ByteArrayData& d, std::size_t n) {
    needBytes(vm, d, n);
    const std::uint8_t* p = d.bytes.data() + d.position;
    std::size_t skip = n >= 3 && p[0] == 0xef && p[1] == 0xbb && p[2] == 0xbf ? 3 : 0;
    d.position += static_cast<std::uint32_t>(n);
    return vm.str(decodeUtf8Bytes(p + skip, n - skip));
}

Value readUTF(Machine& vm, Value s, std::span<const Value>) {
    ByteArrayData& d = self(vm, s);
    const std::uint16_t n = getNumber<std::uint16_t>(vm, d);
    // getNumber already checked the position is within the array, so this subtraction cannot wrap.
    if (d.bytes.size() - d.position < n) {
        // Steps back over the length prefix so the EOFError leaves the position where readUTF
        // found it.
        d.position -= 2;
        needBytes(vm, d, std::size_t{n} + 2);
    }
    return readUtfBytesOf(vm, d, n);
}

Value readUTFBytes(Machine& vm, Value s, std::span<const Value> args) {
    ByteArrayData& d = self(vm, s);
    return readUtfBytesOf(vm, d, toLength(vm, arg(args, 0)));
}

Value writeUTF(Machine& vm, Value s, std::span<const Value> args) {
    ByteArrayData& d = self(vm, s);
    const std::string text = vm.toString(arg(args, 0));
    // The limit is on UTF-8 bytes, since the prefix counts bytes; the error comes before anything
    // is written.
    if (text.size() > 65535) throwCoded(vm, "RangeError", kOutOfBounds, "Error #2006: The supplied index is out of bounds.");
    putNumber<std::uint16_t>(vm, d, static_cast<std::uint16_t>(text.size()));
    put(vm, d, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    return Value();
}

Value writeUTFBytes(Machine& vm, Value s, std::span<const Value> args) {
    ByteArrayData& d = self(vm, s);
    const std::string text = vm.toString(arg(args, 0));
    put(vm, d, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    return Value();
}

// The position moves past all `n` bytes whatever the decoder made of them.
Value readMultiByte(Machine& vm, Value s, std::span<const Value> args) {
    ByteArrayData& d = self(vm, s);
    const std::uint32_t n = toLength(vm, arg(args, 0));
    needBytes(vm, d, n);
    const std::uint8_t* p = d.bytes.data() + d.position;
    d.position += n;
    return vm.str(decodeMultiByte(p, n, vm.toString(arg(args, 1))));
}

Value writeMultiByte(Machine& vm, Value s, std::span<const Value> args) {
    ByteArrayData& d = self(vm, s);
    const std::string bytes = encodeMultiByte(vm.toString(arg(args, 0)), vm.toString(arg(args, 1)));
    put(vm, d, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    return Value();
}

// readBytes(target, offset = 0, length = 0): length 0 takes all that is left.
Value readBytes(Machine& vm, Value s, std::span<const Value> args) {
    ByteArrayData& d = self(vm, s);
    ByteArrayData& target = self(vm, arg(args, 0));
    const std::uint32_t offset = args.size() > 1 ? toLength(vm, args[1]) : 0;
    std::uint32_t n = args.size() > 2 ? toLength(vm, args[2]) : 0;
    // With the position past the end, the default length is 0 and nothing is copied.
    if (n == 0) n = d.position < d.bytes.size() ? static_cast<std::uint32_t>(d.bytes.size() - d.position) : 0;
    needBytes(vm, d, n);
    // Copied out first because the target may be this same array, which the resize below could
    // reallocate.
    const std::vector<std::uint8_t> copy(d.bytes.begin() + d.position, d.bytes.begin() + d.position + n);
    d.position += n;
    // The target grows when needed and its position is not moved: reading 4 bytes into an empty
    // target at offset 6 makes it 10 bytes long.
    if (std::size_t{offset} + n > target.bytes.size()) resizeByteArray(vm, target, std::size_t{offset} + n);
    std::ranges::copy(copy, target.bytes.begin() + offset);
    return Value();
}

// writeBytes(source, offset = 0, length = 0): length 0 takes the source from offset on.
Value writeBytes(Machine& vm, Value s, std::span<const Value> args) {
    ByteArrayData& d = self(vm, s);
    const ByteArrayData& source = self(vm, arg(args, 0));
    const std::uint32_t offset = args.size() > 1 ? toLength(vm, args[1]) : 0;
    std::uint32_t n = args.size() > 2 ? toLength(vm, args[2]) : 0;
    if (offset > source.bytes.size()) throwCoded(vm, "RangeError", kOutOfBounds, "Error #2006: The supplied index is out of bounds.");
    // A length of 0 takes everything from the offset: a 10-byte source with offset 2 gives 8
    // bytes.
    if (n == 0) n = static_cast<std::uint32_t>(source.bytes.size() - offset);
    if (n > source.bytes.size() - offset) throwCoded(vm, "RangeError", kOutOfBounds, "Error #2006: The supplied index is out of bounds.");
    // Copied out first because the source may be this same array, whose growth in put would move
    // the bytes being read.
    const std::vector<std::uint8_t> copy(source.bytes.begin() + offset, source.bytes.begin() + offset + n);
    put(vm, d, copy.data(), copy.size());
    return Value();
}

Value readObject(Machine& vm, Value s, std::span<const Value>) {
    ByteArrayData& d = self(vm, s);
    return readAmf(vm, d, d.objectEncoding == 3);
}

Value writeObject(Machine& vm, Value s, std::span<const Value> args) {
    ByteArrayData& d = self(vm, s);
    writeAmf(vm, d, arg(args, 0), d.objectEncoding == 3);
    return Value();
}

// The algorithm is checked before the empty test, so a bad name throws even on an empty array.
// After compressing, the position sits at the new end.
Value compress(Machine& vm, Value s, std::span<const Value> args) {
    ByteArrayData& d = self(vm, s);
    const Algorithm a = algorithmOf(vm, args);
    if (d.bytes.empty()) return Value();
    replaceBytes(vm, d, a == Algorithm::Lzma ? lzmaCompress(d.bytes) : zlibCompress(d.bytes, a == Algorithm::Deflate));
    d.position = static_cast<std::uint32_t>(d.bytes.size());
    return Value();
}

// After inflating, the position returns to 0 so the result can be read from the start; failures
// throw before the bytes are replaced.
Value uncompress(Machine& vm, Value s, std::span<const Value> args) {
    ByteArrayData& d = self(vm, s);
    const Algorithm a = algorithmOf(vm, args);
    if (d.bytes.empty()) return Value();
    replaceBytes(vm, d, a == Algorithm::Lzma ? lzmaInflate(vm, d.bytes) : zlibInflate(vm, d.bytes, a == Algorithm::Deflate));
    d.position = 0;
    return Value();
}

// deflate() and inflate() are compress and uncompress with the algorithm fixed to raw deflate.
Value deflateMethod(Machine& vm, Value s, std::span<const Value>) {
    const Value deflate = vm.str("deflate");
    return compress(vm, s, std::span(&deflate, 1));
}

Value inflateMethod(Machine& vm, Value s, std::span<const Value>) {
    const Value deflate = vm.str("deflate");
    return uncompress(vm, s, std::span(&deflate, 1));
}

// The bytes are released but `charged` stays, so growing back to the old size charges nothing.
Value clear(Machine& vm, Value s, std::span<const Value>) {
    ByteArrayData& d = self(vm, s);
    d.bytes = {};
    d.position = 0;
    return Value();
}

// The bytes as text: a byte-order mark picks UTF-8 or either UTF-16; without one, UTF-8.
Value toString(Machine& vm, Value s, std::span<const Value>) {
    const ByteArrayData& d = self(vm, s);
    const std::uint8_t* p = d.bytes.data();
    const std::size_t n = d.bytes.size();
    // FF FE selects little-endian UTF-16 and FE FF big-endian, the mark itself not decoded.
    if (n >= 2 && p[0] == 0xff && p[1] == 0xfe) return vm.str(decodeUtf16Bytes(p + 2, n - 2, true));
    if (n >= 2 && p[0] == 0xfe && p[1] == 0xff) return vm.str(decodeUtf16Bytes(p + 2, n - 2, false));
    const std::size_t skip = n >= 3 && p[0] == 0xef && p[1] == 0xbb && p[2] == 0xbf ? 3 : 0;
    return vm.str(decodeUtf8Bytes(p + skip, n - skip));
}

// The index must leave room for four bytes and be a multiple of 4: index 8 on a 10-byte array
// raises #2006, index 6 on a 16-byte one #1506; a fraction is truncated after the range test, so
// 4.5 acts as 4.
std::uint32_t atomicIndex(Machine& vm, const ByteArrayData& d, Value index) {
    const double i = vm.toNumber(index);
    if (!(i >= 0) || i + 4 > static_cast<double>(d.bytes.size())) {
        throwCoded(vm, "RangeError", kOutOfBounds, "Error #2006: The supplied index is out of bounds.");
    }
    if (static_cast<std::uint32_t>(i) % 4 != 0) throwCoded(vm, "RangeError", 1506, "Error #1506: The specified range is invalid.");
    return static_cast<std::uint32_t>(i);
}

// One worker runs scripts here, so the atomic operations are the plain ones.
Value atomicCompareAndSwapIntAt(Machine& vm, Value s, std::span<const Value> args) {
    ByteArrayData& d = self(vm, s);
    const std::uint32_t i = atomicIndex(vm, d, arg(args, 0));
    std::int32_t current = 0;
    // The int is read and written in host byte order, not the array's endian setting.
    std::memcpy(&current, d.bytes.data() + i, 4);
    if (current == vm.toInt32(arg(args, 1))) {
        const std::int32_t next = vm.toInt32(arg(args, 2));
        std::memcpy(d.bytes.data() + i, &next, 4);
    }
    // Returns the value found before any swap, so callers see whether it matched.
    return Value::integer(current);
}

// Compares the length as an int32 with the expected value; on a match the array is resized as
// setLength does. Returns the length found before.
Value atomicCompareAndSwapLength(Machine& vm, Value s, std::span<const Value> args) {
    ByteArrayData& d = self(vm, s);
    const auto current = static_cast<std::int32_t>(d.bytes.size());
    if (current == vm.toInt32(arg(args, 0))) {
        resizeByteArray(vm, d, toLength(vm, arg(args, 1)));
        d.position = std::min<std::uint32_t>(d.position, static_cast<std::uint32_t>(d.bytes.size()));
    }
    return Value::integer(current);
}

// The class-level default always reads 3 (AMF3); the setter ignores its argument.
Value defaultObjectEncoding(Machine&, Value, std::span<const Value>) { return Value::integer(3); }
Value setDefaultObjectEncoding(Machine&, Value, std::span<const Value>) { return Value(); }

}  // namespace

// Null for non-objects and objects of any other kind.
ByteArrayData* byteArrayOf(Value v) {
    if (!v.isObject() || v.o->kind != ObjectKind::ByteArray) return nullptr;
    return v.o->byteArray.get();
}

// Built through the class constructor so init sets up the kind and data, then the bytes are
// charged and moved in; the dereference relies on that construction producing a ByteArray.
Value newByteArray(Machine& vm, std::vector<std::uint8_t> bytes) {
    const Value a = vm.construct(vm.definition("flash.utils.ByteArray"), {});
    ByteArrayData& d = *byteArrayOf(a);
    replaceBytes(vm, d, std::move(bytes));
    return a;
}

// Raises MemoryError for lengths above 2^32-1 or growth beyond the budget, before anything
// changes. Only growth past `charged` is charged: charged 100 and length 150 charges 50, then
// length 120 charges nothing.
void resizeByteArray(Machine& vm, ByteArrayData& d, std::size_t length) {
    if (length > 0xffffffffu || (length > d.charged && length - d.charged > vm.memoryLeft())) {
        throwCoded(vm, "flash.errors.MemoryError", kOutOfMemory, "Error #1000: The system is out of memory.");
    }
    if (length > d.charged) {
        vm.charge(length - d.charged);
        d.charged = length;
    }
    d.bytes.resize(length);
}

// Constructs the named error class with (message, id) and throws it as a script exception; when
// that class is not defined, plain Error is used.
void throwCoded(Machine& vm, std::string_view className, int id, const std::string& message) {
    Value cls = vm.definition(className);
    if (cls.isUndefined()) cls = vm.definition("Error");
    const Value args[] = {vm.str(message), Value::integer(id)};
    throw ScriptException{vm.construct(cls, args)};
}

void installByteArray(Machine& vm) {
    Class* c = vm.defineClass("flash.utils.ByteArray", vm.objectClass(), init);
    c->instanceKind = ObjectKind::ByteArray;
    // Sealed: instances take no dynamic properties beyond the traits defined below.
    c->sealed = true;
    auto& t = c->instanceTraits;
    const std::pair<const char*, NativeFn> methods[] = {
        {"readBoolean", readBoolean}, {"readByte", readByte}, {"readUnsignedByte", readUnsignedByte},
        {"readShort", readShort}, {"readUnsignedShort", readUnsignedShort}, {"readInt", readInt},
        {"readUnsignedInt", readUnsignedInt}, {"readFloat", readFloat}, {"readDouble", readDouble},
        {"readUTF", readUTF}, {"readUTFBytes", readUTFBytes}, {"readMultiByte", readMultiByte},
        {"readBytes", readBytes}, {"readObject", readObject},
        {"writeBoolean", writeBoolean}, {"writeByte", writeInteger<std::uint8_t>}, {"writeShort", writeInteger<std::uint16_t>},
        {"writeInt", writeInteger<std::uint32_t>}, {"writeUnsignedInt", writeUnsignedInt}, {"writeFloat", writeFloat},
        {"writeDouble", writeDouble}, {"writeUTF", writeUTF}, {"writeUTFBytes", writeUTFBytes},
        {"writeMultiByte", writeMultiByte}, {"writeBytes", writeBytes}, {"writeObject", writeObject},
        {"compress", compress}, {"uncompress", uncompress}, {"deflate", deflateMethod}, {"inflate", inflateMethod},
        {"clear", clear}, {"toString", toString},
        {"atomicCompareAndSwapIntAt", atomicCompareAndSwapIntAt}, {"atomicCompareAndSwapLength", atomicCompareAndSwapLength},
    };
    for (const auto& [name, fn] : methods) vm.defineMethod(t, name, fn);
    const std::tuple<const char*, NativeFn, NativeFn> properties[] = {
        {"length", getLength, setLength}, {"position", getPosition, setPosition}, {"endian", getEndian, setEndian},
        {"objectEncoding", getObjectEncoding, setObjectEncoding}, {"shareable", getShareable, setShareable},
    };
    for (const auto& [name, get, set] : properties) {
        vm.defineGetter(t, name, get);
        vm.defineSetter(t, name, set);
    }
    vm.defineGetter(t, "bytesAvailable", bytesAvailable);
    vm.defineGetter(c->classTraits, "defaultObjectEncoding", defaultObjectEncoding);
    vm.defineSetter(c->classTraits, "defaultObjectEncoding", setDefaultObjectEncoding);

    // Constants are declared as class slots first, then copied onto the class object, so the copy
    // must follow every defineSlot.
    Class* endian = vm.defineClass("flash.utils.Endian", vm.objectClass(), nullptr);
    vm.defineSlot(endian->classTraits, "BIG_ENDIAN", vm.str("bigEndian"));
    vm.defineSlot(endian->classTraits, "LITTLE_ENDIAN", vm.str("littleEndian"));
    endian->object->slots = endian->classTraits.slotDefaults;
    Class* algorithm = vm.defineClass("flash.utils.CompressionAlgorithm", vm.objectClass(), nullptr);
    vm.defineSlot(algorithm->classTraits, "ZLIB", vm.str("zlib"));
    vm.defineSlot(algorithm->classTraits, "DEFLATE", vm.str("deflate"));
    vm.defineSlot(algorithm->classTraits, "LZMA", vm.str("lzma"));
    algorithm->object->slots = algorithm->classTraits.slotDefaults;
    // The data interfaces are defined without a base and attached to ByteArray, so type checks
    // against them succeed for ByteArray instances.
    for (const char* name : {"flash.utils.IDataInput", "flash.utils.IDataOutput", "flash.utils.IDataInput2", "flash.utils.IDataOutput2"}) {
        Class* i = vm.defineClass(name, nullptr, nullptr);
        i->isInterface = true;
        c->interfaces.push_back(i);
    }
    Class* encoding = vm.defineClass("flash.net.ObjectEncoding", vm.objectClass(), nullptr);
    vm.defineSlot(encoding->classTraits, "AMF0", Value::integer(0));
    vm.defineSlot(encoding->classTraits, "AMF3", Value::integer(3));
    vm.defineSlot(encoding->classTraits, "DEFAULT", Value::integer(3));
    encoding->object->slots = encoding->classTraits.slotDefaults;
}

}  // namespace lumigrab::player::avm2
