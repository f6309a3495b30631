// FFmpeg's libraries, loaded when a movie is first made instead of at every start:
// with their codecs they are over a hundred shared objects, which a run that never
// writes a movie would otherwise load (and relocate) before main.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <string>

namespace kelvor {

// Every FFmpeg function the movie encoder calls.
#define KELVOR_FFMPEG_FUNCTIONS(X)                                                                        \
    X(av_frame_alloc) X(av_frame_free) X(av_frame_get_buffer) X(av_frame_make_writable) X(av_guess_format) \
    X(av_interleaved_write_frame) X(av_log_get_level) X(av_log_set_level) X(av_opt_find) X(av_opt_set)     \
    X(av_packet_alloc) X(av_packet_free) X(av_packet_rescale_ts) X(av_strerror) X(av_write_trailer)         \
    X(avcodec_alloc_context3) X(avcodec_find_encoder_by_name) X(avcodec_free_context) X(avcodec_open2)      \
    X(avcodec_parameters_from_context) X(avcodec_receive_packet) X(avcodec_send_frame)                      \
    X(avformat_alloc_output_context2) X(avformat_free_context) X(avformat_new_stream)                       \
    X(avformat_query_codec) X(avformat_write_header) X(avio_closep) X(avio_open) X(sws_freeContext)          \
    X(sws_getCoefficients) X(sws_getContext) X(sws_scale) X(sws_setColorspaceDetails)

struct FfmpegLibrary {
#define KELVOR_FFMPEG_POINTER(name) decltype(&::name) name = nullptr;
    KELVOR_FFMPEG_FUNCTIONS(KELVOR_FFMPEG_POINTER)
#undef KELVOR_FFMPEG_POINTER
};

// The libraries of the major versions the program was built against, loaded on the
// first call (from any thread; later calls return the same). Nothing when they or one
// of the functions cannot be found; `error`, when given, then says why.
const FfmpegLibrary* ffmpegLibrary(std::string* error = nullptr);

}  // namespace kelvor
