// ExPic and ExSound on a 64 MiB movie full of pictures and sounds must walk and extract at
// 1 GiB/s or more, inflate time aside. Each iteration runs ExPic, ExSound or both over the
// movie; the lossless bitmaps' zlib data is inflated once more on its own when ExPic runs, and
// the counter "GiB_per_s" divides the movie's size by the time less that inflate time (both
// exports: by their sum); "GiB_per_s_cpu" does
// the same in this thread's processor time (kernel time on its behalf included), which other
// load on the machine leaves alone.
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
#include <span>
#include <stdexcept>
#include <string>

namespace {

using lumigrab::testing::Bytes;
using lumigrab::testing::ByteVector;
using lumigrab::testing::SwfWriter;
namespace tags = lumigrab::testing::tags;

constexpr std::size_t movieSize = std::size_t{64} << 20;

// A zlib stream and the size it inflates to.
struct Packed {
    ByteVector stream;
    std::size_t inflatedSize = 0;
};

ByteVector noise(std::mt19937& random, std::size_t size)
{
    ByteVector bytes(size);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    return bytes;
}

// JPEG-like data: a tables stream and an image stream with a start of scan, as movies hold
// them, around bytes that stand for the entropy-coded scan.
ByteVector jpegData(std::mt19937& random, std::size_t size)
{
    Bytes b;
    b.raw({0xFF, 0xD8, 0xFF, 0xDB, 0, 4, 1, 2, 0xFF, 0xD9, 0xFF, 0xD8, 0xFF, 0xC0, 0, 4, 3, 4, 0xFF, 0xDA});
    ByteVector scan = noise(random, size);
    for (auto& byte : scan) byte = byte == 0xFF ? 0xFE : byte;
    b.raw(scan).raw({0xFF, 0xD9});
    return b;
}

struct Fixture {
    std::filesystem::path dir;
    std::string moviePath;
    std::string outFolder;
    std::vector<Packed> bitmaps;
    std::size_t size = 0;

    Fixture()
    {
        const std::filesystem::path shm = "/dev/shm";
        dir = (std::filesystem::is_directory(shm) ? shm : std::filesystem::temp_directory_path()) /
              ("kalvex-bench-" + std::to_string(std::random_device()()));
        std::filesystem::create_directories(dir / "out");
        moviePath = (dir / "movie.swf").string();
        outFolder = (dir / "out").string() + "/";

        std::mt19937 random(7);
        SwfWriter movie;
        movie.tag(tags::JPEGTables, {0xFF, 0xD8, 0xFF, 0xDB, 0, 4, 1, 2, 0xFF, 0xD9});
        std::size_t bytes = 0;
        std::uint16_t id = 1;
        while (bytes < movieSize - (std::size_t{300} << 10)) {
            const std::size_t length = (16 << 10) + random() % (240 << 10);
            Bytes body;
            switch (random() % 6) {
            case 0:
                movie.tag(tags::DefineBits, body.u16(id).raw(jpegData(random, length)));
                break;
            case 1:
                movie.tag(tags::DefineBitsJPEG2, body.u16(id).raw(jpegData(random, length)));
                break;
            case 2: {
                const ByteVector jpeg = jpegData(random, length);
                movie.tag(tags::DefineBitsJPEG3, body.u16(id).u32(static_cast<std::uint32_t>(jpeg.size())).raw(jpeg).raw(noise(random, 512)));
                break;
            }
            case 3: {
                // A 32-bit bitmap of smooth pixels.
                const std::uint16_t width = 256;
                const auto height = static_cast<std::uint16_t>(length / 1024 + 1);
                ByteVector pixels(std::size_t{width} * height * 4);
                for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i / 7 + random() % 3);
                Packed packed{lumigrab::testing::zlibCompress(pixels), pixels.size()};
                movie.tag(tags::DefineBitsLossless2, body.u16(id).u8(5).u16(width).u16(height).raw(packed.stream));
                bitmaps.push_back(std::move(packed));
                break;
            }
            case 4:
                movie.tag(tags::DefineSound, body.u16(id).u8(0x2E).u32(44100).raw(noise(random, length)));
                break;
            default:
                // A streamed sound: a head and blocks of 1 to 4 KiB.
                movie.tag(tags::SoundStreamHead2, Bytes().u8(0x2E).u8(0x2E).u16(1152));
                for (std::size_t done = 0; done < length;) {
                    const std::size_t block = 1024 + random() % 3072;
                    movie.tag(tags::SoundStreamBlock, Bytes().u16(1152).u16(0).raw(noise(random, block)));
                    done += block + 10;
                }
                break;
            }
            bytes = movie.tagBytes().size();
            ++id;
        }
        movie.end();
        const ByteVector fws = movie.fws();
        size = fws.size();
        lumigrab::testing::writeFile(moviePath, fws);
    }
    ~Fixture() { std::filesystem::remove_all(dir); }
    Fixture(const Fixture&) = delete;
    Fixture& operator=(const Fixture&) = delete;
};

const Fixture& fixture()
{
    static const Fixture f;
    return f;
}

using kalvex::bench::seconds;
using kalvex::bench::threadSeconds;

enum Exports { Pictures = 1, Sounds = 2 };

void BM_Extract(benchmark::State& state)
{
    const auto exports = static_cast<int>(state.range(0));
    const Fixture& f = fixture();
    std::size_t largest = 0;
    for (const Packed& p : f.bitmaps) largest = std::max(largest, p.inflatedSize);
    const auto scratch = std::make_unique_for_overwrite<std::uint8_t[]>(largest);
    // Only ExPic inflates.
    const std::span<const Packed> bitmaps = (exports & Pictures) ? std::span<const Packed>(f.bitmaps) : std::span<const Packed>();
    double exportTotal = 0;
    double inflateTotal = 0;
    double exportCpu = 0;
    double inflateCpu = 0;
    for (auto _ : state) {
        std::filesystem::remove_all(f.outFolder);
        std::filesystem::create_directory(f.outFolder);
        auto start = std::chrono::steady_clock::now();
        double cpuStart = threadSeconds();
        if ((exports & Pictures) && ExPic(f.moviePath.c_str(), f.outFolder.c_str()) != 1) {
            throw std::runtime_error("ExPic failed");
        }
        if ((exports & Sounds) && ExSound(f.moviePath.c_str(), f.outFolder.c_str()) != 1) {
            throw std::runtime_error("ExSound failed");
        }
        const double took = seconds(std::chrono::steady_clock::now() - start);
        exportCpu += threadSeconds() - cpuStart;
        start = std::chrono::steady_clock::now();
        cpuStart = threadSeconds();
        for (const Packed& p : bitmaps) {
            uLongf size = static_cast<uLongf>(p.inflatedSize);
            if (uncompress(scratch.get(), &size, p.stream.data(), static_cast<uLong>(p.stream.size())) != Z_OK) {
                throw std::runtime_error("inflate failed");
            }
            benchmark::DoNotOptimize(scratch.get());
        }
        inflateCpu += threadSeconds() - cpuStart;
        inflateTotal += seconds(std::chrono::steady_clock::now() - start);
        exportTotal += took;
        state.SetIterationTime(took);
    }
    state.counters["GiB_per_s"] = static_cast<double>(f.size) * static_cast<double>(state.iterations()) /
                                  (exportTotal - inflateTotal) / (1 << 30);
    state.counters["GiB_per_s_cpu"] = static_cast<double>(f.size) * static_cast<double>(state.iterations()) /
                                      (exportCpu - inflateCpu) / (1 << 30);
    state.counters["inflate_share"] = inflateTotal / exportTotal;
    state.counters["files"] = static_cast<double>(std::distance(std::filesystem::directory_iterator(f.outFolder), {}));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.size));
}

BENCHMARK(BM_Extract)
    ->ArgName("exports")
    ->Arg(Pictures)
    ->Arg(Sounds)
    ->Arg(Pictures | Sounds)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
