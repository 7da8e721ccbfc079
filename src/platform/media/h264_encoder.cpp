/*
 * Wraps libopenh264's encoder as a single-layer constrained-baseline H.264 stream. create checks
 * the size and clamps the bitrate, then rounds each side up to even and at least min_side. It sets
 * bitrate rate control with no periodic key frames and owns the encoder until destruction. encode
 * checks each frame against the configured size, copies it onto a black canvas when the coded size
 * differs, and joins the NAL units of every layer into one Annex-B buffer. set_bitrate and
 * force_key_frame change the running encoder between encode calls.
 */
#include "platform/media/h264_encoder.h"

#include <wels/codec_api.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace quorl::media {

namespace {

// I420 chroma planes have half the size, rounded up: side 15 gives 8, side 16 gives 8.
int chroma_side(int side) { return (side + 1) / 2; }

}  // namespace

// Clamped in 64 bits before narrowing: 20,000,000 becomes 16,800,000 and 500 becomes 1,000, so the
// later int casts stay positive.
std::uint32_t H264Encoder::bounded_bitrate(std::uint64_t bitrate) {
    return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(bitrate, min_bitrate, max_bitrate));
}

H264Encoder::H264Encoder(ISVCEncoder* encoder, const H264EncoderConfig& config, int coded_width, int coded_height)
    : encoder_(encoder), config_(config), coded_width_(coded_width), coded_height_(coded_height) {}

Result<std::unique_ptr<H264Encoder>> H264Encoder::create(const H264EncoderConfig& asked) {
    if (asked.width <= 0 || asked.height <= 0)
        return fail("OpenH264: no picture of " + std::to_string(asked.width) + "×" + std::to_string(asked.height));
    H264EncoderConfig config = asked;
    config.bitrate = bounded_bitrate(asked.bitrate);
    // libopenh264 drops the last row or column of an odd side: those frames go on the canvas too.
    const int coded_width = std::max(config.width + (config.width & 1), min_side);
    const int coded_height = std::max(config.height + (config.height & 1), min_side);

    ISVCEncoder* encoder = nullptr;
    if (WelsCreateSVCEncoder(&encoder) != 0 || !encoder) return fail("OpenH264: the encoder could not be made");
    int trace = WELS_LOG_QUIET;
    encoder->SetOption(ENCODER_OPTION_TRACE_LEVEL, &trace);

    SEncParamExt p;
    // The encoder's defaults are the base; only the fields below are overridden.
    encoder->GetDefaultParams(&p);
    p.iUsageType = config.screen_content ? SCREEN_CONTENT_REAL_TIME : CAMERA_VIDEO_REAL_TIME;
    p.iPicWidth = coded_width;
    p.iPicHeight = coded_height;
    p.iTargetBitrate = static_cast<int>(config.bitrate);  // within the level's maximum, far below 2^31
    // With no maximum given, only the target bitrate drives rate control.
    p.iMaxBitrate = UNSPECIFIED_BIT_RATE;
    p.iRCMode = RC_BITRATE_MODE;
    p.fMaxFrameRate = static_cast<float>(config.fps);
    p.bEnableFrameSkip = config.allow_frame_skip;
    p.uiIntraPeriod = 0;  // key frames when asked (receivers' requests), not on a timer
    p.eSpsPpsIdStrategy = CONSTANT_ID;
    p.iMultipleThreadIdc = 1;
    p.iEntropyCodingModeFlag = 0;  // CAVLC: constrained baseline
    p.iSpatialLayerNum = 1;
    p.iTemporalLayerNum = 1;
    SSpatialLayerConfig& layer = p.sSpatialLayers[0];
    layer.iVideoWidth = coded_width;
    layer.iVideoHeight = coded_height;
    layer.fFrameRate = static_cast<float>(config.fps);
    layer.iSpatialBitrate = static_cast<int>(config.bitrate);
    layer.iMaxSpatialBitrate = UNSPECIFIED_BIT_RATE;
    layer.uiProfileIdc = PRO_BASELINE;
    layer.uiLevelIdc = LEVEL_3_1;
    layer.sSliceArgument.uiSliceMode = SM_SINGLE_SLICE;
    // No H264Encoder will own a refused encoder, so it is destroyed here.
    if (encoder->InitializeExt(&p) != 0) {
        WelsDestroySVCEncoder(encoder);
        return fail("OpenH264: the encoder refused its settings (" + std::to_string(coded_width) + "×" +
                    std::to_string(coded_height) + ", " + std::to_string(config.bitrate) + " bit/s)");
    }
    int format = videoFormatI420;
    encoder->SetOption(ENCODER_OPTION_DATAFORMAT, &format);
    return std::unique_ptr<H264Encoder>(new H264Encoder(encoder, config, coded_width, coded_height));
}

H264Encoder::~H264Encoder() {
    // Uninitialize comes before destroy; every encoder held here came through a successful
    // InitializeExt.
    encoder_->Uninitialize();
    WelsDestroySVCEncoder(encoder_);
}

// The canvas holds the Y plane (coded width × coded height), then U and V, each chroma_side(w) ×
// chroma_side(h). For a 7×5 frame the coded size is 16×16: luma 256 bytes, chroma 64 each, 384 in
// all. Luma copies 7 bytes in 5 rows; U and V copy 4 bytes in 3 rows.
I420Frame H264Encoder::on_canvas(const I420Frame& frame) {
    const std::size_t luma = static_cast<std::size_t>(coded_width_) * coded_height_;
    const std::size_t chroma = static_cast<std::size_t>(chroma_side(coded_width_)) * chroma_side(coded_height_);
    // Black (Y 16, U and V 128), once: each frame covers the same area, so the rest stays black.
    if (canvas_.empty()) {
        // Everything is first filled with 128, then the luma part is overwritten with 16.
        canvas_.assign(luma + 2 * chroma, 128);
        std::fill_n(canvas_.begin(), luma, std::uint8_t{16});
    }
    // The returned frame points into canvas_, so it is valid only until the next on_canvas call or
    // the encoder's destruction.
    I420Frame out{coded_width_, coded_height_, canvas_.data(), canvas_.data() + luma, canvas_.data() + luma + chroma,
                  coded_width_, chroma_side(coded_width_), chroma_side(coded_width_)};
    auto copy = [](std::uint8_t* to, int to_stride, const std::uint8_t* from, int from_stride, int width, int rows) {
        for (int r = 0; r < rows; ++r)
            std::memcpy(to + static_cast<std::size_t>(r) * to_stride, from + static_cast<std::ptrdiff_t>(r) * from_stride,
                        static_cast<std::size_t>(width));
    };
    // Only the frame's own area is rewritten each time; the rest keeps the black set once, since
    // encode admits only frames of the configured size.
    copy(canvas_.data(), out.stride_y, frame.y, frame.stride_y, frame.width, frame.height);
    const int cw = chroma_side(frame.width), ch = chroma_side(frame.height);
    copy(canvas_.data() + luma, out.stride_u, frame.u, frame.stride_u, cw, ch);
    copy(canvas_.data() + luma + chroma, out.stride_v, frame.v, frame.stride_v, cw, ch);
    return out;
}

Result<EncodedFrame> H264Encoder::encode(const I420Frame& given, std::int64_t timestamp_us) {
    if (given.width != config_.width || given.height != config_.height)
        return fail("OpenH264: a frame of " + std::to_string(given.width) + "×" + std::to_string(given.height) +
                    " for an encoder of " + std::to_string(config_.width) + "×" + std::to_string(config_.height));
    // Frames whose sides are already even and at least min_side are encoded in place, without a
    // copy.
    const I420Frame frame =
        given.width == coded_width_ && given.height == coded_height_ ? given : on_canvas(given);
    SSourcePicture pic{};
    pic.iColorFormat = videoFormatI420;
    pic.iPicWidth = frame.width;
    pic.iPicHeight = frame.height;
    pic.iStride[0] = frame.stride_y;
    pic.iStride[1] = frame.stride_u;
    pic.iStride[2] = frame.stride_v;
    pic.pData[0] = const_cast<unsigned char*>(frame.y);
    pic.pData[1] = const_cast<unsigned char*>(frame.u);
    pic.pData[2] = const_cast<unsigned char*>(frame.v);
    // libopenh264's timestamp is in milliseconds.
    pic.uiTimeStamp = timestamp_us / 1000;
    SFrameBSInfo info{};
    if (encoder_->EncodeFrame(&pic, &info) != cmResultSuccess) return fail("OpenH264: the frame could not be encoded");
    EncodedFrame out;
    // A skipped frame comes back as success with an empty annexb, so callers must check for
    // emptiness rather than an error.
    if (info.eFrameType == videoFrameTypeSkip || info.eFrameType == videoFrameTypeInvalid) return out;
    out.key_frame = info.eFrameType == videoFrameTypeIDR;
    for (int l = 0; l < info.iLayerNum; ++l) {
        const SLayerBSInfo& layer = info.sLayerInfo[l];
        std::size_t size = 0;
        // A layer's NAL units lie back to back in pBsBuf, so the sum of their lengths is the
        // layer's whole span.
        for (int n = 0; n < layer.iNalCount; ++n) size += static_cast<std::size_t>(layer.pNalLengthInByte[n]);
        out.annexb.insert(out.annexb.end(), layer.pBsBuf, layer.pBsBuf + size);
    }
    return out;
}

// The next frame encoded comes out as an IDR.
void H264Encoder::force_key_frame() { encoder_->ForceIntraFrame(true); }

void H264Encoder::set_bitrate(std::uint64_t asked) {
    const std::uint32_t bitrate = bounded_bitrate(asked);
    SBitrateInfo info{};
    info.iLayer = SPATIAL_LAYER_ALL;
    info.iBitrate = static_cast<int>(bitrate);
    // config_ changes only when the encoder accepts the rate, so config() always reports the
    // bitrate in use.
    if (encoder_->SetOption(ENCODER_OPTION_BITRATE, &info) == cmResultSuccess) config_.bitrate = bitrate;
}

}  // namespace quorl::media
