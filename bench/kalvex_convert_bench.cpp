// ChangeForm and ChangeMX on a 64 MiB movie against zlib alone: ChangeForm may take 1.15
// times an inflate into a preallocated buffer, ChangeMX 1.10 times a deflate at level 6.
// Each iteration times the export and zlib alone back to back; the counter "vs_zlib" is the
// ratio of their totals, "vs_zlib_cpu" the same in this thread's processor time (kernel time
// on its behalf included), which other load on the machine leaves alone, and "peak_MiB" what
// the export's call added to the resident peak.
// Files live in memory (/dev/shm when there is one) and the previous output is removed
// untimed, so that the disk's speed and the freeing of the last run's file stay out of it.
#include "kalvex.h"

#include "kalvex_bench_measure.h"
#include "swf_writer.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>

namespace {

using lumigrab::testing::Bytes;
using lumigrab::testing::ByteVector;
using lumigrab::testing::SwfWriter;
namespace tags = lumigrab::testing::tags;

constexpr std::size_t movieSize = std::size_t{64} << 20;

// Tags as movies hold them: already-packed picture and sound data, text and scripts, smooth
// shapes and bitmaps, in tags of 1 to 64 KiB.
ByteVector realisticMovie()
{
    std::mt19937 random(20240613);
    const char* const words[] = {"movie", "frame ", "button", "_root.", "gotoAndPlay(", "stop();", "var ",
                                 "sprite", "text", "onRelease", " = ", "loadMovie", "\n"};
    SwfWriter movie;
    movie.frameSize(0, 11000, 0, 8000);
    std::size_t size = 0;
    while (size < movieSize - (std::size_t{70} << 10)) {
        const std::size_t length = 1024 + random() % (63 << 10);
        Bytes body;
        body.u16(static_cast<std::uint16_t>(random()));
        switch (random() % 3) {
        case 0:  // packed data: barely compressible
            for (std::size_t i = 0; i < length; ++i) body.u8(static_cast<std::uint8_t>(random()));
            break;
        case 1:  // text and scripts
            while (body.data().size() < length) body.str(words[random() % std::size(words)], false);
            break;
        default:  // gradients with a little noise
            for (std::size_t i = 0; i < length; ++i) body.u8(static_cast<std::uint8_t>(i / 64 + random() % 4));
            break;
        }
        movie.tag(tags::DefineBitsJPEG2, body);
        size += body.data().size() + 6;
    }
    movie.end();
    return movie.fws();
}

// A fresh folder in memory when the system has one (else in the temporary folder), removed
// at exit.
struct ScratchFolder {
    std::filesystem::path path;
    ScratchFolder()
    {
        const std::filesystem::path shm = "/dev/shm";
        const auto base = std::filesystem::is_directory(shm) ? shm : std::filesystem::temp_directory_path();
        path = base / ("kalvex-bench-" + std::to_string(std::random_device()()));
        std::filesystem::create_directory(path);
    }
    ~ScratchFolder() { std::filesystem::remove_all(path); }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
};

struct Fixture {
    ScratchFolder dir;
    ByteVector fws;
    ByteVector cws;
    std::string fwsPath;
    std::string cwsPath;
    std::string outFolder;

    Fixture() : fws(realisticMovie())
    {
        cws.assign({'C', 'W', 'S', fws[3], fws[4], fws[5], fws[6], fws[7]});
        const ByteVector stream = lumigrab::testing::zlibCompress({fws.data() + 8, fws.size() - 8});
        cws.insert(cws.end(), stream.begin(), stream.end());
        std::filesystem::create_directory(dir.path / "in");
        std::filesystem::create_directory(dir.path / "out");
        fwsPath = (dir.path / "in" / "plain.swf").string();
        cwsPath = (dir.path / "in" / "packed.swf").string();
        outFolder = (dir.path / "out").string() + "/";
        lumigrab::testing::writeFile(fwsPath, fws);
        lumigrab::testing::writeFile(cwsPath, cws);
    }
};

const Fixture& fixture()
{
    static const Fixture f;
    return f;
}

using kalvex::bench::seconds;
using kalvex::bench::threadSeconds;

template <class Export, class Zlib>
void compareWithZlib(benchmark::State& state, const std::filesystem::path& output, Export&& runExport,
                     Zlib&& runZlib)
{
    double exportTotal = 0;
    double zlibTotal = 0;
    double exportCpu = 0;
    double zlibCpu = 0;
    double peak = 0;
    for (auto _ : state) {
        std::filesystem::remove(output);
        const long baseline = kalvex::bench::statusKiB("VmRSS");
        kalvex::bench::resetPeak();
        auto start = std::chrono::steady_clock::now();
        double cpuStart = threadSeconds();
        if (runExport() != 1) throw std::runtime_error("export failed");
        const double took = seconds(std::chrono::steady_clock::now() - start);
        exportCpu += threadSeconds() - cpuStart;
        peak = std::max(peak, kalvex::bench::peakGrowthMiB(baseline));
        start = std::chrono::steady_clock::now();
        cpuStart = threadSeconds();
        runZlib();
        zlibCpu += threadSeconds() - cpuStart;
        zlibTotal += seconds(std::chrono::steady_clock::now() - start);
        exportTotal += took;
        state.SetIterationTime(took);
    }
    state.counters["vs_zlib"] = exportTotal / zlibTotal;
    state.counters["vs_zlib_cpu"] = exportCpu / zlibCpu;
    state.counters["peak_MiB"] = peak;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fixture().fws.size()));
}

void BM_ChangeForm(benchmark::State& state)
{
    const Fixture& f = fixture();
    const auto out = std::make_unique_for_overwrite<std::uint8_t[]>(f.fws.size());
    compareWithZlib(
        state, f.outFolder + "packed.swf", [&] { return ChangeForm(f.cwsPath.c_str(), f.outFolder.c_str()); },
        [&] {
            uLongf size = static_cast<uLongf>(f.fws.size() - 8);
            uLong consumed = static_cast<uLong>(f.cws.size() - 8);
            if (uncompress2(out.get(), &size, f.cws.data() + 8, &consumed) != Z_OK) throw std::runtime_error("inflate");
            benchmark::DoNotOptimize(out.get());
        });
}

void BM_ChangeMX(benchmark::State& state)
{
    const Fixture& f = fixture();
    const uLong bound = compressBound(static_cast<uLong>(f.fws.size()));
    const auto out = std::make_unique_for_overwrite<std::uint8_t[]>(bound);
    compareWithZlib(
        state, f.outFolder + "plain.swf", [&] { return ChangeMX(f.fwsPath.c_str(), f.outFolder.c_str()); },
        [&] {
            uLongf size = bound;
            if (compress2(out.get(), &size, f.fws.data() + 8, static_cast<uLong>(f.fws.size() - 8), 6) != Z_OK) {
                throw std::runtime_error("deflate");
            }
            benchmark::DoNotOptimize(out.get());
        });
}

BENCHMARK(BM_ChangeForm)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_ChangeMX)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(4);

}  // namespace

BENCHMARK_MAIN();
