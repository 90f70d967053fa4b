#include "command.h"

#include "render/frame_renderer.h"
#include "render/render_error.h"
#include "codecs/image_file.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace lumigrab::cli {
namespace {

// The frame a thumbnail shows: a third into the main timeline, where most movies are past
// their preloader, blank first frame or fade-in and not yet at their end credits; never past
// frame 250 (ten seconds at 25 frames a second), so that a long movie is seeked quickly.
constexpr int kLastThumbnailFrame = 250;

int representativeFrame(const swf::Movie& movie)
{
    return std::min(swf::frameCount(movie) / 3, kLastThumbnailFrame);
}

std::optional<int> hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return std::nullopt;
}

// A path as it stands, or the path of a file:// URI (on this machine) with its %XX escapes
// decoded. Throws UsageError for another scheme or a broken escape.
std::string inputPath(const std::string& input)
{
    constexpr std::string_view kScheme = "file://";
    if (!input.starts_with(kScheme)) {
        if (input.find("://") != std::string::npos) throw UsageError("INPUT wants a path or a file:// URI, not " + input);
        return input;
    }
    std::string_view rest = std::string_view(input).substr(kScheme.size());
    if (rest.starts_with("localhost/")) rest.remove_prefix(std::string_view("localhost").size());
    if (!rest.starts_with('/')) throw UsageError("INPUT names a file on another machine: " + input);
    std::string path;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] != '%') {
            path += rest[i];
            continue;
        }
        const auto high = i + 2 < rest.size() ? hexDigit(rest[i + 1]) : std::nullopt;
        const auto low = i + 2 < rest.size() ? hexDigit(rest[i + 2]) : std::nullopt;
        if (!high || !low) throw UsageError("INPUT has a broken %XX escape: " + input);
        path += static_cast<char>(*high * 16 + *low);
        i += 2;
    }
    return path;
}

int runThumbnail(const Arguments& a, Console& io)
{
    if (a.operands.size() != 2) throw UsageError("thumbnail takes INPUT and OUTPUT, not " + std::to_string(a.operands.size()) + " operands");
    const int size = intOption(a, "size", 256, 1, 4096);
    const std::string input = inputPath(a.operands[0]);
    const std::string& output = a.operands[1];
    try {
        const auto movie = swf::readMovieFile(input);
        const swf::PixelSize stage = swf::stageSize(swf::header(*movie).frameRect);
        if (stage.width < 1 || stage.height < 1) throw render::RenderError("the movie's stage is empty");
        const double w = stage.width;
        const double h = stage.height;
        const double scale = size / std::max(w, h);
        const int width = std::clamp(static_cast<int>(std::lround(w * scale)), 1, size);
        const int height = std::clamp(static_cast<int>(std::lround(h * scale)), 1, size);
        const codecs::Image image = render::renderFrame(movie, representativeFrame(*movie), width, height);
        codecs::writeImageFile(image, codecs::ImageFormat::Png, output);
    } catch (const std::exception& e) {
        io.err << "lumigrab-cli: " << input << ": " << e.what() << '\n';
        return kExitFailed;
    }
    return kExitOk;
}

}  // namespace

Command thumbnailCommand()
{
    return {
        "thumbnail",
        "a PNG thumbnail of a movie, for file managers",
        "usage: lumigrab-cli thumbnail [-s SIZE] INPUT OUTPUT\n"
        "\n"
        "Draws a frame of the movie INPUT (a path or a file:// URI) into the PNG file OUTPUT, its\n"
        "longer side SIZE pixels (default 256), the stage's proportions kept. The frame is the one\n"
        "a third into the movie (at most frame 250), past most preloaders and fade-ins. File\n"
        "managers run it through lumigrab-cli.thumbnailer. Exit status 0 when OUTPUT is written.\n"
        "\n"
        "  -s, --size SIZE   the longer side in pixels, 1 to 4096\n",
        {{"size", 's', true}},
        runThumbnail,
    };
}

}  // namespace lumigrab::cli
