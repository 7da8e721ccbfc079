#!/usr/bin/env bash
# Runs real_grab_bench on a private desktop larger than its 1920 x 1080 window, so that the window
# with its frame lies wholly on the screen for every grab (a window partly off the screen cannot
# be read by the reference grabbers).
#
#   bench/share/run_real_grab.sh [seconds]     (build/ by default; QUORL_BUILD_DIR to change)
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${QUORL_BUILD_DIR:-$top/build}
QUORL_DESKTOP_SIZE=${QUORL_DESKTOP_SIZE:-2560x1440x24} exec "$top/scripts/with-desktop" \
  "$build/bench/share/real_grab_bench" "$@"
