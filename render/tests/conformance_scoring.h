// The conformance corpora's own scoring rule (score.py): both pictures composited on white; a
// pixel is close when every channel is within 32 levels; ink pixels differ by more than 32
// from the reference's most common colour in either image; an image passes with the
// reference's size, 98% of all pixels close and 90% of the ink pixels close.
#pragma once

#include "codecs/image.h"
#include "render/cairo_owners.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace lumigrab::render::conformance {

namespace fs = std::filesystem;

struct Row {
    std::string folder;
    std::string image;
    int ticks = 0;
    int width = 0;
    int height = 0;
};

inline std::vector<Row> readManifest(const fs::path& corpus) {
    std::ifstream in(corpus / "cases.tsv");
    std::vector<Row> rows;
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        Row r;
        std::string ticks;
        std::string width;
        std::string height;
        if (std::getline(fields, r.folder, '\t') && std::getline(fields, r.image, '\t') &&
            std::getline(fields, ticks, '\t') && std::getline(fields, width, '\t') &&
            std::getline(fields, height, '\t')) {
            r.ticks = std::stoi(ticks);
            r.width = std::stoi(width);
            r.height = std::stoi(height);
            rows.push_back(r);
        }
    }
    return rows;
}

using Rgb = std::array<int, 3>;

// The picture composited on white, one RGB triple per pixel.
inline std::vector<Rgb> onWhite(cairo_surface_t* s) {
    cairo_surface_flush(s);
    const int w = cairo_image_surface_get_width(s);
    const int h = cairo_image_surface_get_height(s);
    const int stride = cairo_image_surface_get_stride(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    const bool alpha = cairo_image_surface_get_format(s) == CAIRO_FORMAT_ARGB32;
    std::vector<Rgb> out;
    out.reserve(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < w; ++x) {
            const std::uint32_t p = row[x];
            const int a = alpha ? static_cast<int>(p >> 24) : 255;
            out.push_back({static_cast<int>((p >> 16) & 0xff) + 255 - a, static_cast<int>((p >> 8) & 0xff) + 255 - a,
                           static_cast<int>(p & 0xff) + 255 - a});
        }
    }
    return out;
}

inline bool near(const Rgb& a, const Rgb& b, int tolerance) {
    return std::abs(a[0] - b[0]) <= tolerance && std::abs(a[1] - b[1]) <= tolerance && std::abs(a[2] - b[2]) <= tolerance;
}

struct Score {
    double close = 0;
    double ink = 0;
    bool pass() const { return close >= 0.98 && ink >= 0.90; }
};

inline Score score(const std::vector<Rgb>& ref, const std::vector<Rgb>& got) {
    std::map<Rgb, std::size_t> counts;
    for (const Rgb& p : ref) {
        ++counts[p];
    }
    Rgb bg{};
    std::size_t most = 0;
    for (const auto& [colour, n] : counts) {
        if (n > most) {
            most = n;
            bg = colour;
        }
    }
    std::size_t close = 0;
    std::size_t ink = 0;
    std::size_t inkClose = 0;
    for (std::size_t i = 0; i < ref.size(); ++i) {
        const bool ok = near(ref[i], got[i], 32);
        close += ok;
        if (!near(ref[i], bg, 32) || !near(got[i], bg, 32)) {
            ++ink;
            inkClose += ok;
        }
    }
    return {static_cast<double>(close) / static_cast<double>(ref.size()),
            ink == 0 ? 1.0 : static_cast<double>(inkClose) / static_cast<double>(ink)};
}


struct Verdict {
    bool pass = false;
    std::string text;
};

// Writes `image` to `out`/row's folder/row's image, and scores it against the reference.
inline Verdict judge(const fs::path& corpus, const fs::path& out, const Row& row, const codecs::Image& image) {
    auto pixels = image.pixels;
    const SurfacePtr got(cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels.data()),
                                                             CAIRO_FORMAT_ARGB32, image.width, image.height,
                                                             image.width * 4));
    fs::create_directories(out / row.folder);
    cairo_surface_write_to_png(got.get(), (out / row.folder / row.image).c_str());
    const SurfacePtr ref(cairo_image_surface_create_from_png((corpus / row.folder / row.image).c_str()));
    if (cairo_surface_status(ref.get()) != CAIRO_STATUS_SUCCESS) {
        return {false, "reference unreadable"};
    }
    if (cairo_image_surface_get_width(ref.get()) != image.width ||
        cairo_image_surface_get_height(ref.get()) != image.height) {
        return {false, "size differs from the reference"};
    }
    const Score s = score(onWhite(ref.get()), onWhite(got.get()));
    std::ostringstream text;
    text.precision(2);
    text << std::fixed << "close " << 100 * s.close << "% ink " << 100 * s.ink << "%";
    return {s.pass(), text.str()};
}

// Renders every case of `corpus` with `render` (given the movie's file and the case), judges
// it and prints the verdicts. Every image must pass but those in `knownFailures`; a listed one
// that passes is named so that it comes off the list.
inline void scoreCorpus(const fs::path& corpus, const fs::path& out,
                        const std::function<codecs::Image(const fs::path& movie, const Row& row)>& render,
                        const std::set<std::string>& knownFailures = {}) {
    int passed = 0;
    int failed = 0;
    for (const Row& row : readManifest(corpus)) {
        const std::string name = row.folder + "/" + row.image;
        Verdict verdict;
        try {
            verdict = judge(corpus, out, row, render(corpus / row.folder / "movie.swf", row));
        } catch (const std::exception& e) {
            verdict = {false, std::string("error: ") + e.what()};
        }
        (verdict.pass ? passed : failed) += 1;
        const bool known = knownFailures.contains(name);
        std::cout << (verdict.pass ? "PASS " : "FAIL ") << name << " " << verdict.text
                  << (verdict.pass && known ? " (listed as failing: take it off the list)" : "") << "\n";
        EXPECT_TRUE(verdict.pass || known) << name << " fails: " << verdict.text;
    }
    std::cout << passed << " passed, " << failed << " failed\n";
}

}  // namespace lumigrab::render::conformance
