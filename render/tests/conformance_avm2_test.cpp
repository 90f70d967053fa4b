// Renders every row of the corpus of ActionScript 3 movies as a player plays them: the stage
// after `ticks` ticks, the document class and every script in charge. Scored with the
// corpus's own rule (conformance_scoring.h). The images known to fail are named below with
// their cause; any other image that fails fails the test, and a named one that passes is
// reported, to be taken off the list.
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
    // Text fields of ActionScript 3. Device text: players round a line's ascent and descent
    // to whole pixels and their faces differ from the system's, so lines and glyphs fall
    // elsewhere; getTextRuns is no method of players.
    "from_shumway.acid.acid-text-5/output.png",
    "from_shumway.acid.acid-textfield/output.png",
    "from_shumway.captions/output.png",
    "from_shumway.flash_text_TextField/output.png",
    "from_shumway.stylesheet/output.png",
    // Embedded glyphs in fields: these references were drawn without smoothing edges, so
    // the smoothed edges of every glyph differ from them.
    "text.auto_size.height/output.png",
    "text.auto_size.width/output.png",
    "visual.fonts.duplicate_font/output.png",
    "fonts.embed_matching.fallback_preferences/output.png",
    // getLineIndexAtPoint finds no line (or another one) at points the reference maps to a
    // line: the line heights of these fields differ from the reference's.
    "avm2.edittext_get_line_index_at_point/output.png",
    // Pixel Bender: ShaderFilter is not painted through the filter path yet; kernels read
    // from embedded byte arrays are refused ("no version") or arrive null.
    "avm2.pixelbender_dithering/output.png",
    "avm2.pixelbender_effect_glassDisplace/output.png",
    "avm2.pixelbender_effect_twirl/output.png",
    "avm2.pixelbender_malformed_data/output.png",
    // Stage3D: an ATF texture whose texels are JPEG XR coded (there is no decoder).
    "avm2.stage3d_texture_bytearray/output.png",
    // BitmapData: draw of an object whose alpha and erase blend modes should act within its
    // container only; draw of masked objects; blur sizes and passes of applyFilter and of
    // filters (an applied blur leaves a bright column at the bitmap's edge).
    "avm2.bitmapdata_applyfilter_blur/output.png",
    "avm2.bitmapdata_draw_alpha_erase/output.png",
    "avm2.bitmapdata_draw_masks/output.png",
    "visual.filters.blur_fractional/output.png",
    "visual.filters.blur_quality/output.png",
    // Display: 3D transforms (PerspectiveProjection, z and rotationX/Y/Z drawn projected);
    // drawTriangles' culling, fill rule and uvt bitmaps; the reference of simple_shapes was
    // drawn without anti-aliasing though nothing in the movie asks for it (no stage quality
    // set); curved fills that cross themselves differ from the reference in places; cached
    // masks' hairlines and edges.
    "avm2.geom_transform/output.png",
    "avm2.graphics_draw_triangles/output.png",
    "avm2.graphics_simple_shapes/output.png",
    "from_shumway.acid.acid-shapes-testing/output.png",
    "visual.cache_as_bitmap.cab_mask_filters/output.png",
    "visual.cache_as_bitmap.masks/output.06.png",
    "visual.cache_as_bitmap.masks/output.07.png",
    // The release movie's bytes equal the debug one's but for the compile date; its
    // reference comes from a player without a debugger, whose getStackTrace gives null.
    "avm2.error_stack_trace_release_swf17/output.png",
    // Loads JPEG XR pictures the folder does not hold (and there is no JPEG XR decoder).
    "avm2.loader_jpegxr_alpha/output.png",
    // The last pictures of the H.264 stream, after 3.5 s, differ from the reference.
    "visual.video.h264/frame8.png",
    "visual.video.h264/frame9.png",
    "visual.video.h264/frame10.png",
    "visual.video.h264/frame11.png",
};

TEST(ConformanceAvm2, CorpusRendersCloseToTheReferencesAsAPlayerPlaysIt) {
    const fs::path corpus = LUMIGRAB_CONFORMANCE_AVM2_DIR;
    if (!fs::exists(corpus / "cases.tsv")) {
        GTEST_SKIP() << "conformance corpus not found at " << corpus << " (set LUMIGRAB_CONFORMANCE_AVM2_DIR)";
    }
    conformance::scoreCorpus(
        corpus, LUMIGRAB_RENDER_OUT_DIR,
        [](const fs::path& movie, const Row& row) {
            return renderTicks(swf::readMovieFile(movie), row.ticks, row.width, row.height, std::nullopt, Edges::Smooth);
        },
        kKnownFailures);
}

}  // namespace
}  // namespace lumigrab::render
