/*
 * Splits JPEG-style and lossless bitmap tag bodies into plain fields and leaves the picture bytes
 * as spans into the body for the codecs. Both readers expect the reader to be placed just after
 * the character id.
 */
#include "bitmap_fields.h"

#include "tag_codes.h"

namespace lumigrab::swf {

JpegBitmapFields readJpegBitmap(BitReader& in, int tagCode) {
    JpegBitmapFields f;
    if (tagCode == code::DefineBitsJPEG3 || tagCode == code::DefineBitsJPEG4) {
        const std::uint32_t imageSize = in.u32();
        if (tagCode == code::DefineBitsJPEG4) {
            f.deblocking = in.u16() / 256.0;
        }
        // The picture takes imageSize bytes after JPEG4's deblocking value. Everything after it is
        // the alpha plane, which may be empty.
        f.image = in.bytes(imageSize);
        f.alpha = in.rest();
        return f;
    }
    f.usesJpegTables = tagCode == code::DefineBits;
    f.image = in.rest();
    return f;
}

codecs::LosslessPicture readLosslessBitmap(BitReader& in, int tagCode) {
    // Worded as the lossless decoder has always worded them: movies' repair notes name them.
    if (in.remaining() < 5) {
        throw ParseError("lossless bitmap: tag body is shorter than its header");
    }
    codecs::LosslessPicture p;
    p.withAlpha = tagCode == code::DefineBitsLossless2;
    p.format = in.u8();
    p.width = in.u16();
    p.height = in.u16();
    if (p.format == 3) {
        if (in.atEnd()) {
            throw ParseError("lossless bitmap: tag body ends before its colour count");
        }
        // The colour count is stored one less, so 255 means 256 colours.
        p.colours = in.u8() + 1;
    }
    p.zlib = in.rest();
    return p;
}

}  // namespace lumigrab::swf
