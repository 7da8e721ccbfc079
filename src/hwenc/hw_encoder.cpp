#include "hwenc/hw_encoder.h"

namespace quorl::hwenc {

// No render node of these machines offers H.264 encoding; until the VAAPI encoder is built every
// share takes the software path with this reason in its label.
Result<std::unique_ptr<HwEncoder>> open_hw_encoder(const HwEncoderParams&) {
    return fail("на видеокарте нет аппаратного кодировщика H.264");
}

}  // namespace quorl::hwenc
