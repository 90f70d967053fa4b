// Owners of libavcodec's objects, for the video decoder and the sound decoders alike.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace lumigrab::codecs {

struct AvDestroy {
    void operator()(AVCodecContext* p) const { avcodec_free_context(&p); }
    void operator()(AVFrame* p) const { av_frame_free(&p); }
    void operator()(AVPacket* p) const { av_packet_free(&p); }
    void operator()(AVCodecParserContext* p) const { av_parser_close(p); }
};

}  // namespace lumigrab::codecs
