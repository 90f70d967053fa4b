// JPEG streams of known pixels made and read back with libjpeg-turbo, for the picture tests.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace kalvex::testing {

struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;  // rows top to bottom, three bytes a pixel
};

// A 16 × 16 picture of four flat quadrants: red, green, blue and white.
RgbImage quadrants();

// The picture as one complete JPEG stream.
std::vector<std::uint8_t> jpegStream(const RgbImage& image);
// The tables alone (start of image, quantisation and Huffman tables, end of image) and the
// picture without them, as a movie splits a JPEG picture.
std::vector<std::uint8_t> jpegTablesOnly(const RgbImage& image);
std::vector<std::uint8_t> jpegWithoutTables(const RgbImage& image);

// Decodes a JPEG file; nothing when libjpeg-turbo rejects it.
std::optional<RgbImage> decodeJpeg(const std::vector<std::uint8_t>& file);

// True when every channel of every pixel is within `tolerance`.
bool looksLike(const RgbImage& actual, const RgbImage& expected, int tolerance);

}  // namespace kalvex::testing
