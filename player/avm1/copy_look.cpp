#include "copy_look.h"

namespace lumigrab::player::avm1 {

void copyLook(DisplayObject& to, const DisplayObject& from) {
    to.matrix = from.matrix;
    to.colorTransform = from.colorTransform;
    to.transformedByScript = from.transformedByScript;
    to.visible = from.visible;
    to.blendMode = from.blendMode;
    to.filters = from.filters;
}

}  // namespace lumigrab::player::avm1
