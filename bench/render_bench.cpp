// Per-frame render time of every conformance movie: the frame its reference shows, drawn at
// the reference's (native) size and at 595 x 842, and the whole road at native size (read the
// movie, play to the frame, draw, write a PNG), which the 10 ms median target is about.
#include "render/frame_renderer.h"
#include "codecs/image_file.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace lumigrab;

// One benchmark subject: the movie's folder, the zero-based frame to show (the manifest's tick
// count minus one) and the reference image's width and height.
struct Case {
    std::string folder;
    int frame = 0;
    int width = 0;
    int height = 0;
};

// The first manifest row of every movie.
std::vector<Case> corpusCases(const fs::path& corpus) {
    // A missing cases.tsv reads as an empty stream, so no rows and no benchmarks.
    std::ifstream in(corpus / "cases.tsv");
    std::vector<Case> cases;
    std::set<std::string> seen;
    std::string line;
    // The first line is a header and is skipped.
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string folder;
        std::string image;
        std::string ticks;
        std::string width;
        std::string height;
        // A row counts only with at least five tab-separated fields; seen.insert is reached only
        // then, so a short row does not mark its folder as seen, and each later row of a seen
        // folder is dropped.
        if (std::getline(fields, folder, '\t') && std::getline(fields, image, '\t') &&
            std::getline(fields, ticks, '\t') && std::getline(fields, width, '\t') &&
            std::getline(fields, height, '\t') && seen.insert(folder).second) {
            // Ticks count from 1, so ticks 3 gives frame 2; std::stoi throws on a field that does
            // not start with a number.
            cases.push_back({folder, std::stoi(ticks) - 1, std::stoi(width), std::stoi(height)});
        }
    }
    return cases;
}

void reportPeakMemory(benchmark::State& state) {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // ru_maxrss is in kilobytes on Linux, hence /1024 for MiB; it is the process's peak so far, so
    // each benchmark reports at least every earlier one's peak.
    state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void drawFrame(benchmark::State& state, const fs::path& movie, Case c, int width, int height) {
    // Reading and seeking happen before the timed loop, so only draw is measured.
    render::FrameRenderer player(swf::readMovieFile(movie));
    player.seek(c.frame);
    for (auto _ : state) {
        benchmark::DoNotOptimize(player.draw(width, height));
    }
    reportPeakMemory(state);
}

void wholeRoad(benchmark::State& state, const fs::path& movie, Case c, const fs::path& out) {
    for (auto _ : state) {
        // Every iteration rereads the file, renders and writes the PNG, all timed, overwriting the
        // one shared output file.
        const codecs::Image image = render::renderFrame(swf::readMovieFile(movie), c.frame, c.width, c.height);
        codecs::writeImageFile(image, codecs::ImageFormat::Png, out);
    }
    reportPeakMemory(state);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const fs::path corpus = LUMIGRAB_CONFORMANCE_DIR;
    // A missing corpus exits with status 0, so the run is skipped rather than failed.
    if (!fs::is_directory(corpus)) {
        std::fprintf(stderr, "skipped, corpus missing: %s\n", corpus.c_str());
        benchmark::Shutdown();
        return 0;
    }
    // The process id keeps simultaneous runs from writing the same file.
    const fs::path out = fs::temp_directory_path() / ("lumigrab_render_bench_" + std::to_string(getpid()) + ".png");
    for (const Case& c : corpusCases(corpus)) {
        const fs::path movie = corpus / c.folder / "movie.swf";
        try {
            // A trial draw at 16 x 16 drops any movie that throws a std::exception before it is
            // registered.
            render::renderFrame(swf::readMovieFile(movie), c.frame, 16, 16);
        } catch (const std::exception&) {
            continue;  // a movie this renderer refuses has no time to measure
        }
        benchmark::RegisterBenchmark(("native/" + c.folder).c_str(), drawFrame, movie, c, c.width, c.height)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("a4/" + c.folder).c_str(), drawFrame, movie, c, 595, 842)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("png/" + c.folder).c_str(), wholeRoad, movie, c, out)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    // The error_code overload keeps remove from throwing when no PNG was ever written.
    fs::remove(out, ignored);
    return 0;
}
