#include "platform/desktop/capture.h"

namespace quorl::desktop {

// The streaming back ends are added here as they are built; until then a share reports that it
// cannot capture.
CaptureBackends desktop_capture_backends() { return {}; }

}  // namespace quorl::desktop
