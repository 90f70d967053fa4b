// lumigrab-cli render over the whole conformance corpus with one and with two workers.
// Target: --jobs 2 at least 1.7 times as fast as --jobs 1 (the "speedup" counter).
#include "command.h"

#include "swf_writer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using lumigrab::testing::TempDir;

// Every corpus movie is called movie.swf: link each under its case's name, with the dots
// made underscores since image names are cut at the first dot.
struct Corpus {
    TempDir links;
    TempDir out;
    std::vector<std::string> movies;

    Corpus()
    {
        if (!fs::is_directory(LUMIGRAB_CONFORMANCE_DIR)) return;
        for (const auto& entry : fs::recursive_directory_iterator(LUMIGRAB_CONFORMANCE_DIR)) {
            if (entry.path().extension() != ".swf") continue;
            std::string name = entry.path().parent_path().filename().string();
            std::ranges::replace(name, '.', '_');
            fs::create_symlink(fs::absolute(entry.path()), links / (name + ".swf"));
            movies.push_back((links / (name + ".swf")).string());
        }
    }
};

// Seconds for one run of the whole corpus with `jobs` workers.
double renderCorpus(const Corpus& corpus, int jobs)
{
    std::vector<std::string> args{"render", "--out", corpus.out.path().string(), "--jobs", std::to_string(jobs)};
    args.insert(args.end(), corpus.movies.begin(), corpus.movies.end());
    std::ofstream devNull("/dev/null");
    lumigrab::cli::Console io{devNull, devNull, false};
    const auto start = std::chrono::steady_clock::now();
    if (lumigrab::cli::runCli(args, io) != 0) throw std::runtime_error("a corpus movie failed to render");
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Each iteration renders the corpus with one worker, then with two; the time shown is both.
void BM_RenderCorpusOneThenTwoWorkers(benchmark::State& state)
{
    static const Corpus corpus;
    if (corpus.movies.empty()) {
        state.SkipWithError("skipped, corpus missing: " LUMIGRAB_CONFORMANCE_DIR);
        return;
    }
    double one = 0;
    double two = 0;
    for (auto _ : state) {
        one += renderCorpus(corpus, 1);
        two += renderCorpus(corpus, 2);
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["movies"] = static_cast<double>(corpus.movies.size());
    state.counters["jobs1_ms"] = one / n * 1000;
    state.counters["jobs2_ms"] = two / n * 1000;
    state.counters["speedup"] = one / two;
}
BENCHMARK(BM_RenderCorpusOneThenTwoWorkers)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
