// Renders every row of the conformance corpus, the main timeline taken to frame ticks - 1, and
// scores it against the reference image with the corpus's own rule (conformance_scoring.h).
// Every image must pass.
#include "conformance_scoring.h"
#include "render/frame_renderer.h"

#include <gtest/gtest.h>

#include <iostream>

namespace lumigrab::render {
namespace {

namespace fs = std::filesystem;
using conformance::Row;
using conformance::Verdict;

TEST(Conformance, CorpusRendersCloseToTheReferences) {
    const fs::path corpus = LUMIGRAB_CONFORMANCE_DIR;
    if (!fs::exists(corpus / "cases.tsv")) {
        GTEST_SKIP() << "conformance corpus not found at " << corpus << " (set LUMIGRAB_CONFORMANCE_DIR)";
    }
    const fs::path out = LUMIGRAB_RENDER_OUT_DIR;
    int passed = 0;
    int failed = 0;
    for (const Row& row : conformance::readManifest(corpus)) {
        const std::string name = row.folder + "/" + row.image;
        Verdict verdict;
        try {
            const codecs::Image image = renderFrame(swf::readMovieFile(corpus / row.folder / "movie.swf"), row.ticks - 1,
                                                    row.width, row.height, std::nullopt, Edges::Crisp);
            verdict = conformance::judge(corpus, out, row, image);
        } catch (const std::exception& e) {
            verdict = {false, std::string("error: ") + e.what()};
        }
        (verdict.pass ? passed : failed) += 1;
        std::cout << (verdict.pass ? "PASS " : "FAIL ") << name << " " << verdict.text << "\n";
        EXPECT_TRUE(verdict.pass) << name << " fails: " << verdict.text;
    }
    std::cout << passed << " passed, " << failed << " failed\n";
}

}  // namespace
}  // namespace lumigrab::render
