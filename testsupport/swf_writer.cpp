/*
 * Packs SWF fields into bytes and assembles whole movies from them. BitWriter packs bit fields
 * most significant bit first, and Bytes appends little-endian values; for RECT and MATRIX, Bytes
 * runs a BitWriter and appends its bytes. SwfWriter keeps the header settings and the tag stream
 * in tags_, and each of fws, cws and zws rebuilds the body from them on every call, so settings
 * can change between calls. The file helpers and TempDir give tests somewhere to write the result.
 */
#include "swf_writer.h"

#include <lzma.h>
#include <zlib.h>

#include <array>
#include <cmath>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>

namespace lumigrab::testing {

BitWriter& BitWriter::ub(unsigned bits, std::uint32_t value)
{
    // Counts i down from bits-1 to 0, so the value's high bit goes first. A new zero byte is
    // started whenever the previous one is full, and 0 bits are left as the zero they start as.
    // With bits 0 nothing is written.
    for (unsigned i = bits; i-- > 0;) {
        if (used_ == 0) bytes_.push_back(0);
        if ((value >> i) & 1u) bytes_.back() |= static_cast<std::uint8_t>(0x80u >> used_);
        used_ = (used_ + 1) % 8;
    }
    return *this;
}

BitWriter& BitWriter::sb(unsigned bits, std::int32_t value)
{
    // The cast keeps the low `bits` bits of the two's complement form, so -1 in 3 bits is written
    // as 111.
    return ub(bits, static_cast<std::uint32_t>(value));
}

BitWriter& BitWriter::fb(unsigned bits, double value)
{
    // The value is rounded to the nearest 1/65536, so 1.5 becomes 98304 (0x18000) before it is
    // written as a signed field.
    return sb(bits, static_cast<std::int32_t>(std::lround(value * 65536.0)));
}

// Unused low bits of the last byte are still zero, and that is the padding to a whole byte.
ByteVector BitWriter::bytes() const { return bytes_; }

unsigned BitWriter::signedBits(std::int32_t value)
{
    // Tries widths 1 to 32 in turn and keeps the first whose range -2^(n-1)..2^(n-1)-1 holds the
    // value. 0 and -1 give 1, and 11000 gives 15 because 2^14 = 16384 is the first power above it.
    unsigned n = 1;
    while (n < 32) {
        const std::int64_t lo = -(std::int64_t{1} << (n - 1));
        const std::int64_t hi = (std::int64_t{1} << (n - 1)) - 1;
        if (value >= lo && value <= hi) break;
        ++n;
    }
    return n;
}

unsigned BitWriter::unsignedBits(std::uint32_t value)
{
    // Counts bits up to the highest set one: 5 gives 3 and 0 gives 0.
    unsigned n = 0;
    while (n < 32 && (value >> n) != 0) ++n;
    return n;
}

Bytes& Bytes::u8(std::uint8_t v)
{
    data_.push_back(v);
    return *this;
}

Bytes& Bytes::u16(std::uint16_t v)
{
    // Little-endian: low byte first, so 0x1234 is written 34 12.
    data_.push_back(static_cast<std::uint8_t>(v));
    data_.push_back(static_cast<std::uint8_t>(v >> 8));
    return *this;
}

Bytes& Bytes::u32(std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) data_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
}

Bytes& Bytes::fixed8(double v)
{
    // 8.8 fixed point: 24.0 becomes 6144 and is written 00 18.
    return u16(static_cast<std::uint16_t>(std::lround(v * 256.0)));
}

Bytes& Bytes::rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return u8(r).u8(g).u8(b); }

Bytes& Bytes::rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a)
{
    return u8(r).u8(g).u8(b).u8(a);
}

Bytes& Bytes::raw(std::span<const std::uint8_t> data)
{
    data_.insert(data_.end(), data.begin(), data.end());
    return *this;
}

Bytes& Bytes::raw(std::initializer_list<std::uint8_t> data)
{
    data_.insert(data_.end(), data.begin(), data.end());
    return *this;
}

Bytes& Bytes::str(std::string_view s, bool terminate)
{
    data_.insert(data_.end(), s.begin(), s.end());
    if (terminate) data_.push_back(0);
    return *this;
}

Bytes& Bytes::rect(std::int32_t xmin, std::int32_t xmax, std::int32_t ymin, std::int32_t ymax)
{
    // Zero edges are skipped because signedBits(0) is 1. With all four zero the width stays 0 and
    // the RECT is just five zero bits in one byte.
    unsigned n = 0;
    for (const auto v : {xmin, xmax, ymin, ymax}) {
        if (v != 0) n = std::max(n, BitWriter::signedBits(v));
    }
    BitWriter w;
    // A 5-bit width, then four fields of that width. The 0..11000, 0..8000 stage takes 5 + 4*15 =
    // 65 bits, which is nine bytes.
    w.ub(5, n).sb(n, xmin).sb(n, xmax).sb(n, ymin).sb(n, ymax);
    return bits(w);
}

Bytes& Bytes::matrix(std::int32_t tx, std::int32_t ty, double sx, double sy, double r0, double r1)
{
    BitWriter w;
    // Both scale values (or both rotate values) share one width, taken from their 16.16 forms;
    // scale 1.0 is 65536 and needs 18 bits.
    const auto fixedBits = [](double a, double b) {
        return std::max(BitWriter::signedBits(static_cast<std::int32_t>(std::lround(a * 65536.0))),
                        BitWriter::signedBits(static_cast<std::int32_t>(std::lround(b * 65536.0))));
    };
    // Each optional part is a one-bit flag, followed only when set by its width and two values.
    // Exact comparison with 1.0 and 0.0 decides whether the part is written.
    const bool hasScale = sx != 1.0 || sy != 1.0;
    w.ub(1, hasScale ? 1 : 0);
    if (hasScale) {
        const unsigned n = fixedBits(sx, sy);
        w.ub(5, n).fb(n, sx).fb(n, sy);
    }
    const bool hasRotate = r0 != 0.0 || r1 != 0.0;
    w.ub(1, hasRotate ? 1 : 0);
    if (hasRotate) {
        const unsigned n = fixedBits(r0, r1);
        w.ub(5, n).fb(n, r0).fb(n, r1);
    }
    unsigned n = 0;
    // No translation gives width 0 and no value bits, as in the all-zero RECT.
    if (tx != 0 || ty != 0) n = std::max(BitWriter::signedBits(tx), BitWriter::signedBits(ty));
    w.ub(5, n).sb(n, tx).sb(n, ty);
    return bits(w);
}

ByteVector zlibCompress(std::span<const std::uint8_t> data)
{
    // compressBound gives the largest output zlib can produce for this input. compress2 then
    // replaces size with the real length, and the buffer is cut to it.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    ByteVector out(size);
    if (compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), Z_DEFAULT_COMPRESSION) != Z_OK) {
        throw std::runtime_error("zlib compress failed");
    }
    out.resize(size);
    return out;
}

ByteVector tagHeader(std::uint16_t code, std::uint32_t length, bool forceLong)
{
    Bytes b;
    // The short form packs the code in the top ten bits and the length in the low six. 0x3f in
    // those six bits marks the long form, so lengths of 63 and more need the extra 32-bit length.
    if (length < 0x3f && !forceLong) {
        b.u16(static_cast<std::uint16_t>((code << 6) | length));
    } else {
        b.u16(static_cast<std::uint16_t>((code << 6) | 0x3f)).u32(length);
    }
    return b.data();
}

// 0..11000 by 0..8000 twips, a 550 by 400 pixel stage at 20 twips per pixel.
SwfWriter::SwfWriter() { rect_ = Bytes().rect(0, 11000, 0, 8000).data(); }

SwfWriter& SwfWriter::version(std::uint8_t v)
{
    version_ = v;
    return *this;
}

SwfWriter& SwfWriter::frameSize(std::int32_t xmin, std::int32_t xmax, std::int32_t ymin, std::int32_t ymax)
{
    rect_ = Bytes().rect(xmin, xmax, ymin, ymax).data();
    return *this;
}

SwfWriter& SwfWriter::rawFrameSize(ByteVector bytes)
{
    rect_ = std::move(bytes);
    return *this;
}

SwfWriter& SwfWriter::frameRate(double fps)
{
    // Stored as 8.8 fixed point, like the default 24 << 8; 29.97 rounds to 7672.
    rate_ = static_cast<std::uint16_t>(std::lround(fps * 256.0));
    return *this;
}

SwfWriter& SwfWriter::frameCount(std::uint16_t n)
{
    count_ = n;
    // Marks the count as explicit, so body() uses it instead of the counted ShowFrame tags.
    countSet_ = true;
    return *this;
}

SwfWriter& SwfWriter::lengthField(std::uint32_t length)
{
    // Held in a 64-bit field where -1 means unset, so every 32-bit length can be forced, 0 and
    // 0xFFFFFFFF included.
    lengthField_ = length;
    return *this;
}

SwfWriter& SwfWriter::tag(std::uint16_t code, const ByteVector& body, bool forceLong)
{
    const ByteVector header = tagHeader(code, static_cast<std::uint32_t>(body.size()), forceLong);
    tags_.insert(tags_.end(), header.begin(), header.end());
    tags_.insert(tags_.end(), body.begin(), body.end());
    // Only ShowFrame tags added here are counted. Bytes appended with raw() never change frames_,
    // even if they hold a ShowFrame.
    if (code == tags::ShowFrame) ++frames_;
    return *this;
}

SwfWriter& SwfWriter::raw(const ByteVector& bytes)
{
    tags_.insert(tags_.end(), bytes.begin(), bytes.end());
    return *this;
}

ByteVector SwfWriter::body() const
{
    Bytes b;
    // Without frameCount(), the count is the number of ShowFrame tags appended, but at least 1, so
    // a movie with no ShowFrame still claims one frame.
    b.raw(rect_).u16(rate_).u16(countSet_ ? count_ : std::max<std::uint16_t>(frames_, 1)).raw(tags_);
    return b.data();
}

std::uint32_t SwfWriter::length() const
{
    // The 8 covers the signature, version and length field. cws() and zws() use this same
    // uncompressed length even though their files are shorter.
    if (lengthField_ >= 0) return static_cast<std::uint32_t>(lengthField_);
    return static_cast<std::uint32_t>(8 + body().size());
}

ByteVector SwfWriter::fws() const
{
    Bytes b;
    b.str("FWS", false).u8(version_).u32(length()).raw(body());
    return b.data();
}

ByteVector SwfWriter::cws() const
{
    Bytes b;
    // Only the body is compressed; the first 8 bytes stay plain.
    b.str("CWS", false).u8(version_).u32(length()).raw(zlibCompress(body()));
    return b.data();
}

ByteVector SwfWriter::zws() const
{
    const ByteVector plain = body();
    lzma_options_lzma options;
    // lzma_lzma_preset returns true when the preset can't be set.
    if (lzma_lzma_preset(&options, LZMA_PRESET_DEFAULT)) throw std::runtime_error("lzma preset failed");
    lzma_stream stream = LZMA_STREAM_INIT;
    // The .lzma (alone) format is produced so that its header can be split apart below.
    if (lzma_alone_encoder(&stream, &options) != LZMA_OK) throw std::runtime_error("lzma encoder failed");
    const auto release = [](lzma_stream* s) { lzma_end(s); };
    // lzma_end runs on every exit from here on, including the throws.
    const std::unique_ptr<lzma_stream, decltype(release)> owner(&stream, release);

    // Output room is 1.5 times the input plus 1024 bytes. If the encoder fills it before
    // finishing, lzma_code doesn't report LZMA_STREAM_END and the check below throws rather than
    // truncating.
    ByteVector alone(plain.size() + plain.size() / 2 + 1024);
    stream.next_in = plain.data();
    stream.avail_in = plain.size();
    stream.next_out = alone.data();
    stream.avail_out = alone.size();
    if (lzma_code(&stream, LZMA_FINISH) != LZMA_STREAM_END) throw std::runtime_error("lzma encode failed");
    alone.resize(stream.total_out);

    // The .lzma header is 5 property bytes and an 8-byte size; the movie keeps only the properties.
    const std::span<const std::uint8_t> props(alone.data(), 5);
    // Skips the 13 header bytes (5 properties and an 8-byte size) to reach the compressed data.
    const std::span<const std::uint8_t> packed(alone.data() + 13, alone.size() - 13);
    Bytes b;
    // ZWS header: signature, version, uncompressed length, then the size of the compressed data
    // without the 5 property bytes, which come next.
    b.str("ZWS", false).u8(version_).u32(length()).u32(static_cast<std::uint32_t>(packed.size()));
    b.raw(props).raw(packed);
    return b.data();
}

ByteVector spriteBody(std::uint16_t id, const SwfWriter& tagsOnly)
{
    // The ShowFrame tags written, so that the sprite's header agrees with its timeline.
    Bytes b;
    // tagBytes holds any End tag the caller appended; none is added here.
    b.u16(id).u16(tagsOnly.framesWritten()).raw(tagsOnly.tagBytes());
    return b.data();
}

void writeFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes)
{
    // Any existing file is truncated. A failed open or a failed write leaves the stream failed, so
    // the one check after the write covers both.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

ByteVector readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    // Reads the whole file into memory in binary mode.
    return ByteVector(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TempDir::TempDir()
{
    std::random_device rd;
    const auto base = std::filesystem::temp_directory_path();
    // create_directory returns false when the name already exists, so a clash just tries another
    // random name; other failures throw from create_directory itself.
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = base / ("lumigrab-test-" + std::to_string(rd()));
        if (std::filesystem::create_directory(candidate)) {
            path_ = std::move(candidate);
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir()
{
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing, and a folder that can't be
    // removed is left behind.
    std::filesystem::remove_all(path_, ec);
}

}  // namespace lumigrab::testing
