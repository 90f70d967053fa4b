/*
 * Copies the original's placement onto the duplicate, keeping the duplicate's own name, along with
 * the script-moved flag.
 */
#include "copy_look.h"

namespace lumigrab::player::avm1 {

void copyLook(DisplayObject& to, const DisplayObject& from) {
    std::string name = std::move(to.name);
    to.placement() = from.placement();
    to.name = std::move(name);
    to.transformedByScript = from.transformedByScript;
}

}  // namespace lumigrab::player::avm1
