/*
 * Builds one gallery image from many movies. parseSheetOptions checks the command line, and
 * runContactSheet sizes a grid of cells and hands each movie index to parallelFor. Each worker
 * renders that movie's thumbnail, or records why it could not, and then paints its cell into the
 * one Cairo context. Rendering runs concurrently, but all drawing on the shared cairo_t and
 * SheetLabels happens under the `painting` mutex. The Cairo surface draws straight into the
 * sheet's pixel vector, which is then written to a file, and per-movie errors are printed
 * afterwards in movie order.
 */
#include "command.h"
#include "image_file_name.h"
#include "movie_sources.h"
#include "output_folder.h"
#include "parallel_for.h"
#include "sheet_label.h"

#include "render/cairo_owners.h"
#include "render/frame_renderer.h"
#include "render/render_error.h"
#include "codecs/image_file.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <mutex>
#include <numeric>
#include <thread>

namespace lumigrab::cli {
namespace {

// Cell geometry in pixels: each cell is the thumbnail box plus kPadding on every side, with a
// kLabelHeight strip under the thumbnail for the name. kMaxSheetSide caps both sides of the whole
// sheet.
constexpr int kPadding = 8;
constexpr int kLabelHeight = 20;
constexpr double kLabelSize = 12;
constexpr int kMaxSheetSide = 16384;

// Defaults for an absent option; parseSheetOptions overwrites every field.
struct SheetOptions {
    std::vector<MovieSource> movies;
    std::string output;
    codecs::ImageFormat format = codecs::ImageFormat::Png;
    int columns = 4;
    int thumbWidth = 160;
    int thumbHeight = 120;
    int frame = 0;
    int jobs = 1;
};

// Splits at the first 'x', and each from_chars must consume its whole side, so text such as
// "160x120px" is refused. Both sides must lie in 8..4096: "200x150" gives {200, 150}, while "4x4"
// throws.
std::pair<int, int> parseThumb(const std::string& text)
{
    const auto x = text.find('x');
    int w = 0;
    int h = 0;
    const bool ok = x != std::string::npos &&
                    std::from_chars(text.data(), text.data() + x, w).ptr == text.data() + x &&
                    std::from_chars(text.data() + x + 1, text.data() + text.size(), h).ptr == text.data() + text.size();
    if (!ok || w < 8 || h < 8 || w > 4096 || h > 4096) {
        throw UsageError("--thumb wants WIDTHxHEIGHT from 8x8 to 4096x4096, not \"" + text + "\"");
    }
    return {w, h};
}

// The checks run in order: operands, then -o and its extension, then the numeric options. Folders
// are expanded last, so a bad option is reported before any folder is scanned.
SheetOptions parseSheetOptions(const Arguments& a)
{
    SheetOptions o;
    if (a.operands.empty()) throw UsageError("contact-sheet needs at least one movie");
    const auto output = a.value("output");
    if (!output) throw UsageError("contact-sheet needs -o SHEET");
    o.output = *output;
    const std::string ext = std::filesystem::path(o.output).extension().string();
    // extension() keeps its leading dot, which substr(1) drops. A name with no extension passes
    // "", which formatNamed does not accept, so the UsageError follows.
    const auto format = formatNamed(ext.empty() ? ext : ext.substr(1));
    if (!format) throw UsageError("-o SHEET wants a .png, .jpg, .gif or .bmp name");
    o.format = *format;
    o.columns = intOption(a, "columns", 4, 1, 256);
    if (const auto thumb = a.value("thumb")) std::tie(o.thumbWidth, o.thumbHeight) = parseThumb(*thumb);
    o.frame = intOption(a, "frame", 0, 0, 1 << 30);
    // Defaults to the hardware thread count, or to 1 when hardware_concurrency reports 0.
    o.jobs = intOption(a, "jobs", static_cast<int>(std::max(1u, std::thread::hardware_concurrency())), 1, 256);
    o.movies = expandMovieOperands(a.operands, a.has("recursive"));
    if (o.movies.empty()) throw UsageError("contact-sheet found no movie");
    return o;
}

// The frame drawn to fit the thumbnail box with the stage's proportions.
codecs::Image thumbnail(const std::string& path, const SheetOptions& o)
{
    const auto movie = swf::readMovieFile(path);
    const swf::PixelSize stage = swf::stageSize(swf::header(*movie).frameRect);
    if (stage.width < 1 || stage.height < 1) throw render::RenderError("the movie's stage is empty");
    const double w = stage.width;
    const double h = stage.height;
    // The smaller ratio fits the whole stage inside the box. A 550x400 stage in 160x120 gives
    // scale min(0.2909, 0.3) = 0.2909, so 160x116 after truncation.
    const double scale = std::min(o.thumbWidth / w, o.thumbHeight / h);
    // The clamp keeps at least one pixel for a very thin stage and never lets a side pass the box.
    const int tw = std::clamp(static_cast<int>(w * scale), 1, o.thumbWidth);
    const int th = std::clamp(static_cast<int>(h * scale), 1, o.thumbHeight);
    return render::renderFrame(movie, o.frame, tw, th);
}

// Wraps the image's own pixels in an ARGB32 surface, with a stride of four bytes per pixel, and
// paints it at (x, y). The surface is released at the end of this call, while `image` still lives.
void paintThumbnail(cairo_t* cr, codecs::Image& image, double x, double y)
{
    const render::SurfacePtr surface(cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(image.pixels.data()), CAIRO_FORMAT_ARGB32, image.width, image.height,
        image.width * 4));
    cairo_set_source_surface(cr, surface.get(), x, y);
    cairo_paint(cr);
    // A hairline frame, so that a white stage stands out from the white sheet.
    cairo_set_source_rgb(cr, 0.8, 0.8, 0.8);
    cairo_set_line_width(cr, 1);
    // The half-pixel offset puts the one-pixel line on pixel centres, just outside the picture, so
    // it covers whole pixels instead of blurring over two.
    cairo_rectangle(cr, x - 0.5, y - 0.5, image.width + 1, image.height + 1);
    cairo_stroke(cr);
}

// A grey box with a cross where a movie could not be drawn.
void paintPlaceholder(cairo_t* cr, double x, double y, double w, double h)
{
    cairo_set_source_rgb(cr, 0.85, 0.85, 0.85);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0.7, 0.1, 0.1);
    cairo_set_line_width(cr, 2);
    // The two strokes cross over the middle of the box, from 35% to 65% of each side.
    cairo_move_to(cr, x + w * 0.35, y + h * 0.35);
    cairo_line_to(cr, x + w * 0.65, y + h * 0.65);
    cairo_move_to(cr, x + w * 0.65, y + h * 0.35);
    cairo_line_to(cr, x + w * 0.35, y + h * 0.65);
    cairo_stroke(cr);
}

int runContactSheet(const Arguments& a, Console& io)
{
    const SheetOptions o = parseSheetOptions(a);
    const int cellWidth = o.thumbWidth + 2 * kPadding;
    const int cellHeight = o.thumbHeight + kLabelHeight + 2 * kPadding;
    // There are never more columns than movies: 2 movies with --columns 4 give a sheet two cells
    // wide.
    const int columns = std::min<int>(o.columns, static_cast<int>(o.movies.size()));
    // Ceiling division: 10 movies in 4 columns make 3 rows.
    const auto rows = static_cast<std::int64_t>((o.movies.size() + static_cast<std::size_t>(columns) - 1) /
                                                static_cast<std::size_t>(columns));
    // Checked in 64 bits before any Image is made, so an oversized request is refused with a
    // message. Example: 256 movies in 256 columns of 176-pixel cells (the default thumb plus
    // padding) would be 45056 pixels wide.
    if (std::int64_t{columns} * cellWidth > kMaxSheetSide || rows * cellHeight > kMaxSheetSide) {
        io.err << "lumigrab-cli: " << o.movies.size() << " movies do not fit on one sheet of at most " << kMaxSheetSide
               << " pixels a side; use more --columns, a smaller --thumb or fewer movies\n";
        return kExitFailed;
    }

    codecs::Image sheet{columns * cellWidth, static_cast<int>(rows) * cellHeight, {}};
    // Every pixel starts as 0xFFFFFFFF, which is opaque white in ARGB32, so cells lie on a white
    // sheet. `sheet` is declared before `surface` and outlives it.
    sheet.pixels.assign(static_cast<std::size_t>(sheet.width) * static_cast<std::size_t>(sheet.height), 0xFFFFFFFFu);
    const render::SurfacePtr surface(cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(sheet.pixels.data()), CAIRO_FORMAT_ARGB32, sheet.width, sheet.height,
        sheet.width * 4));
    const render::CairoPtr cr(cairo_create(surface.get()));
    SheetLabels labels;
    std::mutex painting;
    // Indexed by movie, so each worker writes only its own slot and needs no lock.
    std::vector<std::optional<std::string>> errors(o.movies.size());

    // An identity list of indices. The cell position comes from the index, so the layout does not
    // depend on which worker finishes first.
    std::vector<std::size_t> order(o.movies.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    parallelFor(order, o.jobs, [&](std::size_t i) {
        std::optional<codecs::Image> image;
        // Any exception from reading or rendering leaves `image` empty and keeps the message. The
        // cell then gets the placeholder.
        try {
            image = thumbnail(o.movies[i].path, o);
        } catch (const std::exception& e) {
            errors[i] = e.what();
        }
        // Index i sits in column i % columns and row i / columns. With 4 columns and default sizes
        // (176x156 cells), i = 5 lands at (184, 164).
        const double cellX = static_cast<double>(i % static_cast<std::size_t>(columns)) * cellWidth + kPadding;
        const double cellY = static_cast<double>(i / static_cast<std::size_t>(columns)) * cellHeight + kPadding;
        // Only thumbnail rendering runs in parallel. Painting and labelling share one cairo_t and
        // one SheetLabels, so they take turns here.
        const std::lock_guard lock(painting);
        if (image) {
            // Centred in the box by integer division of the spare space: a 160x116 thumbnail in a
            // 160x120 box sits 2 pixels down.
            paintThumbnail(cr.get(), *image, cellX + (o.thumbWidth - image->width) / 2,
                           cellY + (o.thumbHeight - image->height) / 2);
        } else {
            paintPlaceholder(cr.get(), cellX, cellY, o.thumbWidth, o.thumbHeight);
        }
        const std::string name = (o.movies[i].subfolder / fileNameOf(o.movies[i].path)).string();
        // The label is placed 6 pixels above the bottom of its strip and gets the thumbnail width
        // as its limit.
        labels.draw(cr.get(), name, cellX, cellY + o.thumbHeight + kLabelHeight - 6, kLabelSize, o.thumbWidth);
    });
    // Makes Cairo finish its drawing into sheet.pixels before the vector is written out.
    cairo_surface_flush(surface.get());

    try {
        // If writing fails, the run returns 1 at once, and the per-movie errors collected above
        // are not printed.
        codecs::writeImageFile(sheet, o.format, o.output, 90, fileio::Naming::NamedByUser);
    } catch (const std::exception& e) {
        io.err << "lumigrab-cli: " << e.what() << '\n';
        return kExitFailed;
    }
    // The sheet's path goes to stdout unless the output is named "-".
    if (o.output != "-") io.out << o.output << '\n';
    // Failed movies still have their crossed box on the written sheet. Their errors follow on
    // stderr in movie order, and any one of them makes the exit status 1.
    const auto failed = std::ranges::count_if(errors, [](const auto& e) { return e.has_value(); });
    for (std::size_t i = 0; i < errors.size(); ++i) {
        if (errors[i]) io.err << "lumigrab-cli: " << o.movies[i].path << ": " << *errors[i] << '\n';
    }
    return failed == 0 ? kExitOk : kExitFailed;
}

}  // namespace

// Pairs the command name, summary and help text with its option table and runContactSheet. Only
// --recursive (-r) is a flag; every other option takes a value.
Command contactSheetCommand()
{
    return {
        "contact-sheet",
        "a gallery image of many movies' frames with their names",
        "usage: lumigrab-cli contact-sheet MOVIE|FOLDER... -o SHEET [--columns N] [--thumb WxH]\n"
        "           [--frame N] [--recursive] [--jobs N]\n"
        "\n"
        "Draws frame N (default 0) of every movie into a thumbnail of at most WxH pixels (default\n"
        "160x120, the stage's proportions kept), N to a row (default 4), each with its file name\n"
        "under it (a long name shortened in the middle, so that its end stays readable), and\n"
        "writes the sheet to SHEET (.png, .jpg, .gif or .bmp). A movie that cannot be drawn gets\n"
        "a crossed box and is named on stderr (exit status 1).\n",
        {{"output", 'o', true},
         {"columns", '\0', true},
         {"thumb", '\0', true},
         {"frame", '\0', true},
         {"recursive", 'r', false},
         {"jobs", '\0', true}},
        runContactSheet,
    };
}

}  // namespace lumigrab::cli
