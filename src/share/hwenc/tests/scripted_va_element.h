// A stand-in for a VA H.264 element, registered under a VA element's name: a bin around OpenH264
// that offers the VA elements' settings ("rate-control", "bitrate", "b-frames", "key-int-max"),
// or all of them but one, as a plug-in whose property was renamed would. It takes NV12 like them.
#pragma once

#include <string>

namespace quorl::hwenc::testing {

// Registers (once per name) the element `name` offering every VA setting except `lacking`
// (none when empty). GStreamer must be started.
void register_scripted_va_element(const std::string& name, const std::string& lacking);

}  // namespace quorl::hwenc::testing
