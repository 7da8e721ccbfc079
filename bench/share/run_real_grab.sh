#!/usr/bin/env bash
# Runs real_grab_bench on a private desktop larger than its window, so that the window with its
# frame lies wholly on the screen for every grab (a window partly off the screen cannot be read by
# the reference grabbers).
#
#   bench/share/run_real_grab.sh [seconds [WINDOWxSIZE [STREAMxSIZE]]]
#       e.g. 8 (1920x1080 -> 1280x720), 8 1920x1080 1920x1080, 8 2560x1440 1280x720
#   (build/ by default; QUORL_BUILD_DIR to change)
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${QUORL_BUILD_DIR:-$top/build}
window=${2:-1920x1080}
desktop="$(( ${window%x*} + 640 ))x$(( ${window#*x} + 360 ))x24"
QUORL_DESKTOP_SIZE=${QUORL_DESKTOP_SIZE:-$desktop} exec "$top/scripts/with-desktop" \
  "$build/bench/share/real_grab_bench" "$@"
