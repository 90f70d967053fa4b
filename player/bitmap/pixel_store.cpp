/*
 * Holds a bitmap's pixels and carries out the pixel operations of BitmapData on them. A
 * transparent store keeps each pixel premultiplied, while an opaque one keeps straight colour with
 * alpha forced to 255. Every write goes through stored() and every read back to scripts goes
 * through unmultiply(), so callers always see straight 0xAARRGGBB. Operations that read one store
 * and write another first clip with clipCopy and snapshot the source before writing, so the source
 * may be this same store. Each method that may change pixels bumps version_ so holders can tell
 * the content moved, and SeededRandom makes the noise methods reproducible from a seed.
 */
#include "pixel_store.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <utility>

namespace lumigrab::player::bitmap {
namespace {

// The alpha byte of 0xAARRGGBB. OR-ing it into a pixel makes the pixel count as fully opaque,
// which is how opaque stores and opaque sources are read.
constexpr std::uint32_t kOpaque = 0xFF000000;

// The 8-bit channel at bit offset `shift`: 24 for alpha, 16 for red, 8 for green, 0 for blue.
unsigned channelOf(std::uint32_t argb, int shift) { return (argb >> shift) & 0xFF; }

// Each argument must already be within 0..255, since a larger one would spill into the channel
// above it.
std::uint32_t pack(unsigned a, unsigned r, unsigned g, unsigned b) {
    return (std::uint32_t{a} << 24) | (std::uint32_t{r} << 16) | (std::uint32_t{g} << 8) | b;
}

// Rounds to the nearest integer and clamps, so 255.6 gives 255 and -3.2 gives 0.
unsigned clamp8(double v) { return static_cast<unsigned>(std::clamp(std::lround(v), 0L, 255L)); }

// The shift of a channel's byte in 0xAARRGGBB; -1 for anything but one channel.
int shiftOf(unsigned channel) {
    // Only a single channel flag matches a case. A combination such as red with green falls to -1,
    // which displace treats as no offset and copyChannel treats as nothing to do.
    switch (channel) {
    case kRed: return 16;
    case kGreen: return 8;
    case kBlue: return 0;
    case kAlpha: return 24;
    default: return -1;
    }
}

// 64-bit so that width times height cannot overflow int; an empty rectangle counts as zero pixels.
std::int64_t area(const IntRect& r) { return r.empty() ? 0 : std::int64_t{r.width} * r.height; }

// Source-over of two unmultiplied colours, the result unmultiplied.
std::uint32_t over(std::uint32_t top, std::uint32_t under) {
    const std::uint32_t t = premultiply(top);
    const std::uint32_t u = premultiply(under);
    const unsigned ta = t >> 24;
    const auto mix = [&](int shift) {
        return channelOf(t, shift) + (channelOf(u, shift) * (255 - ta) + 127) / 255;
    };
    return unmultiply(pack(mix(24), mix(16), mix(8), mix(0)));
}

}  // namespace

IntRect IntRect::intersect(const IntRect& other) const {
    // The corners are computed in 64 bits so that x + width past INT_MAX cannot wrap. The result
    // lies inside both rectangles, so it fits back in int.
    const std::int64_t x0 = std::max<std::int64_t>(x, other.x);
    const std::int64_t y0 = std::max<std::int64_t>(y, other.y);
    const std::int64_t x1 = std::min<std::int64_t>(std::int64_t{x} + width, std::int64_t{other.x} + other.width);
    const std::int64_t y1 = std::min<std::int64_t>(std::int64_t{y} + height, std::int64_t{other.y} + other.height);
    // Disjoint rectangles, or ones that only share an edge, give the default empty rectangle.
    if (x1 <= x0 || y1 <= y0) {
        return {};
    }
    return {static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0), static_cast<int>(y1 - y0)};
}

// Scales each colour by alpha / 255, rounded. Example: 0x80FF8000 becomes 0x80804000. Alpha 255 is
// returned as is, and alpha 0 zeroes the colour.
std::uint32_t premultiply(std::uint32_t argb) {
    const unsigned a = argb >> 24;
    if (a == 255) {
        return argb;
    }
    const auto m = [a](unsigned c) { return (c * a + 127) / 255; };
    return pack(a, m(channelOf(argb, 16)), m(channelOf(argb, 8)), m(channelOf(argb, 0)));
}

// Inverse of premultiply, rounded to nearest and capped at 255, because pixels handed in
// premultiplied may have a channel above their alpha. The round trip loses colour at low alpha: at
// alpha 1, a red of 100 premultiplies to 0 and comes back as 0.
std::uint32_t unmultiply(std::uint32_t p) {
    const unsigned a = p >> 24;
    if (a == 255) {
        return p;
    }
    // A fully transparent pixel has no colour left to recover, so it reads as 0.
    if (a == 0) {
        return 0;
    }
    const auto u = [a](unsigned c) { return std::min(255u, (c * 255 + a / 2) / a); };
    return pack(a, u(channelOf(p, 16)), u(channelOf(p, 8)), u(channelOf(p, 0)));
}

// Park and Miller's minimal standard generator.
SeededRandom::SeededRandom(std::int64_t seed) {
    // The seed is reduced into 1..2147483646. A negative remainder is shifted up, so seed -1 gives
    // 2147483646. Zero, or any multiple of the modulus, becomes 1, since a zero state would stay
    // zero forever.
    std::int64_t s = seed % 2147483647;
    if (s < 0) {
        s += 2147483647;
    }
    state_ = static_cast<std::uint32_t>(s == 0 ? 1 : s);
}

std::uint32_t SeededRandom::next() {
    // The product is taken in 64 bits so it cannot overflow. The state stays within 1..2147483646,
    // and seed 1 yields 16807 first.
    state_ = static_cast<std::uint32_t>((std::uint64_t{state_} * 16807) % 2147483647);
    return state_;
}

bool PixelStore::validSize(std::int64_t width, std::int64_t height) {
    // The arguments are 64-bit so that width * height is checked without overflow, before anything
    // is allocated.
    return width >= 1 && height >= 1 && width <= kMaxSide && height <= kMaxSide && width * height <= kMaxPixels;
}

PixelStore::PixelStore(int width, int height, bool transparent, std::uint32_t fillArgb)
    : width_(width), height_(height), transparent_(transparent) {
    // Throws before any memory is allocated. The fill colour then goes through stored(), so an
    // opaque store ignores the fill's alpha.
    if (!validSize(width, height)) {
        throw BitmapError("a bitmap of " + std::to_string(width) + " by " + std::to_string(height) +
                          " pixels is past the limits (1 to 8191 per side, 16,777,215 pixels)");
    }
    pixels_.assign(static_cast<std::size_t>(width) * height, stored(fillArgb));
}

// Takes over pixels that are already premultiplied and requires exactly width * height of them.
PixelStore::PixelStore(int width, int height, bool transparent, std::vector<std::uint32_t> premultipliedPixels)
    : width_(width), height_(height), transparent_(transparent), pixels_(std::move(premultipliedPixels)) {
    if (width < 1 || height < 1 || std::int64_t{width} * height != static_cast<std::int64_t>(pixels_.size())) {
        throw BitmapError("the pixels do not fill a bitmap of " + std::to_string(width) + " by " +
                          std::to_string(height));
    }
    // An opaque store keeps straight colour, so each given pixel is unmultiplied and then forced
    // to alpha 255.
    if (!transparent_) {
        for (std::uint32_t& p : pixels_) {
            p = stored(unmultiply(p));
        }
    }
}

// Frees the memory and sets the size to zero, so every later bounds check fails: reads give 0 and
// writes are dropped. The version bump lets holders see that the content is gone.
void PixelStore::dispose() {
    pixels_ = {};
    width_ = 0;
    height_ = 0;
    disposed_ = true;
    ++version_;
}

// The version is bumped before the span is handed out, because the caller may write through it.
// The span holds stored form (premultiplied, or forced opaque), and it no longer points at live
// memory once dispose frees the vector.
std::span<std::uint32_t> PixelStore::writablePixels() {
    ++version_;
    return pixels_;
}

// The single conversion from straight ARGB into the form kept in pixels_. Every writer uses it,
// which keeps an opaque store from ever holding alpha below 255.
std::uint32_t PixelStore::stored(std::uint32_t argb) const {
    return transparent_ ? premultiply(argb) : (argb | kOpaque);
}

// The colour that unmultiply recovers, without its alpha.
std::uint32_t PixelStore::getPixel(int x, int y) const { return getPixel32(x, y) & 0xFFFFFF; }

std::uint32_t PixelStore::getPixel32(int x, int y) const {
    // Any point outside the store, including every point of a disposed one, reads as 0.
    if (x < 0 || y < 0 || x >= width_ || y >= height_) {
        return 0;
    }
    return unmultiply(at(x, y));
}

void PixelStore::setPixel(int x, int y, std::uint32_t rgb) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) {
        return;
    }
    // Keeps the pixel's present alpha and replaces only its colour. On a transparent store, a
    // pixel with alpha 0 therefore stays all zero.
    const std::uint32_t alpha = at(x, y) & kOpaque;
    at(x, y) = stored(alpha | (rgb & 0xFFFFFF));
    ++version_;
}

void PixelStore::setPixel32(int x, int y, std::uint32_t argb) {
    // Points outside the store are ignored without a version bump.
    if (x < 0 || y < 0 || x >= width_ || y >= height_) {
        return;
    }
    at(x, y) = stored(argb);
    ++version_;
}

void PixelStore::fillRect(IntRect r, std::uint32_t argb) {
    // Clipped to the store. Even an empty intersection still bumps the version.
    const IntRect c = r.intersect(rect());
    const std::uint32_t p = stored(argb);
    for (int y = c.y; y < c.y + c.height; ++y) {
        std::fill_n(&at(c.x, y), c.width, p);
    }
    ++version_;
}

// Clips a copy against both stores while keeping pixels paired. Example: srcRect {-5,0,10,10} from
// a 100x100 source to dest {0,0} on a 20x20 store clips to source {0,0,5,10} and dest {5,0}. It
// returns false, leaving both outputs unchanged, when nothing overlaps.
bool PixelStore::clipCopy(const PixelStore& src, IntRect& srcRect, IntPoint& dest) const {
    // Clip against the source, moving the destination with the rectangle's corner.
    IntRect s = srcRect.intersect(src.rect());
    // The destination moves by as much as clipping moved the source rectangle's corner.
    std::int64_t dx = std::int64_t{dest.x} + (std::int64_t{s.x} - srcRect.x);
    std::int64_t dy = std::int64_t{dest.y} + (std::int64_t{s.y} - srcRect.y);
    if (s.empty()) {
        return false;
    }
    // Then against this store.
    const std::int64_t x0 = std::max<std::int64_t>(dx, 0);
    const std::int64_t y0 = std::max<std::int64_t>(dy, 0);
    const std::int64_t x1 = std::min<std::int64_t>(dx + s.width, width_);
    const std::int64_t y1 = std::min<std::int64_t>(dy + s.height, height_);
    if (x1 <= x0 || y1 <= y0) {
        return false;
    }
    // The source corner moves by as much as the destination was pushed inside this store.
    s.x += static_cast<int>(x0 - dx);
    s.y += static_cast<int>(y0 - dy);
    s.width = static_cast<int>(x1 - x0);
    s.height = static_cast<int>(y1 - y0);
    srcRect = s;
    dest = {static_cast<int>(x0), static_cast<int>(y0)};
    return true;
}

void PixelStore::copyPixels(const PixelStore& src, IntRect srcRect, IntPoint dest, const PixelStore* alpha,
                            IntPoint alphaPoint, bool mergeAlpha) {
    // Kept from before clipping, because the alpha store's position is measured from the rectangle
    // as asked.
    const IntRect asked = srcRect;
    if (!clipCopy(src, srcRect, dest)) {
        return;
    }
    // The source is read whole first: it may be this very store.
    std::vector<std::uint32_t> block;
    block.reserve(static_cast<std::size_t>(area(srcRect)));
    for (int y = 0; y < srcRect.height; ++y) {
        for (int x = 0; x < srcRect.width; ++x) {
            std::uint32_t p = src.at(srcRect.x + x, srcRect.y + y);
            // An opaque source counts as fully opaque, whatever alpha byte it holds.
            if (!src.transparent_) {
                p |= kOpaque;
            }
            if (alpha != nullptr) {
                // The alpha store lines up with the rectangle scripts asked for.
                const std::int64_t ax = std::int64_t{alphaPoint.x} + (srcRect.x - asked.x) + x;
                const std::int64_t ay = std::int64_t{alphaPoint.y} + (srcRect.y - asked.y) + y;
                const bool inside = ax >= 0 && ay >= 0 && ax < alpha->width_ && ay < alpha->height_;
                // Outside the alpha store the factor is 0, which makes the pixel fully
                // transparent; an opaque alpha store gives 255 and leaves the pixel as it was.
                // Scaling all four premultiplied channels multiplies alpha and keeps the pixel
                // premultiplied, so factor 128 turns 0xFFFF0000 into 0x80800000.
                const unsigned m = inside ? (alpha->transparent_ ? alpha->at(static_cast<int>(ax), static_cast<int>(ay)) >> 24 : 255) : 0;
                const auto scale = [m](unsigned c) { return (c * m + 127) / 255; };
                p = pack(scale(p >> 24), scale(channelOf(p, 16)), scale(channelOf(p, 8)), scale(channelOf(p, 0)));
            }
            block.push_back(p);
        }
    }
    // An alpha store implies blending even without mergeAlpha.
    const bool blend = mergeAlpha || alpha != nullptr;
    std::size_t i = 0;
    for (int y = 0; y < srcRect.height; ++y) {
        for (int x = 0; x < srcRect.width; ++x, ++i) {
            std::uint32_t& d = at(dest.x + x, dest.y + y);
            const std::uint32_t p = block[i];
            // Source-over is used only onto a transparent target or with an alpha store. Otherwise
            // the source replaces the pixel, and on an opaque target stored() then raises a
            // half-transparent source to full opacity.
            if (blend && (transparent_ || alpha != nullptr)) {
                d = stored(over(unmultiply(p), unmultiply(d)));
            } else {
                d = stored(unmultiply(p));
            }
        }
    }
    ++version_;
}

// Each destination pixel reads the source at its own place, moved by (map channel - 128) * scale /
// 256. Example: a channel of 255 with scale 20 moves it about 9.92 pixels, while a channel of 128
// does not move it.
void PixelStore::displace(const PixelStore& src, IntRect srcRect, IntPoint dest, const Displacement& d) {
    srcRect = srcRect.intersect(src.rect());
    // A disposed target returns at once.
    if (srcRect.empty() || disposed_) {
        return;
    }
    const int shiftX = shiftOf(d.componentX);
    const int shiftY = shiftOf(d.componentY);
    const auto offset = [&](int x, int y, int shift, double scale) {
        // No map, or a component that is not a single channel, gives no shift in that direction.
        // Map points outside the map give none either.
        if (d.map == nullptr || shift < 0) {
            return 0.0;
        }
        const int mx = x - d.mapPoint.x;
        const int my = y - d.mapPoint.y;
        if (mx < 0 || my < 0 || mx >= d.map->width() || my >= d.map->height()) {
            return 0.0;
        }
        // An opaque map reads with alpha 255, so an alpha component then moves pixels by a fixed
        // amount.
        const std::uint32_t m = d.map->getPixel32(mx, my) | (d.map->transparent() ? 0 : kOpaque);
        return std::clamp((static_cast<double>(channelOf(m, shift)) - 128) * scale / 256, -65536.0, 65536.0);
    };
    // A true modulo, so coordinates before the rectangle wrap in from its far side. With from 10
    // and size 5, the value 8 becomes 13.
    const auto wrap = [](int v, int from, int size) { return from + (((v - from) % size) + size) % size; };
    // Opaque source pixels are read with alpha 255.
    const std::uint32_t opaque = src.transparent_ ? 0 : kOpaque;
    // One source pixel, premultiplied, where the mode puts a pixel outside srcRect.
    const auto sample = [&](int sx, int sy, int x, int y) {
        if (sx < srcRect.x || sy < srcRect.y || sx >= srcRect.x + srcRect.width || sy >= srcRect.y + srcRect.height) {
            // Each of the four corner samples is tested alone. Ignore falls back to the
            // destination pixel's own unmoved source, and Color returns the fill colour
            // premultiplied.
            switch (d.mode) {
            case DisplaceMode::Wrap:
                sx = wrap(sx, srcRect.x, srcRect.width);
                sy = wrap(sy, srcRect.y, srcRect.height);
                break;
            case DisplaceMode::Clamp:
                sx = std::clamp(sx, srcRect.x, srcRect.x + srcRect.width - 1);
                sy = std::clamp(sy, srcRect.y, srcRect.y + srcRect.height - 1);
                break;
            case DisplaceMode::Ignore:
                sx = srcRect.x + x;
                sy = srcRect.y + y;
                break;
            case DisplaceMode::Color: return premultiply(d.colorArgb);
            }
        }
        return premultiply(src.getPixel32(sx, sy) | opaque);
    };
    // Every value is gathered before anything is written, so the source may be this store.
    std::vector<std::uint32_t> values;  // unmultiplied, read before anything is written
    values.reserve(static_cast<std::size_t>(area(srcRect)));
    for (int y = 0; y < srcRect.height; ++y) {
        for (int x = 0; x < srcRect.width; ++x) {
            // Moved by a fraction of a pixel, the pixel mixes its four nearest sources.
            const double fx = srcRect.x + x + offset(x, y, shiftX, d.scaleX);
            const double fy = srcRect.y + y + offset(x, y, shiftY, d.scaleY);
            const int x0 = static_cast<int>(std::floor(fx));
            const int y0 = static_cast<int>(std::floor(fy));
            const double ax = fx - x0;
            const double ay = fy - y0;
            const std::uint32_t p[4] = {sample(x0, y0, x, y), sample(x0 + 1, y0, x, y), sample(x0, y0 + 1, x, y),
                                        sample(x0 + 1, y0 + 1, x, y)};
            const double w[4] = {(1 - ax) * (1 - ay), ax * (1 - ay), (1 - ax) * ay, ax * ay};
            std::uint32_t mixed = 0;
            // Mixing premultiplied channels keeps a transparent neighbour's colour from darkening
            // the result.
            for (const int shift : {24, 16, 8, 0}) {
                double v = 0;
                for (int k = 0; k < 4; ++k) {
                    v += w[k] * channelOf(p[k], shift);
                }
                mixed |= std::uint32_t{clamp8(v)} << shift;
            }
            values.push_back(unmultiply(mixed));
        }
    }
    std::size_t i = 0;
    for (int y = 0; y < srcRect.height; ++y) {
        for (int x = 0; x < srcRect.width; ++x, ++i) {
            const int tx = dest.x + x;
            const int ty = dest.y + y;
            // Nothing was clipped against this store, so each destination pixel that falls outside
            // it is dropped here.
            if (tx >= 0 && ty >= 0 && tx < width_ && ty < height_) {
                at(tx, ty) = stored(values[i]);
            }
        }
    }
    ++version_;
}

// Each channel argument must name exactly one channel, or nothing happens. The channel value is
// copied straight, and the target pixel is rebuilt and stored again. Copying into alpha therefore
// premultiplies a transparent target, but has no effect on an opaque one, where stored() restores
// 255.
void PixelStore::copyChannel(const PixelStore& src, IntRect srcRect, IntPoint dest, unsigned srcChannel,
                             unsigned destChannel) {
    const int from = shiftOf(srcChannel);
    const int to = shiftOf(destChannel);
    if (from < 0 || to < 0 || !clipCopy(src, srcRect, dest)) {
        return;
    }
    std::vector<std::uint32_t> values;
    values.reserve(static_cast<std::size_t>(area(srcRect)));
    for (int y = 0; y < srcRect.height; ++y) {
        for (int x = 0; x < srcRect.width; ++x) {
            // The source is read unmultiplied, with alpha 255 for an opaque source.
            values.push_back(channelOf(src.getPixel32(srcRect.x + x, srcRect.y + y) | (src.transparent_ ? 0 : kOpaque), from));
        }
    }
    std::size_t i = 0;
    for (int y = 0; y < srcRect.height; ++y) {
        for (int x = 0; x < srcRect.width; ++x, ++i) {
            std::uint32_t& d = at(dest.x + x, dest.y + y);
            const std::uint32_t u = (unmultiply(d) & ~(std::uint32_t{0xFF} << to)) | (values[i] << to);
            d = stored(u);
        }
    }
    ++version_;
}

// Each straight channel becomes value * mul + add, rounded and clamped. Example: red 200 with rMul
// 0.5 and rAdd 10 gives 110. A changed alpha is lost on an opaque store.
void PixelStore::colorTransform(IntRect r, const swf::ColorTransform& t) {
    const IntRect c = r.intersect(rect());
    for (int y = c.y; y < c.y + c.height; ++y) {
        for (int x = c.x; x < c.x + c.width; ++x) {
            const std::uint32_t u = unmultiply(at(x, y));
            at(x, y) = stored(pack(clamp8((u >> 24) * t.aMul + t.aAdd), clamp8(channelOf(u, 16) * t.rMul + t.rAdd),
                                   clamp8(channelOf(u, 8) * t.gMul + t.gAdd), clamp8(channelOf(u, 0) * t.bMul + t.bAdd)));
        }
    }
    ++version_;
}

// Each channel becomes (source * mul + target * (256 - mul)) / 256, clamped, where mul 256 takes
// the source and 0 keeps the target. Example: 200 and 100 at 128 give 150. The products are
// 64-bit, so multipliers outside 0..256 extrapolate and then clamp.
void PixelStore::merge(const PixelStore& src, IntRect srcRect, IntPoint dest, int redMul, int greenMul, int blueMul,
                       int alphaMul) {
    if (!clipCopy(src, srcRect, dest)) {
        return;
    }
    const std::vector<std::uint32_t> block = src.getVector(srcRect);
    const auto mix = [](unsigned s, unsigned d, int mul) {
        const std::int64_t m = mul;
        return static_cast<unsigned>(std::clamp<std::int64_t>((s * m + d * (256 - m)) / 256, 0, 255));
    };
    std::size_t i = 0;
    for (int y = 0; y < srcRect.height; ++y) {
        for (int x = 0; x < srcRect.width; ++x, ++i) {
            std::uint32_t& d = at(dest.x + x, dest.y + y);
            const std::uint32_t s = block[i];
            const std::uint32_t u = unmultiply(d);
            d = stored(pack(mix(s >> 24, u >> 24, alphaMul), mix(channelOf(s, 16), channelOf(u, 16), redMul),
                            mix(channelOf(s, 8), channelOf(u, 8), greenMul), mix(channelOf(s, 0), channelOf(u, 0), blueMul)));
        }
    }
    ++version_;
}

// Moves the content by dx, dy. The strip uncovered at the edge keeps its old pixels. Example:
// width 10 and dx 3 move columns 0..6 to 3..9, and columns 0..2 stay as they were.
void PixelStore::scroll(int dx, int dy) {
    IntRect from = rect();
    IntPoint to{dx, dy};
    // Moving by the whole store or more leaves every pixel as it was.
    if (std::abs(std::int64_t{dx}) >= width_ || std::abs(std::int64_t{dy}) >= height_) {
        return;
    }
    from.x = std::max(0, -dx);
    from.y = std::max(0, -dy);
    from.width = width_ - std::abs(dx);
    from.height = height_ - std::abs(dy);
    to = {std::max(0, dx), std::max(0, dy)};
    // The rows are copied out before being written back, since the source and destination ranges
    // overlap.
    std::vector<std::uint32_t> block;
    block.reserve(static_cast<std::size_t>(area(from)));
    for (int y = 0; y < from.height; ++y) {
        const auto row = pixels_.begin() + static_cast<std::ptrdiff_t>(from.y + y) * width_ + from.x;
        block.insert(block.end(), row, row + from.width);
    }
    for (int y = 0; y < from.height; ++y) {
        std::copy_n(block.begin() + static_cast<std::ptrdiff_t>(y) * from.width, from.width, &at(to.x, to.y + y));
    }
    ++version_;
}

// Fills the 4-connected region whose stored value equals the start pixel's exactly, with no
// tolerance.
void PixelStore::floodFill(int x, int y, std::uint32_t argb) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) {
        return;
    }
    const std::uint32_t target = at(x, y);
    const std::uint32_t fill = stored(argb);
    // Without this check, filled pixels would still match the target and their spans would be
    // pushed again forever.
    if (target == fill) {
        return;
    }
    // Spans of a row at a time, so that the stack stays small.
    std::vector<IntPoint> stack{{x, y}};
    while (!stack.empty()) {
        const IntPoint p = stack.back();
        stack.pop_back();
        // An entry may already have been filled, through another span, by the time it is popped.
        if (at(p.x, p.y) != target) {
            continue;
        }
        int left = p.x;
        while (left > 0 && at(left - 1, p.y) == target) {
            --left;
        }
        int right = p.x;
        while (right + 1 < width_ && at(right + 1, p.y) == target) {
            ++right;
        }
        for (int i = left; i <= right; ++i) {
            at(i, p.y) = fill;
        }
        for (const int row : {p.y - 1, p.y + 1}) {
            if (row < 0 || row >= height_) {
                continue;
            }
            // Pushes one seed per run of matching pixels in the row above and below the span. A
            // run that goes past the span is reached when its seed expands.
            bool inRun = false;
            for (int i = left; i <= right; ++i) {
                const bool match = at(i, row) == target;
                if (match && !inRun) {
                    stack.push_back({i, row});
                }
                inRun = match;
            }
        }
    }
    ++version_;
}

// Bounds of the pixels whose masked straight ARGB equals the masked colour, or, with findColor
// false, of those whose does not. Example: matches in columns 2..5 give width 4. No match gives an
// empty rectangle.
IntRect PixelStore::getColorBoundsRect(std::uint32_t mask, std::uint32_t color, bool findColor) const {
    int x0 = width_;
    int y0 = height_;
    int x1 = -1;
    int y1 = -1;
    for (int y = 0; y < height_; ++y) {
        for (int x = 0; x < width_; ++x) {
            if (((unmultiply(at(x, y)) & mask) == (color & mask)) == findColor) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
        }
    }
    if (x1 < 0) {
        return {};
    }
    return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

bool PixelStore::hitTestPoint(IntPoint at_, unsigned threshold, IntPoint p) const {
    // A one-pixel rectangle at the point.
    return hitTestRect(at_, threshold, {p.x, p.y, 1, 1});
}

// The store's top-left corner sits at at_, in the same coordinates as r. Alpha is the same in
// stored and straight form, so the stored byte is compared. With threshold 0, any overlapping
// pixel hits; no overlap means no hit.
bool PixelStore::hitTestRect(IntPoint at_, unsigned threshold, IntRect r) const {
    const IntRect local = IntRect{static_cast<int>(std::int64_t{r.x} - at_.x), static_cast<int>(std::int64_t{r.y} - at_.y),
                                  r.width, r.height}
                              .intersect(rect());
    for (int y = local.y; y < local.y + local.height; ++y) {
        for (int x = local.x; x < local.x + local.width; ++x) {
            if ((at(x, y) >> 24) >= threshold) {
                return true;
            }
        }
    }
    return false;
}

bool PixelStore::hitTestStore(IntPoint at_, unsigned threshold, const PixelStore& other, IntPoint otherAt,
                              unsigned otherThreshold) const {
    const IntRect mine{at_.x, at_.y, width_, height_};
    const IntRect theirs{otherAt.x, otherAt.y, other.width_, other.height_};
    // Both stores are placed in shared coordinates. A hit needs one point where each alpha reaches
    // its own threshold.
    const IntRect both = mine.intersect(theirs);
    for (int y = both.y; y < both.y + both.height; ++y) {
        for (int x = both.x; x < both.x + both.width; ++x) {
            if ((at(x - at_.x, y - at_.y) >> 24) >= threshold &&
                (other.at(x - otherAt.x, y - otherAt.y) >> 24) >= otherThreshold) {
                return true;
            }
        }
    }
    return false;
}

// The masked straight source colour and the masked threshold are compared as unsigned 32-bit
// integers. Matching pixels get `color`; the others take the source when copySource is set and are
// untouched otherwise. Example: mask 0xFF000000 with "<" and 0x80000000 replaces pixels whose
// alpha is below 128. Returns the number of pixels replaced.
std::size_t PixelStore::threshold(const PixelStore& src, IntRect srcRect, IntPoint dest, std::string_view operation,
                                  std::uint32_t threshold, std::uint32_t color, std::uint32_t mask, bool copySource) {
    using Test = bool (*)(std::uint32_t, std::uint32_t);
    static constexpr std::array<std::pair<std::string_view, Test>, 6> kTests{{
        {"<", [](std::uint32_t a, std::uint32_t b) { return a < b; }},
        {"<=", [](std::uint32_t a, std::uint32_t b) { return a <= b; }},
        {">", [](std::uint32_t a, std::uint32_t b) { return a > b; }},
        {">=", [](std::uint32_t a, std::uint32_t b) { return a >= b; }},
        {"==", [](std::uint32_t a, std::uint32_t b) { return a == b; }},
        {"!=", [](std::uint32_t a, std::uint32_t b) { return a != b; }},
    }};
    const auto found = std::ranges::find(kTests, operation, &std::pair<std::string_view, Test>::first);
    // An unknown operation throws before any pixel changes.
    if (found == kTests.end()) {
        throw BitmapError("threshold does not know the operation \"" + std::string(operation) + "\"");
    }
    if (!clipCopy(src, srcRect, dest)) {
        return 0;
    }
    const std::vector<std::uint32_t> block = src.getVector(srcRect);
    std::size_t changed = 0;
    std::size_t i = 0;
    for (int y = 0; y < srcRect.height; ++y) {
        for (int x = 0; x < srcRect.width; ++x, ++i) {
            std::uint32_t& d = at(dest.x + x, dest.y + y);
            if (found->second(block[i] & mask, threshold & mask)) {
                d = stored(color);
                ++changed;
            } else if (copySource) {
                d = stored(block[i]);
            }
        }
    }
    ++version_;
    return changed;
}

void PixelStore::noise(std::int64_t seed, unsigned low, unsigned high, unsigned channels, bool grayScale) {
    // Low is capped at 255, and high is raised to at least low, so span is 1..256.
    low = std::min(low, 255u);
    high = std::clamp(high, low, 255u);
    SeededRandom random(seed);
    const unsigned span = high - low + 1;
    // Values are drawn per pixel in memory order: red, green, blue, then alpha, each only when its
    // flag is set. The same seed and flags therefore repeat the picture. Gray scale draws one
    // value for all three colours and ignores their flags. An unselected alpha is 255.
    for (std::uint32_t& p : pixels_) {
        unsigned r = 0;
        unsigned g = 0;
        unsigned b = 0;
        if (grayScale) {
            r = g = b = low + random.next() % span;
        } else {
            r = (channels & kRed) ? low + random.next() % span : 0;
            g = (channels & kGreen) ? low + random.next() % span : 0;
            b = (channels & kBlue) ? low + random.next() % span : 0;
        }
        const unsigned a = (channels & kAlpha) ? low + random.next() % span : 255;
        p = stored(pack(a, r, g, b));
    }
    ++version_;
}

namespace {

// Gradient noise on a lattice of seeded gradients, in about -1 to 1.
class GradientNoise {
public:
    // 256 unit gradients at angles from the generator, then a shuffle of the permutation. Each
    // lattice takes 511 values from the shared generator, 256 for angles and 255 for swaps.
    explicit GradientNoise(SeededRandom& random) {
        for (int i = 0; i < 256; ++i) {
            permutation_[i] = static_cast<std::uint8_t>(i);
            const double angle = (random.next() % 65536) / 65536.0 * 2 * std::numbers::pi;
            gradients_[i] = {std::cos(angle), std::sin(angle)};
        }
        for (int i = 255; i > 0; --i) {
            std::swap(permutation_[i], permutation_[random.next() % (i + 1)]);
        }
    }

    // With periods above 0, the lattice wraps there so that the noise tiles.
    double at(double x, double y, int periodX, int periodY) const {
        // The lattice cell and the position within it. Without a period, the lattice repeats every
        // 256 cells because of the & 0xFF.
        const double fx = std::floor(x);
        const double fy = std::floor(y);
        const double tx = x - fx;
        const double ty = y - fy;
        const auto wrap = [](double v, int period) {
            // v is already floored, so truncation keeps it as the cell index.
            std::int64_t i = static_cast<std::int64_t>(v);
            if (period > 0) {
                i %= period;
                if (i < 0) {
                    i += period;
                }
            }
            return static_cast<int>(i & 0xFF);
        };
        const int x0 = wrap(fx, periodX);
        const int x1 = wrap(fx + 1, periodX);
        const int y0 = wrap(fy, periodY);
        const int y1 = wrap(fy + 1, periodY);
        const auto dot = [&](int ix, int iy, double dx, double dy) {
            // Hashes the two cell coordinates through the permutation to choose a gradient.
            const auto& g = gradients_[permutation_[(permutation_[ix] + iy) & 0xFF]];
            return g[0] * dx + g[1] * dy;
        };
        // 6t^5 - 15t^4 + 10t^3: its first and second derivatives vanish at 0 and 1, so
        // neighbouring cells join smoothly.
        const auto fade = [](double t) { return t * t * t * (t * (t * 6 - 15) + 10); };
        const double u = fade(tx);
        const double v = fade(ty);
        const double top = std::lerp(dot(x0, y0, tx, ty), dot(x1, y0, tx - 1, ty), u);
        const double bottom = std::lerp(dot(x0, y1, tx, ty - 1), dot(x1, y1, tx - 1, ty - 1), u);
        // Two-dimensional gradient noise with unit gradients stays within about ±0.707, so scaling
        // by √2 brings it to about ±1.
        return std::lerp(top, bottom, v) * std::numbers::sqrt2;
    }

private:
    std::array<std::uint8_t, 256> permutation_{};
    std::array<std::array<double, 2>, 256> gradients_{};
};

}  // namespace

void PixelStore::perlinNoise(double baseX, double baseY, unsigned octaves, std::int64_t seed, bool stitch,
                             bool fractal, unsigned channels, bool grayScale, std::span<const NoiseOffset> offsets) {
    // Octaves are capped at 32. All four lattices are built, in the same order, whatever the
    // channels are, so selecting channels does not change any channel's pattern.
    octaves = std::min(octaves, 32u);
    SeededRandom random(seed);
    // One lattice for each channel that has noise of its own.
    std::array<std::optional<GradientNoise>, 4> lattices;
    for (auto& l : lattices) {
        l.emplace(random);
    }
    // The base is a period in pixels, so the frequency is 1 / |base|. A zero or non-finite base
    // gives frequency 0, and every sample then lands on a lattice corner, where the noise is 0.
    const double fx = (std::isfinite(baseX) && baseX != 0) ? 1.0 / std::abs(baseX) : 0.0;
    const double fy = (std::isfinite(baseY) && baseY != 0) ? 1.0 / std::abs(baseY) : 0.0;
    const auto sample = [&](int lattice, double px, double py) {
        double sum = 0;
        double amplitude = 1;
        double scaleX = fx;
        double scaleY = fy;
        double total = 0;
        for (unsigned o = 0; o < octaves; ++o) {
            // Octave o is shifted by offsets[o] in pixels, before scaling; octaves past the given
            // offsets are not shifted.
            const NoiseOffset off = o < offsets.size() ? offsets[o] : NoiseOffset{};
            // When stitching, the period is the number of cells across the store at this octave,
            // at least 1. Example: width 100 with baseX 30 gives lround(3.33) = 3.
            const int periodX = stitch ? std::max(1, static_cast<int>(std::lround(width_ * scaleX))) : 0;
            const int periodY = stitch ? std::max(1, static_cast<int>(std::lround(height_ * scaleY))) : 0;
            const double n = lattices[lattice]->at((px + off.x) * scaleX, (py + off.y) * scaleY, periodX, periodY);
            // Each octave doubles the frequency and halves the weight. The sum is divided by the
            // total weight, which is 1.75 for three octaves. Fractal noise maps -1..1 onto 0..1,
            // while the other kind sums absolute values. Zero octaves give 0.
            sum += (fractal ? n : std::abs(n)) * amplitude;
            total += amplitude;
            amplitude /= 2;
            scaleX *= 2;
            scaleY *= 2;
        }
        if (total == 0) {
            return 0.0;
        }
        return fractal ? (sum / total + 1) / 2 : sum / total;
    };
    for (int y = 0; y < height_; ++y) {
        for (int x = 0; x < width_; ++x) {
            unsigned r = 0;
            unsigned g = 0;
            unsigned b = 0;
            if (grayScale) {
                // Gray scale uses the first lattice for all three colours.
                r = g = b = clamp8(sample(0, x, y) * 255);
            } else {
                r = (channels & kRed) ? clamp8(sample(0, x, y) * 255) : 0;
                g = (channels & kGreen) ? clamp8(sample(1, x, y) * 255) : 0;
                b = (channels & kBlue) ? clamp8(sample(2, x, y) * 255) : 0;
            }
            const unsigned a = (channels & kAlpha) ? clamp8(sample(3, x, y) * 255) : 255;
            at(x, y) = stored(pack(a, r, g, b));
        }
    }
    ++version_;
}

// Replaces `count` pixels of the clipped rectangle in a seeded order and returns the final state,
// to be passed back as the next seed. A failed clip returns the seed unchanged.
std::int64_t PixelStore::pixelDissolve(const PixelStore& src, IntRect srcRect, IntPoint dest, std::int64_t seed,
                                       std::int64_t count, std::uint32_t fillArgb) {
    if (!clipCopy(src, srcRect, dest)) {
        return seed;
    }
    const std::int64_t total = area(srcRect);
    // A full-period generator over the next power of two: every pixel comes once a pass.
    std::uint64_t size = 1;
    while (size < static_cast<std::uint64_t>(total)) {
        size <<= 1;
    }
    const std::uint64_t mask = size - 1;
    std::uint64_t state = static_cast<std::uint64_t>(seed) & mask;
    // When the source is this store, nothing is copied and dissolved pixels get the fill colour.
    // Otherwise each one takes the source pixel at the same row-major index.
    const std::vector<std::uint32_t> block = &src == this ? std::vector<std::uint32_t>{} : src.getVector(srcRect);
    const std::uint32_t fill = stored(fillArgb);
    std::int64_t done = 0;
    count = std::clamp<std::int64_t>(count, 0, total);
    while (done < count) {
        state = (state * 1664525 + 1013904223) & mask;
        if (state >= static_cast<std::uint64_t>(total)) {
            continue;
        }
        const int x = static_cast<int>(state % srcRect.width);
        const int y = static_cast<int>(state / srcRect.width);
        at(dest.x + x, dest.y + y) = block.empty() ? fill : stored(block[state]);
        ++done;
    }
    ++version_;
    return static_cast<std::int64_t>(state);
}

// Each straight source channel indexes its own table. The four resulting words are added, not
// or-ed, so bits that two tables both set carry into higher bits. A missing table passes its
// channel through in place, and an index past a table's end contributes 0. With no tables at all,
// the sum rebuilds the source pixel.
void PixelStore::paletteMap(const PixelStore& src, IntRect srcRect, IntPoint dest,
                            const std::optional<std::vector<std::uint32_t>>& red,
                            const std::optional<std::vector<std::uint32_t>>& green,
                            const std::optional<std::vector<std::uint32_t>>& blue,
                            const std::optional<std::vector<std::uint32_t>>& alpha) {
    if (!clipCopy(src, srcRect, dest)) {
        return;
    }
    const auto look = [](const std::optional<std::vector<std::uint32_t>>& table, unsigned v, int shift) {
        if (!table) {
            return std::uint32_t{v} << shift;
        }
        return v < table->size() ? (*table)[v] : 0u;
    };
    const std::vector<std::uint32_t> block = src.getVector(srcRect);
    std::size_t i = 0;
    for (int y = 0; y < srcRect.height; ++y) {
        for (int x = 0; x < srcRect.width; ++x, ++i) {
            const std::uint32_t s = block[i];
            at(dest.x + x, dest.y + y) = stored(look(red, channelOf(s, 16), 16) + look(green, channelOf(s, 8), 8) +
                                                look(blue, channelOf(s, 0), 0) + look(alpha, s >> 24, 24));
        }
    }
    ++version_;
}

// Returns -3 for different widths, -4 for different heights, 0 when all pixels are equal, and
// otherwise 1 with a new store of the differences.
PixelStore::Comparison PixelStore::compare(const PixelStore& other) const {
    if (width_ != other.width_) {
        return {-3, nullptr};
    }
    if (height_ != other.height_) {
        return {-4, nullptr};
    }
    // The difference store is transparent and written directly in stored form, so equal pixels
    // stay 0.
    auto difference = std::make_shared<PixelStore>(width_, height_, true, 0u);
    bool any = false;
    for (int y = 0; y < height_; ++y) {
        for (int x = 0; x < width_; ++x) {
            const std::uint32_t a = getPixel32(x, y) | (transparent_ ? 0 : kOpaque);
            const std::uint32_t b = other.getPixel32(x, y) | (other.transparent_ ? 0 : kOpaque);
            if (a == b) {
                continue;
            }
            any = true;
            // Where the colours differ, each channel is (a - b) mod 256 with alpha 255, so red 10
            // against 30 gives 236. Where only alpha differs, the result is white with the alpha
            // difference, premultiplied here by hand.
            if ((a & 0xFFFFFF) != (b & 0xFFFFFF)) {
                const auto d = [&](int shift) { return (channelOf(a, shift) - channelOf(b, shift)) & 0xFF; };
                difference->at(x, y) = pack(255, d(16), d(8), d(0));
            } else {
                difference->at(x, y) = premultiply(pack(((a >> 24) - (b >> 24)) & 0xFF, 255, 255, 255));
            }
        }
    }
    if (!any) {
        return {0, nullptr};
    }
    return {1, std::move(difference)};
}

// Four bytes per pixel in A, R, G, B order, straight colour, rows top to bottom over the clipped
// rectangle.
std::vector<std::uint8_t> PixelStore::getPixels(IntRect r) const {
    const IntRect c = r.intersect(rect());
    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(area(c)) * 4);
    for (const std::uint32_t p : getVector(c)) {
        out.insert(out.end(), {static_cast<std::uint8_t>(p >> 24), static_cast<std::uint8_t>(p >> 16),
                               static_cast<std::uint8_t>(p >> 8), static_cast<std::uint8_t>(p)});
    }
    return out;
}

// Reads A, R, G, B bytes per pixel in row order over the clipped rectangle and ignores any extra
// bytes. Returns the number of pixels written.
std::size_t PixelStore::setPixels(IntRect r, std::span<const std::uint8_t> bytes) {
    const IntRect c = r.intersect(rect());
    std::size_t written = 0;
    for (int y = c.y; y < c.y + c.height; ++y) {
        for (int x = c.x; x < c.x + c.width; ++x) {
            // The pixels written so far stay written. The version is bumped before the throw so
            // that the partial change is seen.
            if (bytes.size() < (written + 1) * 4) {
                ++version_;
                throw BitmapError("the bytes ended before the rectangle was filled");
            }
            const std::uint8_t* b = bytes.data() + written * 4;
            at(x, y) = stored(pack(b[0], b[1], b[2], b[3]));
            ++written;
        }
    }
    ++version_;
    return written;
}

// Straight ARGB in row order, with alpha 255 on an opaque store. The copying operations use it to
// take their snapshot of the source.
std::vector<std::uint32_t> PixelStore::getVector(IntRect r) const {
    const IntRect c = r.intersect(rect());
    std::vector<std::uint32_t> out;
    out.reserve(static_cast<std::size_t>(area(c)));
    for (int y = c.y; y < c.y + c.height; ++y) {
        for (int x = c.x; x < c.x + c.width; ++x) {
            out.push_back(unmultiply(at(x, y)) | (transparent_ ? 0 : kOpaque));
        }
    }
    return out;
}

// Writes straight ARGB values in row order over the clipped rectangle and ignores any extra
// values.
void PixelStore::setVector(IntRect r, std::span<const std::uint32_t> values) {
    const IntRect c = r.intersect(rect());
    std::size_t i = 0;
    for (int y = c.y; y < c.y + c.height; ++y) {
        for (int x = c.x; x < c.x + c.width; ++x, ++i) {
            // As with setPixels, the values written before the throw stay, and the version is
            // bumped for them.
            if (i >= values.size()) {
                ++version_;
                throw BitmapError("the values ended before the rectangle was filled");
            }
            at(x, y) = stored(values[i]);
        }
    }
    ++version_;
}

}  // namespace lumigrab::player::bitmap
