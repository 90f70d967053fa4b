// The movie properties reader: checks a movie's header and lists its version, sizes, frame
// count, frame size and frame rate as the lines of the main window's info memo. It knows no
// widgets; the window shows what it returns.
#pragma once

#include "decompressor.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumigrab::movieinfo {

enum class Verdict { GoAhead, Stop };

enum class StopKind {
    None,
    BadHeader,         // neither "FWS", "CWS" nor "ZWS"
    BadLength,         // file size differs from the header's length field
    ConversionFailed,  // the compressed movie could not be turned into its uncompressed form
    FileOpenError,     // the file cannot be opened
    StreamReadError,   // the file ends before a field the reader needs
    IntegerOverflow,   // a maximum edge lies below its minimum edge
};

// How the window shows a stop.
enum class StopDisplay {
    None,
    ErrorBoxThenBeep,  // modal error message box, caption "Error", then the default beep
    StandardErrorBox,  // the application's standard error box, no beep
};

StopDisplay displayOf(StopKind kind);

// What the reader learnt, for callers that want values rather than memo text.
struct MovieFacts {
    std::string signature;                           // the first three bytes as read
    std::optional<std::uint8_t> version;
    std::optional<std::uint32_t> lengthField;        // the header's file length
    std::uint64_t fileSize = 0;                      // the file as found on disk
    std::optional<std::uint64_t> uncompressedSize;   // compressed movies: size after conversion
    std::optional<std::uint64_t> inflatedSize;       // 8 + what the body really inflates to, when known
    std::optional<std::uint16_t> frameCount;
    std::optional<std::int64_t> width;               // pixels
    std::optional<std::int64_t> height;
    std::optional<double> frameRate;
    std::optional<std::string> frameRateText;        // "24.0", "12.5", "29.96875"
};

struct MovieInfoResult {
    std::vector<std::string> memoLines;  // UTF-8, in the order they were added
    Verdict verdict = Verdict::GoAhead;
    StopKind stop = StopKind::None;
    std::string message;  // the stop's text, UTF-8; empty on the go-ahead
    MovieFacts facts;

    bool goAhead() const { return verdict == Verdict::GoAhead; }
    StopDisplay display() const { return displayOf(stop); }
};

// Reads the movie at `path`. A ZLIB-compressed movie goes through `decompress` first, an LZMA
// one ("ZWS") is made plain in memory whatever `decompress` does; the main
// window passes changeFormInPlace(), which rewrites the file on disk, while tools that must
// leave files alone pass inflateInMemory(). Never throws for anything the file holds.
MovieInfoResult readMovieInfo(const std::filesystem::path& path, const Decompressor& decompress);

// "24.0", "12.5", "29.96875": the integer byte, a point, the exact decimal digits of
// fraction/256 without trailing zeros (a single 0 for none).
std::string frameRateText(std::uint8_t integerPart, std::uint8_t fraction256ths);

}  // namespace lumigrab::movieinfo
