// lumigrab-cli info over a folder of thousands of movies: the time per movie.
#include "command.h"

#include "swf_writer.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using lumigrab::testing::Bytes;
using lumigrab::testing::SwfWriter;
using lumigrab::testing::TempDir;

// Movies in each folder; at about 64 KiB each, a folder holds some 125 MiB.
constexpr int kMovies = 2000;

// A movie of ordinary size: about 64 KiB, most of it one bitmap tag.
SwfWriter ordinaryMovie(int i)
{
    SwfWriter m;
    // Versions cycle through 6 to 10: movie 7 is version 6 + 7 % 5 = 8.
    m.version(static_cast<std::uint8_t>(6 + i % 5)).frameSize(0, 11000, 0, 8000).frameRate(24.0);
    std::vector<std::uint8_t> pixels(64 * 1024);
    // Filler bytes that differ from movie to movie, wrapping modulo 256.
    for (std::size_t k = 0; k < pixels.size(); ++k) pixels[k] = static_cast<std::uint8_t>(k * 31 + i);
    m.tag(lumigrab::testing::tags::DefineBitsJPEG2, Bytes().u16(1).raw(pixels)).showFrame().end();
    return m;
}

struct Folder {
    TempDir dir;
    // Starts with the command, so every path pushed after it makes args.size() - 1 the movie
    // count.
    std::vector<std::string> args{"info"};

    explicit Folder(bool compressed)
    {
        for (int i = 0; i < kMovies; ++i) {
            const auto path = dir / ("movie" + std::to_string(i) + ".swf");
            const SwfWriter m = ordinaryMovie(i);
            lumigrab::testing::writeFile(path, compressed ? m.cws() : m.fws());
            args.push_back(path.string());
        }
    }
};

void runInfo(benchmark::State& state, const std::vector<std::string>& args)
{
    // Both streams write to /dev/null, so no output is kept.
    std::ofstream devNull("/dev/null");
    lumigrab::cli::Console io{devNull, devNull, false};
    for (auto _ : state) {
        const int status = lumigrab::cli::runCli(args, io);
        if (status != 0) state.SkipWithError("info failed");
    }
    // With the iteration-invariant rate inverted, the counter is time divided by movies times
    // iterations, that is seconds per movie.
    const auto movies = static_cast<double>(args.size() - 1);
    // Wall time per movie, in seconds (shown with an SI prefix: "15u" is 15 microseconds).
    state.counters["per_movie"] =
        benchmark::Counter(movies, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_InfoUncompressedFolder(benchmark::State& state)
{
    // Static so the folder is written once, outside the timed loop, and kept for later runs.
    static const Folder folder(false);
    runInfo(state, folder.args);
}
BENCHMARK(BM_InfoUncompressedFolder)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_InfoCompressedFolder(benchmark::State& state)
{
    // Same movies, written compressed.
    static const Folder folder(true);
    runInfo(state, folder.args);
}
BENCHMARK(BM_InfoCompressedFolder)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
