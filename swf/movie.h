// A movie read into plain values: header, dictionary of characters and timelines.
// Nothing here renders; render/ walks these values and never re-reads the bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace lumigrab::swf {

// A movie that cannot be read; the message says what is wrong and where.
class ParseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Positions and sizes in a movie are in twips, this many to a pixel.
inline constexpr double kTwipsPerPixel = 20.0;

struct Rect {  // twips
    std::int32_t xMin = 0;
    std::int32_t xMax = 0;
    std::int32_t yMin = 0;
    std::int32_t yMax = 0;
};

struct PixelSize {
    int width = 0;
    int height = 0;
};

// The stage in whole pixels, as every front end sizes it from the frame rectangle: each side's
// extent in pixels with the fraction dropped, but at least 1 for a side that has any extent,
// so that a stage smaller than a pixel still draws; 0 for an empty or inverted side, which
// nothing can draw.
PixelSize stageSize(const Rect& frame);

struct Rgba {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 255;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

struct Movie;  // defined in swf/movie_data.h, with the dictionary and timelines

struct MovieHeader {
    char signature = 'F';  // 'F', 'C' or 'Z'
    std::uint8_t version = 0;
    std::uint32_t fileLength = 0;
    Rect frameRect;
    double frameRate = 0.0;
    std::uint16_t frameCount = 0;  // as the header says; the timeline counts ShowFrame tags
};

// Reads a whole movie (FWS, CWS or ZWS). Throws ParseError. `folder` is where the files it
// loads sit (Movie::folder); readMovieFile takes the file's own folder.
std::shared_ptr<const Movie> readMovie(std::span<const std::uint8_t> file, std::filesystem::path folder = {});
std::shared_ptr<const Movie> readMovieFile(const std::filesystem::path& path);

const MovieHeader& header(const Movie& movie);
// SetBackgroundColor of the movie, white when it has none.
Rgba backgroundColor(const Movie& movie);
// What was repaired while reading the movie (tags cut short, damaged characters left out, a
// cut file ...), one line each; empty for a movie read as written.
const std::vector<std::string>& repairs(const Movie& movie);
// Frames of the main timeline, counted by ShowFrame tags (at least 1).
int frameCount(const Movie& movie);

}  // namespace lumigrab::swf
