// The pixels of a bitmap made by scripts (BitmapData of both script languages), a picture
// loaded beside the movie or a video frame: premultiplied 32-bit ARGB in plain memory, and
// every operation on them that is pure computation. Painting lives in render/; what needs a
// painter (draw, applyFilter) goes through bitmap_painter.h.
//
// Colours given to and read from the store are unmultiplied 0xAARRGGBB, as scripts see them.
// A store that is not transparent keeps every pixel opaque whatever it is given. Every
// rectangle is clipped to the stores it touches: no operation reads or writes outside them.
#pragma once

#include "player/player_error.h"

#include "swf/geometry.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace lumigrab::player::bitmap {

// Largest store: each side and the whole pixel count.
inline constexpr int kMaxSide = 8191;
inline constexpr std::int64_t kMaxPixels = 16'777'215;
// Pixel memory all of a movie's stores may hold at once, in either script language.
inline constexpr std::size_t kMaxBitmapBytes = std::size_t{256} << 20;

// A size or rectangle scripts asked for that no store can have.
class BitmapError : public PlayerError {
public:
    using PlayerError::PlayerError;
};

struct IntRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    friend bool operator==(const IntRect&, const IntRect&) = default;
    bool empty() const { return width <= 0 || height <= 0; }
    // The part of this rectangle inside `other` (empty when they do not meet).
    IntRect intersect(const IntRect& other) const;
};

struct IntPoint {
    int x = 0;
    int y = 0;
};

// Where an octave of perlinNoise starts, in pixels.
struct NoiseOffset {
    double x = 0;
    double y = 0;
};

// Channels as BitmapDataChannel numbers them; combine with |.
enum Channel : unsigned { kRed = 1, kGreen = 2, kBlue = 4, kAlpha = 8 };

// Premultiplied <-> unmultiplied 0xAARRGGBB.
std::uint32_t premultiply(std::uint32_t argb);
std::uint32_t unmultiply(std::uint32_t premultiplied);

// The random numbers noise, perlinNoise and pixelDissolve draw from: the same seed gives the
// same pixels on every run.
class SeededRandom {
public:
    explicit SeededRandom(std::int64_t seed);
    std::uint32_t next();

private:
    std::uint32_t state_;
};

class PixelStore {
public:
    // Throws BitmapError for a side below 1 or past kMaxSide, or more than kMaxPixels.
    PixelStore(int width, int height, bool transparent = true, std::uint32_t fillArgb = 0xFFFFFFFF);
    // A store over decoded premultiplied pixels (a loaded picture, an embedded bitmap).
    PixelStore(int width, int height, bool transparent, std::vector<std::uint32_t> premultipliedPixels);

    static bool validSize(std::int64_t width, std::int64_t height);

    int width() const { return width_; }
    int height() const { return height_; }
    bool transparent() const { return transparent_; }
    IntRect rect() const { return {0, 0, width_, height_}; }
    // Counts every change, so that a painter may keep what it built while it stays the same.
    std::uint64_t version() const { return version_; }
    bool disposed() const { return disposed_; }
    // Frees the pixels: the store is then 0 by 0.
    void dispose();

    // Row after row, `width()` pixels each.
    std::span<const std::uint32_t> premultiplied() const { return pixels_; }
    // For a painter drawing into the store; counts as a change.
    std::span<std::uint32_t> writablePixels();
    // Marks a change made through writablePixels() after it was taken.
    void touch() { ++version_; }

    std::uint32_t getPixel(int x, int y) const;    // 0xRRGGBB; 0 outside
    std::uint32_t getPixel32(int x, int y) const;  // 0xAARRGGBB; 0 outside
    void setPixel(int x, int y, std::uint32_t rgb);  // keeps the pixel's alpha
    void setPixel32(int x, int y, std::uint32_t argb);
    void fillRect(IntRect r, std::uint32_t argb);

    // Copies `srcRect` of `src` to `dest`. With `alpha`, the source's alpha is multiplied by
    // that store's alpha, read from `alphaPoint` on (transparent outside it). `mergeAlpha`
    // draws the source over what is there instead of replacing it.
    void copyPixels(const PixelStore& src, IntRect srcRect, IntPoint dest, const PixelStore* alpha = nullptr,
                    IntPoint alphaPoint = {}, bool mergeAlpha = false);
    // DisplacementMapFilter: each pixel of `srcRect`, landing from `dest` on, is taken from
    // where `map` (from `mapPoint` on, over srcRect's pixels) moves it: by
    // (channel - 128) * scale / 256 pixels on each axis. A pixel moved out of srcRect wraps,
    // clamps, stays unmoved (ignore) or takes `colorArgb`, as `mode` says.
    enum class DisplaceMode { Wrap, Clamp, Ignore, Color };
    struct Displacement {
        const PixelStore* map = nullptr;
        IntPoint mapPoint;
        unsigned componentX = 0;  // a BitmapDataChannel bit; 0 moves nothing
        unsigned componentY = 0;
        double scaleX = 0;
        double scaleY = 0;
        DisplaceMode mode = DisplaceMode::Wrap;
        std::uint32_t colorArgb = 0;
    };
    void displace(const PixelStore& src, IntRect srcRect, IntPoint dest, const Displacement& d);
    // One channel of `src` into one channel of this store.
    void copyChannel(const PixelStore& src, IntRect srcRect, IntPoint dest, unsigned srcChannel, unsigned destChannel);
    void colorTransform(IntRect r, const swf::ColorTransform& t);
    // Each channel becomes (src * mul + dest * (256 - mul)) / 256.
    void merge(const PixelStore& src, IntRect srcRect, IntPoint dest, int redMul, int greenMul, int blueMul,
               int alphaMul);
    // Moves the pixels; those uncovered keep what they held.
    void scroll(int dx, int dy);
    // Fills the pixels of the same colour joined to (x, y) by their sides.
    void floodFill(int x, int y, std::uint32_t argb);
    // The smallest rectangle holding every pixel whose colour & mask is (findColor) or is not
    // (!findColor) `color`.
    IntRect getColorBoundsRect(std::uint32_t mask, std::uint32_t color, bool findColor) const;

    // Whether a pixel with alpha of at least `threshold` lies at `p` or within `r`, this store
    // sitting at `at`.
    bool hitTestPoint(IntPoint at, unsigned threshold, IntPoint p) const;
    bool hitTestRect(IntPoint at, unsigned threshold, IntRect r) const;
    // Whether two stores, placed at `at` and `otherAt`, overlap with pixels at or above their
    // thresholds.
    bool hitTestStore(IntPoint at, unsigned threshold, const PixelStore& other, IntPoint otherAt,
                      unsigned otherThreshold) const;

    // Sets to `color` the pixels of `srcRect` whose colour & mask passes `operation`
    // ("<", "<=", ">", ">=", "==", "!=") against threshold & mask; the others get the source
    // pixel when `copySource`. Returns the pixels changed. Throws BitmapError for another
    // operation.
    std::size_t threshold(const PixelStore& src, IntRect srcRect, IntPoint dest, std::string_view operation,
                          std::uint32_t threshold, std::uint32_t color, std::uint32_t mask, bool copySource);

    void noise(std::int64_t seed, unsigned low, unsigned high, unsigned channels, bool grayScale);
    void perlinNoise(double baseX, double baseY, unsigned octaves, std::int64_t seed, bool stitch, bool fractal,
                     unsigned channels, bool grayScale, std::span<const NoiseOffset> offsets = {});
    // Moves `count` pixels of `srcRect` (or fills them with `fillArgb` when `src` is this store)
    // in an order the seed chooses, each pixel once per pass. Returns the seed that goes on.
    std::int64_t pixelDissolve(const PixelStore& src, IntRect srcRect, IntPoint dest, std::int64_t seed,
                               std::int64_t count, std::uint32_t fillArgb);
    // Each pixel becomes red[r] + green[g] + blue[b] + alpha[a]; a missing table keeps the channel.
    void paletteMap(const PixelStore& src, IntRect srcRect, IntPoint dest,
                    const std::optional<std::vector<std::uint32_t>>& red,
                    const std::optional<std::vector<std::uint32_t>>& green,
                    const std::optional<std::vector<std::uint32_t>>& blue,
                    const std::optional<std::vector<std::uint32_t>>& alpha);

    // 0 when equal, -3 when the widths differ, -4 the heights; otherwise the store of
    // differences (RGB difference on opaque pixels, or white with the alpha difference).
    struct Comparison {
        int code = 0;
        std::shared_ptr<PixelStore> difference;
    };
    Comparison compare(const PixelStore& other) const;

    // Unmultiplied ARGB, 4 bytes each, most significant first.
    std::vector<std::uint8_t> getPixels(IntRect r) const;
    // Writes pixels from `bytes` into `r` row by row; returns how many it wrote. Throws
    // BitmapError when the bytes end before the rectangle does (the pixels before stay written).
    std::size_t setPixels(IntRect r, std::span<const std::uint8_t> bytes);
    std::vector<std::uint32_t> getVector(IntRect r) const;
    // Throws BitmapError when the values end before the rectangle does.
    void setVector(IntRect r, std::span<const std::uint32_t> values);

    std::shared_ptr<PixelStore> clone() const { return std::make_shared<PixelStore>(*this); }

private:
    std::uint32_t& at(int x, int y) { return pixels_[static_cast<std::size_t>(y) * width_ + x]; }
    std::uint32_t at(int x, int y) const { return pixels_[static_cast<std::size_t>(y) * width_ + x]; }
    // The premultiplied pixel stored for unmultiplied `argb`, opaque when not transparent.
    std::uint32_t stored(std::uint32_t argb) const;
    // Clips a copy of `srcRect` of `src` to `dest` against both stores; false when nothing is left.
    bool clipCopy(const PixelStore& src, IntRect& srcRect, IntPoint& dest) const;

    int width_ = 0;
    int height_ = 0;
    bool transparent_ = true;
    bool disposed_ = false;
    std::uint64_t version_ = 0;
    std::vector<std::uint32_t> pixels_;
};

}  // namespace lumigrab::player::bitmap
