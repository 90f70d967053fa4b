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
    // BitmapData is not made by scripts.
    "avm1.bitmap_data_colortransform/output.png",
    "avm1.bitmap_data_fillrect/output.png",
    "avm1.bitmap_data_pixeldissolve_image/output.png",
    // Text fields scripts make and style: style sheets, createTextField, borders, scrolling.
    "avm1.edittext_stylesheet/output.png",
    "text.br_at_start/output.png",
    "visual.edittext.edittext_border_transform/output.01.png",
    "visual.edittext.edittext_border_transform/output.02.png",
    "visual.edittext.edittext_border_transform/output.03.png",
    "visual.edittext.edittext_border_transform/output.04.png",
    "visual.edittext.edittext_border_transform/output.05.png",
    "visual.edittext.edittext_border_transform/output.06.png",
    "visual.edittext.edittext_device_transform_small_rotation/output.png",
    "visual.edittext.edittext_negative_bounds/output.png",
    "visual.fonts.leading_define_font/output.png",
    "visual.simple_shapes.text_field_mask/output.png",
    // Text fields made by createTextField, with borders and backgrounds.
    "avm1.frame_size_translated_negative/output.png",
    // The reference draws the masked edges' partly covered rows half inked; we ink whole rows.
    "avm1.mask_reapply/output.png",
    // The field after an Escape key press scrolls it: no key is ever pressed here.
    "visual.cache_as_bitmap.edittext_hscroll/output.02.png",
    // One radial gradient of fourteen, with alphas outside 0-100, draws lighter (97.7% close).
    "avm1.movieclip_begin_gradient_fill/output.png",
    // BitmapData and beginBitmapFill.
    "from_gnash.misc-ming.all.BeginBitmapFill/output.png",
    // Lines of the drawing methods on whole pixels ink the pixel one to the right and below.
    "visual.drawing_api.cursor/output.png",
    // Scripts set _root._x: the main timeline's own placement.
    "from_gnash.misc-ming.all.shape_test/output.png",
    // Its loaded picture draws; the green square beside it is a BitmapData given by attachBitmap.
    "visual.scale_rotation_cache/output.5.png",
    "visual.scale_rotation_cache/output.15.png",
    "visual.scale_rotation_cache/output.25.png",
    "visual.scale_rotation_cache/output.35.png",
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
