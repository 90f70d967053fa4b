// info over thousands of damaged real movies: every one ends in memo lines or a stop, none
// crashes, and only the failures the reader knows appear.
#include "cli_runner.h"

#include "swf_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>

namespace lumigrab::cli {
namespace {

namespace fs = std::filesystem;
using testing::ByteVector;

// Returns cut copies at fixed lengths shorter than the movie, one cut at half its size, and 40
// copies with one to three flipped bits each.
std::vector<ByteVector> damagedCopies(const ByteVector& movie, std::mt19937& random)
{
    std::vector<ByteVector> copies;
    for (const std::size_t size : {0, 2, 3, 7, 8, 9, 12, 20, 28, 40}) {
        if (size < movie.size()) copies.emplace_back(movie.begin(), movie.begin() + static_cast<long>(size));
    }
    copies.emplace_back(movie.begin(), movie.begin() + static_cast<long>(movie.size() / 2));
    for (int i = 0; i < 40; ++i) {
        ByteVector copy = movie;
        // Most flips land in the header and the start of the body, where the reader looks.
        const std::size_t span = i % 2 == 0 ? std::min<std::size_t>(movie.size(), 40) : movie.size();
        for (int k = 0; k < 1 + i % 3; ++k) copy[random() % span] ^= static_cast<std::uint8_t>(1u << (random() % 8));
        copies.push_back(std::move(copy));
    }
    return copies;
}

TEST(InfoOnDamagedCorpus, EveryMovieEndsInLinesOrAKnownStop)
{
    const fs::path corpus = LUMIGRAB_CONFORMANCE_DIR;
    if (!fs::is_directory(corpus)) GTEST_SKIP() << "no conformance corpus at " << corpus;

    const testing::TempDir dir;
    // A fixed seed makes the damaged copies the same on every run.
    std::mt19937 random(20261213);
    std::vector<std::string> args{"info"};
    for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
        if (entry.path().extension() != ".swf") continue;
        for (const auto& copy : damagedCopies(testing::readFile(entry.path()), random)) {
            // Names come from the growing argument count, so no two copies share a file.
            const auto path = dir / ("m" + std::to_string(args.size()) + ".swf");
            testing::writeFile(path, copy);
            args.push_back(path.string());
        }
    }
    ASSERT_GT(args.size(), 1000u);

    // All copies go to one info run, which must print lines or a stop for each of them without
    // crashing.
    const auto run = runCliWith(args);
    EXPECT_EQ(run.status, kExitFailed);
    // Each line on stderr must end in one of these reader messages.
    const std::vector<std::string> known{"Flash文件头已损坏或者不是Flash文件！", "Flash文件不完整或者已损坏！",
                                         "Stream read error", "Integer overflow",
                                         "Flash文件解压出现异常，请确定文件是否具有只读属性！也可能文件已损坏！"};
    std::size_t stops = 0;
    std::istringstream lines(run.err);
    for (std::string line; std::getline(lines, line); ++stops) {
        const bool isKnown = std::ranges::any_of(known, [&](const std::string& m) { return line.ends_with(m); });
        EXPECT_TRUE(isKnown) << line;
    }
    EXPECT_GT(stops, 0u);
    // The stop lines must number fewer than the movies, so some copies succeed and some fail.
    EXPECT_LT(stops, args.size() - 1);
}

}  // namespace
}  // namespace lumigrab::cli
