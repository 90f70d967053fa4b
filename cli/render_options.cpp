/*
 * Turns parsed arguments into RenderOptions, checks value ranges and throws UsageError on clashing
 * options, and scales image sides by the zoom. The order of the checks matters. The format taken
 * from -o's extension is set before --format, so an explicit --format wins. --transparent is
 * checked after both, so it sees the final format.
 */
#include "render_options.h"

#include "image_file_name.h"

#include <charconv>
#include <climits>
#include <filesystem>

namespace lumigrab::cli {
namespace {

swf::Rgba parseColour(const std::string& text)
{
    unsigned value = 0;
    // from_chars stops at the first character that is not hexadecimal. The end check rejects
    // "12zz34" and the length check rejects "fff". "FF8000" gives red 255, green 128 and blue 0,
    // with alpha 255.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (text.size() != 6 || ec != std::errc() || end != text.data() + text.size()) {
        throw UsageError("--background wants RRGGBB in hexadecimal or \"movie\", not \"" + text + "\"");
    }
    return {static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value), 255};
}

}  // namespace

RenderOptions parseRenderOptions(const Arguments& a, int cores)
{
    RenderOptions o;
    o.movies = a.operands;
    if (o.movies.empty()) throw UsageError("render needs at least one movie");

    o.frame = intOption(a, "frame", 0, 0, INT_MAX);
    if (a.has("width")) o.width = intOption(a, "width", 0, 1, 65535);
    if (a.has("height")) o.height = intOption(a, "height", 0, 1, 65535);
    o.zoom = doubleOption(a, "zoom", 1.0, 0.001, 1000);
    o.quality = intOption(a, "quality", 90, 1, 100);
    // The default is the core count passed in by the caller, at least 1.
    o.jobs = intOption(a, "jobs", std::max(cores, 1), 1, 256);

    if (a.has("out") && a.has("output")) throw UsageError("give --out DIR or -o FILE, not both");
    if (const auto file = a.value("output")) {
        if (o.movies.size() != 1) throw UsageError("-o FILE takes one movie; use --out DIR for several");
        o.outFile = *file;
        const std::string ext = std::filesystem::path(*file).extension().string();
        // The extension's leading dot is dropped, so ".jpg" looks up "jpg". A missing or unknown
        // extension leaves the format as it was, PNG unless set otherwise.
        if (const auto format = formatNamed(ext.empty() ? ext : ext.substr(1))) o.format = *format;
    }
    if (const auto dir = a.value("out")) o.outDir = *dir;
    if (const auto name = a.value("format")) {
        const auto format = formatNamed(*name);
        if (!format) throw UsageError("--format wants bmp, jpg, gif or png, not \"" + *name + "\"");
        o.format = *format;
    }

    if (const auto frames = a.value("frames")) {
        if (a.has("frame")) throw UsageError("give --frame N or --frames LIST, not both");
        if (o.outFile) throw UsageError("--frames writes one file per frame: use --out DIR, not -o FILE");
        o.frames = parseFrameList(*frames);
    }
    if (const auto ticks = a.value("ticks")) {
        if (a.has("frame") || a.has("frames")) throw UsageError("give --ticks or --frame/--frames, not both");
        // Open tick ranges end at kMaxTick, since no movie length is known yet to bound them.
        o.ticks = framesOf(parseTickList(*ticks), kMaxTick);
        // A single tick is allowed with -o because it gives the movie's one image.
        if (o.outFile && o.ticks.size() > 1) {
            throw UsageError("--ticks with several ticks writes one file per tick: use --out DIR, not -o FILE");
        }
    }
    if (const auto log = a.value("script-log")) {
        if (log->empty()) throw UsageError("--script-log wants a file name, or - for stderr");
        o.scriptLog = *log;
    }
    o.recursive = a.has("recursive");
    o.skipExisting = a.has("skip-existing");
    if (a.has("fail-fast") && a.has("keep-going")) throw UsageError("give --fail-fast or --keep-going, not both");
    o.failFast = a.has("fail-fast");
    if (const auto progress = a.value("progress")) {
        // "bar" is accepted and leaves progressJson false, which keeps the terminal bar.
        if (*progress != "json" && *progress != "bar") {
            throw UsageError("--progress wants json or bar, not \"" + *progress + "\"");
        }
        o.progressJson = *progress == "json";
    }

    if (const auto edges = a.value("edges")) {
        if (*edges != "smooth" && *edges != "crisp") {
            throw UsageError("--edges wants smooth or crisp, not \"" + *edges + "\"");
        }
        o.edges = *edges == "crisp" ? render::Edges::Crisp : render::Edges::Smooth;
    }

    const auto background = a.value("background");
    if (a.has("transparent")) {
        if (o.format != codecs::ImageFormat::Png) throw UsageError("--transparent needs the PNG format");
        if (background) throw UsageError("give --background or --transparent, not both");
        // Zero alpha: a fully transparent background.
        o.background = swf::Rgba{0, 0, 0, 0};
    } else if (background && *background != "movie") {
        o.background = parseColour(*background);
    }
    return o;
}

std::optional<int> scaledSide(int side, double zoom)
{
    const long double product = static_cast<long double>(side) * static_cast<long double>(zoom);
    // The product must lie above -1 and below INT_MAX + 1 for truncation toward zero to fit an
    // int. For example, 0.5 truncates to 0.
    if (!(product < static_cast<long double>(INT_MAX) + 1) || product <= -1) return std::nullopt;
    return static_cast<int>(product);
}

}  // namespace lumigrab::cli
