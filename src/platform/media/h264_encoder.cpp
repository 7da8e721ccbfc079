#include "platform/media/h264_encoder.h"

#include <wels/codec_api.h>

namespace quorl::media {

Result<std::unique_ptr<H264Encoder>> H264Encoder::create(const H264EncoderConfig& config) {
    ISVCEncoder* encoder = nullptr;
    if (WelsCreateSVCEncoder(&encoder) != 0 || !encoder) return fail("OpenH264: the encoder could not be made");
    int trace = WELS_LOG_QUIET;
    encoder->SetOption(ENCODER_OPTION_TRACE_LEVEL, &trace);

    SEncParamExt p;
    encoder->GetDefaultParams(&p);
    p.iUsageType = config.screen_content ? SCREEN_CONTENT_REAL_TIME : CAMERA_VIDEO_REAL_TIME;
    p.iPicWidth = config.width;
    p.iPicHeight = config.height;
    p.iTargetBitrate = static_cast<int>(config.bitrate);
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
    layer.iVideoWidth = config.width;
    layer.iVideoHeight = config.height;
    layer.fFrameRate = static_cast<float>(config.fps);
    layer.iSpatialBitrate = static_cast<int>(config.bitrate);
    layer.iMaxSpatialBitrate = UNSPECIFIED_BIT_RATE;
    layer.uiProfileIdc = PRO_BASELINE;
    layer.uiLevelIdc = LEVEL_3_1;
    layer.sSliceArgument.uiSliceMode = SM_SINGLE_SLICE;
    if (encoder->InitializeExt(&p) != 0) {
        WelsDestroySVCEncoder(encoder);
        return fail("OpenH264: the encoder refused its settings");
    }
    int format = videoFormatI420;
    encoder->SetOption(ENCODER_OPTION_DATAFORMAT, &format);
    return std::unique_ptr<H264Encoder>(new H264Encoder(encoder, config));
}

H264Encoder::~H264Encoder() {
    encoder_->Uninitialize();
    WelsDestroySVCEncoder(encoder_);
}

Result<EncodedFrame> H264Encoder::encode(const I420Frame& frame, std::int64_t timestamp_us) {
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
    pic.uiTimeStamp = timestamp_us / 1000;
    SFrameBSInfo info{};
    if (encoder_->EncodeFrame(&pic, &info) != cmResultSuccess) return fail("OpenH264: the frame could not be encoded");
    EncodedFrame out;
    if (info.eFrameType == videoFrameTypeSkip || info.eFrameType == videoFrameTypeInvalid) return out;
    out.key_frame = info.eFrameType == videoFrameTypeIDR;
    for (int l = 0; l < info.iLayerNum; ++l) {
        const SLayerBSInfo& layer = info.sLayerInfo[l];
        std::size_t size = 0;
        for (int n = 0; n < layer.iNalCount; ++n) size += static_cast<std::size_t>(layer.pNalLengthInByte[n]);
        out.annexb.insert(out.annexb.end(), layer.pBsBuf, layer.pBsBuf + size);
    }
    return out;
}

void H264Encoder::force_key_frame() { encoder_->ForceIntraFrame(true); }

void H264Encoder::set_bitrate(std::uint32_t bitrate) {
    SBitrateInfo info{};
    info.iLayer = SPATIAL_LAYER_ALL;
    info.iBitrate = static_cast<int>(bitrate);
    encoder_->SetOption(ENCODER_OPTION_BITRATE, &info);
    config_.bitrate = bitrate;
}

}  // namespace quorl::media
