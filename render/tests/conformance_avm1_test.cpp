// Renders every row of the corpus of movies with scripts as a player plays them: the stage
// after `ticks` ticks, scripts in charge of every timeline, the main one included. Scored
// with the corpus's own rule (conformance_scoring.h). The images known to fail are named
// below with their cause; any other image that fails fails the test, and a named one that
// passes is reported, to be taken off the list.
#include "conformance_scoring.h"
#include "render/frame_renderer.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace lumigrab::render {
namespace {

namespace fs = std::filesystem;
using conformance::Row;

const std::set<std::string> kKnownFailures = {
    // Style sheets: the HTML tests match; the fields of the first tests (getters and setters,
    // the html flag, styles changed after the HTML) are not all shown as the reference shows
    // them (98.4% close, 67.9% of ink).
    "avm1.edittext_stylesheet/output.png",
    // The reference draws these fields' embedded glyphs anti-aliased while every other part of
    // the corpus is drawn crisp; glyphs drawn smooth would pass negative_bounds but fail the
    // crisp fields of ../conformance (acid-text).
    "text.br_at_start/output.png",
    "visual.edittext.edittext_negative_bounds/output.png",
    // The fields' border and background change as keys 1 to 6 are pressed: no key is ever
    // pressed here.
    "visual.edittext.edittext_border_transform/output.01.png",
    "visual.edittext.edittext_border_transform/output.02.png",
    "visual.edittext.edittext_border_transform/output.03.png",
    "visual.edittext.edittext_border_transform/output.04.png",
    "visual.edittext.edittext_border_transform/output.05.png",
    "visual.edittext.edittext_border_transform/output.06.png",
    // The reference draws the masked edges' partly covered rows half inked; we ink whole rows.
    "avm1.mask_reapply/output.png",
    // The field after an Escape key press scrolls it: no key is ever pressed here.
    "visual.cache_as_bitmap.edittext_hscroll/output.02.png",
    // One radial gradient of fourteen, with alphas outside 0-100, draws lighter (97.7% close).
    "avm1.movieclip_begin_gradient_fill/output.png",
    // Lines of the drawing methods on whole pixels ink the pixel one to the right and below.
    "visual.drawing_api.cursor/output.png",
    // Its scripts pass; the shapes whose edges give a fill to both sides draw less of it.
    "from_gnash.misc-ming.all.shape_test/output.png",
};

TEST(ConformanceAvm1, CorpusRendersCloseToTheReferencesAsAPlayerPlaysIt) {
    const fs::path corpus = LUMIGRAB_CONFORMANCE_AVM1_DIR;
    if (!fs::exists(corpus / "cases.tsv")) {
        GTEST_SKIP() << "conformance corpus not found at " << corpus << " (set LUMIGRAB_CONFORMANCE_AVM1_DIR)";
    }
    conformance::scoreCorpus(
        corpus, LUMIGRAB_RENDER_OUT_DIR,
        [](const fs::path& movie, const Row& row) {
            return renderTicks(swf::readMovieFile(movie), row.ticks, row.width, row.height, std::nullopt, Edges::Crisp);
        },
        kKnownFailures);
}

}  // namespace
}  // namespace lumigrab::render
