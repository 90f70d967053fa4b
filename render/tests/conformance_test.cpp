// Renders every row of the conformance corpus, the main timeline taken to frame ticks - 1, and
// scores it against the reference image with the corpus's own rule (conformance_scoring.h).
// Every image must pass.
#include "conformance_scoring.h"
#include "render/frame_renderer.h"

#include <gtest/gtest.h>


namespace lumigrab::render {
namespace {

namespace fs = std::filesystem;
using conformance::Row;

TEST(Conformance, CorpusRendersCloseToTheReferences) {
    const fs::path corpus = LUMIGRAB_CONFORMANCE_DIR;
    if (!fs::exists(corpus / "cases.tsv")) {
        GTEST_SKIP() << "conformance corpus not found at " << corpus << " (set LUMIGRAB_CONFORMANCE_DIR)";
    }
    conformance::scoreCorpus(corpus, LUMIGRAB_RENDER_OUT_DIR, [](const fs::path& movie, const Row& row) {
        return renderFrame(swf::readMovieFile(movie), row.ticks - 1, row.width, row.height, std::nullopt, Edges::Crisp);
    });
}

}  // namespace
}  // namespace lumigrab::render
