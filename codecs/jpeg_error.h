// libjpeg's error handling, shared by the JPEG decoder and the JPEG image file encoder.
//
// libjpeg reports errors by calling error_exit, which must not return. It jumps back to the
// setjmp of the phase that called libjpeg; those phases hold only plain values, so no C++
// destructor is skipped, and the codec's owner destroys it afterwards.
#pragma once

#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE

#include <jpeglib.h>

namespace lumigrab::codecs::detail {

struct JpegErrorManager {
    jpeg_error_mgr pub{};
    std::jmp_buf jump{};
    char message[JMSG_LENGTH_MAX] = {};
};

inline void jpegErrorExit(j_common_ptr cinfo)
{
    auto* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

}  // namespace lumigrab::codecs::detail
