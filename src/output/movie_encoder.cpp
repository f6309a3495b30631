#include "output/movie_encoder.h"

#include "output/ffmpeg_library.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/replace_file.h"

namespace kelvor {

namespace {

// FFmpeg's functions; only called once ffmpegLibrary() has loaded them (open() and
// workingMovieEncoders() make sure).
const FfmpegLibrary& ff() { return *ffmpegLibrary(); }

std::string ffmpegError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    ff().av_strerror(code, text, sizeof text);
    return text;
}

const char* containerFormat(MovieContainer c) {
    switch (c) {
        case MovieContainer::Mp4: return "mp4";
        case MovieContainer::Matroska: return "matroska";
        case MovieContainer::WebM: return "webm";
        case MovieContainer::Avi: break;
    }
    return "avi";
}

// Encoders tried, in this order, when the chosen one cannot go into the container.
std::vector<const char*> fittingEncoders(MovieContainer c) {
    switch (c) {
        case MovieContainer::Mp4: return {"libx264", "mpeg4"};
        case MovieContainer::Matroska: return {"libx264", "mpeg4", "mjpeg"};
        case MovieContainer::WebM: return {"libvpx-vp9", "libvpx", "libaom-av1"};
        case MovieContainer::Avi: break;
    }
    return {};
}

bool fitsContainer(const AVOutputFormat* format, const AVCodec* codec) {
    return ff().avformat_query_codec(format, codec->id, FF_COMPLIANCE_NORMAL) == 1;
}

AVPixelFormat framePixelFormat(const AVCodec* codec) {
    // The JPEG encoder takes full-range YUV only under this name.
    if (codec->id == AV_CODEC_ID_MJPEG) return AV_PIX_FMT_YUVJ420P;
    if (!codec->pix_fmts) return AV_PIX_FMT_YUV420P;
    for (const AVPixelFormat* f = codec->pix_fmts; *f != AV_PIX_FMT_NONE; ++f)
        if (*f == AV_PIX_FMT_YUV420P) return *f;
    return codec->pix_fmts[0];
}

}  // namespace

std::string workingMovieEncoders() {
    std::string list;
    if (!ffmpegLibrary()) return list;
    for (const char* name : {"flv", "mpeg4", "mjpeg", "libx264", "libvpx-vp9"}) {
        if (!ff().avcodec_find_encoder_by_name(name)) continue;
        if (!list.empty()) list += ", ";
        list += name;
    }
    return list;
}

struct MovieEncoder::Impl {
    const AVOutputFormat* format = nullptr;
    AVFormatContext* container = nullptr;
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    SwsContext* scaler = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    bool headerWritten = false;

    ~Impl() {
        ff().sws_freeContext(scaler);
        ff().av_frame_free(&frame);
        ff().av_packet_free(&packet);
        ff().avcodec_free_context(&codec);
        if (container) {
            if (container->pb) ff().avio_closep(&container->pb);
            ff().avformat_free_context(container);
        }
    }
};

MovieEncoder::MovieEncoder() = default;

MovieEncoder::~MovieEncoder() { finish(); }


bool MovieEncoder::fail(std::string message) {
    discard();
    failed_ = true;
    error_ = std::move(message);
    return false;
}

void MovieEncoder::discard() {
    impl_.reset();
    if (!tempName_.empty()) std::remove(tempName_.c_str());
    tempName_.clear();
}

// Opening runs in the order that leaves nothing behind when a step fails: the library
// and the frame size, the container format and an encoder that fits it, the encoder
// set up (it may refuse the frame size), the frame and its RGB converter, and only then
// the temporary file with the container's header.
bool MovieEncoder::open(const MovieOptions& options) {
    if (impl_ || failed_) {
        error_ = "A movie encoder is used for one movie only.";
        failed_ = true;
        return false;
    }
    if (std::string why; !ffmpegLibrary(&why)) return fail(why + "; no movie can be made.");
    // FFmpeg's encoders report their settings at the information level; only errors
    // belong on the console of this program.
    if (ff().av_log_get_level() > AV_LOG_ERROR) ff().av_log_set_level(AV_LOG_ERROR);
    const MovieTarget target = movieTarget(options.chosenName);
    fileName_ = target.fileName;
    width_ = movieFrameDimension(options.windowWidth);
    height_ = movieFrameDimension(options.windowHeight);
    frames_ = 0;
    auto impl = std::make_unique<Impl>();

    if (width_ == 0 || height_ == 0)
        return fail("The window (" + std::to_string(options.windowWidth) + " x " +
                    std::to_string(options.windowHeight) + ") is too small for a movie of " + fileName_ + ".");
    if (options.framesPerSecond <= 0) return fail("A movie needs a positive frame rate.");

    impl->format = ff().av_guess_format(containerFormat(target.container), nullptr, nullptr);
    if (!impl->format) return fail(std::string("This FFmpeg build cannot write ") + containerFormat(target.container) + " files.");
    const AVCodec* codec = chooseEncoder(*impl, target.container, options.codec);
    if (!codec) return false;
    codecName_ = codec->name;
    if (!openEncoder(*impl, codec, options.framesPerSecond) || !prepareFrames(*impl) || !openFile(*impl)) return false;
    impl_ = std::move(impl);
    return true;
}

// The encoder named in the settings, or one that fits the container when it does not
// (said in note()); nullptr after fail when there is none.
const AVCodec* MovieEncoder::chooseEncoder(const Impl& impl, MovieContainer container, const std::string& name) {
    const AVCodec* codec = ff().avcodec_find_encoder_by_name(name.c_str());
    // Only video encoders are of use; everything else is reported like an unknown name.
    if (!codec || codec->type != AVMEDIA_TYPE_VIDEO) {
        fail("The video encoder \"" + name +
             "\" (Movi_ffmpeg_Codec) is not known to FFmpeg here. Encoders that work: " + workingMovieEncoders() + ".");
        return nullptr;
    }
    if (fitsContainer(impl.format, codec)) return codec;
    for (const char* other : fittingEncoders(container)) {
        const AVCodec* c = ff().avcodec_find_encoder_by_name(other);
        if (c && fitsContainer(impl.format, c)) {
            note_ = "The video encoder \"" + name + "\" (Movi_ffmpeg_Codec) cannot be stored in " + fileName_ + "; " +
                    c->name + " is used instead.";
            return c;
        }
    }
    fail("The video encoder \"" + name + "\" cannot be stored in " + fileName_ +
         ". Encoders that work: " + workingMovieEncoders() + ".");
    return nullptr;
}

// The encoder set up for the frame size, every frame a key frame at a fixed quality.
bool MovieEncoder::openEncoder(Impl& impl, const AVCodec* codec, int framesPerSecond) {
    impl.codec = ff().avcodec_alloc_context3(codec);
    impl.frame = ff().av_frame_alloc();
    impl.packet = ff().av_packet_alloc();
    if (!impl.codec || !impl.frame || !impl.packet) return fail("Not enough memory for the movie encoder.");
    AVCodecContext* ctx = impl.codec;
    ctx->width = width_;
    ctx->height = height_;
    ctx->time_base = AVRational{1, framesPerSecond};
    ctx->framerate = AVRational{framesPerSecond, 1};
    ctx->pix_fmt = framePixelFormat(codec);
    ctx->color_range = ctx->pix_fmt == AV_PIX_FMT_YUVJ420P ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    // Every frame a key frame: a gop of one makes the MPEG-family encoders intra-only;
    // the others are asked per frame (pict_type below).
    ctx->gop_size = 1;
    ctx->max_b_frames = 0;
    // Fixed quality: a constant rate factor where the encoder has one (x264, VPx), a
    // fixed quantiser for the MPEG family, and a generous bit rate for the rest.
    if (ctx->priv_data && ff().av_opt_find(ctx->priv_data, "crf", nullptr, 0, 0)) {
        ff().av_opt_set(ctx->priv_data, "crf", "20", 0);
        ctx->bit_rate = 0;
    } else {
        ctx->flags |= AV_CODEC_FLAG_QSCALE;
        ctx->global_quality = FF_QP2LAMBDA * 3;
        ctx->bit_rate = static_cast<std::int64_t>(width_) * height_ * framesPerSecond / 4;
    }
    ctx->thread_count = 0;
    if (impl.format->flags & AVFMT_GLOBALHEADER) ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (int r = ff().avcodec_open2(ctx, codec, nullptr); r < 0)
        return fail("The video encoder \"" + codecName_ + "\" cannot write frames of " + std::to_string(width_) + " x " +
                    std::to_string(height_) + " pixels (" + ffmpegError(r) + "). Encoders that work: " +
                    workingMovieEncoders() + ".");
    return true;
}

// The frame the pictures are converted into, and the converter from RGB.
bool MovieEncoder::prepareFrames(Impl& impl) {
    const AVCodecContext* ctx = impl.codec;
    impl.frame->format = ctx->pix_fmt;
    impl.frame->width = width_;
    impl.frame->height = height_;
    impl.frame->color_range = ctx->color_range;
    if (ff().av_frame_get_buffer(impl.frame, 0) < 0) return fail("Not enough memory for a movie frame.");
    // The scaler is given the plain planar format with the range set explicitly; the
    // full-range variant name is only for the encoder.
    const AVPixelFormat scaleTo = ctx->pix_fmt == AV_PIX_FMT_YUVJ420P ? AV_PIX_FMT_YUV420P : ctx->pix_fmt;
    impl.scaler = ff().sws_getContext(width_, height_, AV_PIX_FMT_RGB24, width_, height_, scaleTo, SWS_POINT, nullptr,
                                      nullptr, nullptr);
    if (!impl.scaler) return fail("FFmpeg cannot convert RGB frames for the encoder \"" + codecName_ + "\".");
    if (ctx->pix_fmt == AV_PIX_FMT_YUVJ420P || scaleTo == AV_PIX_FMT_YUV420P) {
        const int* coefficients = ff().sws_getCoefficients(SWS_CS_ITU601);
        ff().sws_setColorspaceDetails(impl.scaler, coefficients, 1, coefficients,
                                      ctx->color_range == AVCOL_RANGE_JPEG ? 1 : 0, 0, 1 << 16, 1 << 16);
    }
    return true;
}

// The file: a folder is refused, then the movie goes into a temporary file beside the
// target, with the container's stream and header.
bool MovieEncoder::openFile(Impl& impl) {
    std::error_code ec;
    if (std::filesystem::is_directory(fileName_, ec))
        return fail("Can not write the movie " + fileName_ + ": it is a folder.");
    if (std::optional<std::string> failure = makeFileBeside(fileName_, tempName_))
        return fail("Can not write the movie " + fileName_ + ": " + *failure + ".");

    if (int r = ff().avformat_alloc_output_context2(&impl.container, impl.format, nullptr, tempName_.c_str()); r < 0)
        return fail("Can not start the movie " + fileName_ + ": " + ffmpegError(r) + ".");
    impl.stream = ff().avformat_new_stream(impl.container, nullptr);
    if (!impl.stream) return fail("Not enough memory for the movie stream.");
    impl.stream->time_base = impl.codec->time_base;
    impl.stream->avg_frame_rate = impl.codec->framerate;
    if (int r = ff().avcodec_parameters_from_context(impl.stream->codecpar, impl.codec); r < 0)
        return fail("Can not start the movie " + fileName_ + ": " + ffmpegError(r) + ".");
    if (int r = ff().avio_open(&impl.container->pb, tempName_.c_str(), AVIO_FLAG_WRITE); r < 0)
        return fail("Can not write the movie " + fileName_ + ": " + ffmpegError(r) + ".");
    if (int r = ff().avformat_write_header(impl.container, nullptr); r < 0)
        return fail("Can not write the movie " + fileName_ + " with the encoder \"" + codecName_ + "\": " + ffmpegError(r) +
                    ".");
    impl.headerWritten = true;
    return true;
}

bool MovieEncoder::encode(bool flush) {
    Impl& m = *impl_;
    if (int r = ff().avcodec_send_frame(m.codec, flush ? nullptr : m.frame); r < 0)
        return fail("The encoder \"" + codecName_ + "\" failed on frame " + std::to_string(frames_) + " of " + fileName_ +
                    ": " + ffmpegError(r) + ".");
    for (;;) {
        int r = ff().avcodec_receive_packet(m.codec, m.packet);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
        if (r < 0)
            return fail("The encoder \"" + codecName_ + "\" failed on " + fileName_ + ": " + ffmpegError(r) + ".");
        ff().av_packet_rescale_ts(m.packet, m.codec->time_base, m.stream->time_base);
        m.packet->stream_index = m.stream->index;
        r = ff().av_interleaved_write_frame(m.container, m.packet);
        if (r < 0) return fail("Can not write to the movie " + fileName_ + ": " + ffmpegError(r) + ".");
    }
}

bool MovieEncoder::writeFrame(std::span<const std::uint8_t> rgbBottomUp) {
    if (failed_) return false;  // error_ keeps the first fault
    if (!impl_) {
        error_ = "No movie is open.";
        return false;
    }
    const std::size_t rowBytes = static_cast<std::size_t>(width_) * 3;
    if (rgbBottomUp.size() != rowBytes * static_cast<std::size_t>(height_))
        return fail("A movie frame of " + std::to_string(rgbBottomUp.size()) + " bytes does not match " +
                    std::to_string(width_) + " x " + std::to_string(height_) + " RGB pixels.");
    Impl& m = *impl_;
    if (int r = ff().av_frame_make_writable(m.frame); r < 0) return fail("Not enough memory for a movie frame.");
    // Starting at the last row with a negative stride turns the picture upright.
    const std::uint8_t* source[1] = {rgbBottomUp.data() + rowBytes * static_cast<std::size_t>(height_ - 1)};
    const int sourceStride[1] = {-static_cast<int>(rowBytes)};
    ff().sws_scale(m.scaler, source, sourceStride, 0, height_, m.frame->data, m.frame->linesize);
    m.frame->pts = frames_;
    m.frame->pict_type = AV_PICTURE_TYPE_I;
    m.frame->key_frame = 1;
    m.frame->quality = m.codec->global_quality;
    if (!encode(false)) return false;
    ++frames_;
    return true;
}

bool MovieEncoder::finish() {
    if (!impl_ || failed_) return false;
    if (!encode(true)) return false;
    if (int r = ff().av_write_trailer(impl_->container); r < 0)
        return fail("Can not complete the movie " + fileName_ + ": " + ffmpegError(r) + ".");
    const int closed = ff().avio_closep(&impl_->container->pb);
    impl_.reset();
    if (closed < 0) return fail("Can not complete the movie " + fileName_ + ": " + ffmpegError(closed) + ".");
    if (std::rename(tempName_.c_str(), fileName_.c_str()) != 0)
        return fail("Can not move the finished movie into " + fileName_ + ": " + std::strerror(errno) + ".");
    tempName_.clear();
    return true;
}

}  // namespace kelvor
