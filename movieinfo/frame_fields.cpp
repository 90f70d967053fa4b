/*
 * Reads the frame rectangle, then the frame rate's fraction byte before its integer byte, then the
 * frame count, straight into FrameFields.
 */
#include "frame_fields.h"

namespace lumigrab::movieinfo {

FrameFields readFrameFields(swf::BitReader& in)
{
    const swf::Rect rect = in.rect();
    FrameFields f;
    f.xMin = rect.xMin;
    f.xMax = rect.xMax;
    f.yMin = rect.yMin;
    f.yMax = rect.yMax;
    f.rateFraction = in.u8();
    f.rateInteger = in.u8();
    f.frameCount = in.u16();
    return f;
}

}  // namespace lumigrab::movieinfo
