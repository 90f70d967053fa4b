#include "display_tags.h"

namespace lumigrab::swf {
namespace {

template <typename T>
void setIfGiven(T& to, const std::optional<T>& given) {
    if (given) {
        to = *given;
    }
}

}  // namespace

void apply(const PlaceObject& tag, Placement& to) {
    // Bound by name so that a field added to either type stops this from compiling until it
    // is handled here.
    [[maybe_unused]] const auto& [depth, move, characterId, matrix, colorTransform, ratio, name, clipDepth, blendMode,
                                  filters, cacheAsBitmap, visible, backgroundColor, clipActions] = tag;
    auto& [toMatrix, toColorTransform, toRatio, toClipDepth, toName, toBlendMode, toFilters, toCacheAsBitmap,
           toOpaqueBackground, toVisible, toClipActions] = to;
    setIfGiven(toMatrix, matrix);
    setIfGiven(toColorTransform, colorTransform);
    setIfGiven(toRatio, ratio);
    setIfGiven(toClipDepth, clipDepth);
    setIfGiven(toName, name);
    setIfGiven(toBlendMode, blendMode);
    setIfGiven(toFilters, filters);
    setIfGiven(toCacheAsBitmap, cacheAsBitmap);
    if (backgroundColor) {
        toOpaqueBackground = *backgroundColor;
    }
    setIfGiven(toVisible, visible);
    static_cast<void>(toClipActions);  // set by placementOf alone
}

Placement placementOf(const PlaceObject& tag) {
    Placement placement;
    apply(tag, placement);
    placement.clipActions = tag.clipActions;
    return placement;
}

}  // namespace lumigrab::swf
