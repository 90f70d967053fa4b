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
    // These references were made with anti-aliasing, the rest of the corpus without: rendered
    // smooth, negative_bounds passes (94.8% of ink) and br_at_start comes to 76.5% (its glyph
    // edges). Nothing in the movies asks for it: no _quality, no CSMTextSettings (nor have the
    // crisp fields of edittext_hscroll), nothing in the header; they are the corpus's only
    // DefineEditText fields with a border. Glyphs drawn smooth everywhere would fail the crisp
    // fields of ../conformance (acid-text).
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
    // The shapes' edges fall exactly on pixel centres; the reference inks those rows and columns
    // exactly half: it was made with anti-aliasing (rendered smooth, it matches 100%), which
    // nothing in the movie asks for.
    "avm1.mask_reapply/output.png",
    // The field after an Escape key press scrolls it: no key is ever pressed here.
    "visual.cache_as_bitmap.edittext_hscroll/output.02.png",
    // One gradient of fourteen (linear, "linearRGB", ratios NaN and 200, alphas 77 and 55) mixes
    // its colours lighter than the reference, whose middle colours lie between a mix in sRGB and
    // one in linear light; the other linearRGB gradients match (97.7% close).
    "avm1.movieclip_begin_gradient_fill/output.png",
    // Lines of the drawing methods on whole pixels ink the pixel one to the right and below; the
    // reference inks the one to the left and above. Snapping that way breaks the 1-pixel lines on
    // whole pixels of ../conformance's drop_shadow and scroll_rect, whose references ink right
    // and below.
    "visual.drawing_api.cursor/output.png",
    // Its scripts pass. The last frame places sprite 7 at depth 4 without the move flag while
    // the shape sh2 is there: the reference shows both, we replace sh2. Its outlines on whole
    // pixels are a pixel off as in visual.drawing_api.cursor.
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
