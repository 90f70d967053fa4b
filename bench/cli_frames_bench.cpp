// lumigrab-cli render --frames all over a generated 1,000-frame movie. Targets: peak memory
// under 128 MiB ("peak_MiB"), and the time per frame flat from the first hundred frames to the
// last hundred ("last_to_first" near 1).
#include "command.h"

#include "swf_shapes.h"
#include "swf_writer.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <time.h>

#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

namespace {

using namespace lumigrab::testing;

constexpr int kFrames = 1000;

// A red square that crosses the 550 x 400 stage, moved by PlaceObject2 on every frame.
ByteVector longMovie()
{
    ShapeBody square;
    const auto red = square.fill(Bytes().u8(0x00).rgba(255, 0, 0, 255));
    square.moveTo(0, 0).fill1(red).lineTo(2000, 0).lineTo(2000, 2000).lineTo(0, 2000).lineTo(0, 0);
    SwfWriter m;
    m.frameSize(0, 11000, 0, 8000).tag(tags::DefineShape3, square.body(1, 0, 2000, 0, 2000));
    for (int f = 0; f < kFrames; ++f) {
        const auto x = static_cast<std::int32_t>(f * 9);
        const auto y = static_cast<std::int32_t>((f * 7) % 6000);
        const ByteVector place = f == 0 ? Bytes().u8(0x06).u16(1).u16(1).matrix(x, y).data()
                                        : Bytes().u8(0x05).u16(1).matrix(x, y).data();
        m.tag(tags::PlaceObject2, place).showFrame();
    }
    return m.end().fws();
}

double threadCpuMilliseconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Takes the JSON progress lines and notes the thread's CPU time at the end of each: with one
// worker the frames render on this thread, so the differences are each frame's CPU time,
// which other processes on the machine do not blur as they do wall time.
class CpuTimePerLine : public std::streambuf {
public:
    std::vector<double> stamps{threadCpuMilliseconds()};

protected:
    int overflow(int c) override
    {
        if (c == '\n') stamps.push_back(threadCpuMilliseconds());
        return c;
    }
};

double meanStep(const std::vector<double>& stamps, std::size_t from, std::size_t count)
{
    return (stamps[from + count] - stamps[from]) / static_cast<double>(count);
}

void BM_RenderAllFramesOfALongMovie(benchmark::State& state)
{
    const TempDir dir;
    writeFile(dir / "long.swf", longMovie());
    const std::vector<std::string> args{"render", (dir / "long.swf").string(), "--frames", "all", "--progress=json",
                                        "--jobs", "1", "--out", dir.path().string()};

    std::vector<double> stamps;
    for (auto _ : state) {
        CpuTimePerLine clock;
        std::ostream out(&clock);
        std::ostringstream err;
        lumigrab::cli::Console io{out, err, false};
        if (lumigrab::cli::runCli(args, io) != 0) state.SkipWithError(err.str().c_str());
        stamps = clock.stamps;
    }
    if (stamps.size() != kFrames + 1) {
        state.SkipWithError("not every frame was rendered");
        return;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    const double first = meanStep(stamps, 0, 100);
    const double last = meanStep(stamps, kFrames - 100, 100);
    state.counters["first100_cpu_ms"] = first;
    state.counters["last100_cpu_ms"] = last;
    state.counters["last_to_first"] = last / first;
}
BENCHMARK(BM_RenderAllFramesOfALongMovie)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
