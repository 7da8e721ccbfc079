#!/usr/bin/env bash
# Runs first_frame_bench.py: the real program shares a pattern window into the test media server
# inside a private network namespace on the test desktop.
#
#   bench/share/run_first_frame.sh [runs]     (build/ by default; QUORL_BUILD_DIR to change)
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${QUORL_BUILD_DIR:-$top/build}
export QUORL_BENCH_RUNS=${1:-5}
export QUORL_BIN=$build/quorl QUORL_PATTERN_WINDOW=$build/tests/pattern_window/quorl_pattern_window
export PYTHONDONTWRITEBYTECODE=1
exec "$top/scripts/with-netns" "$top/scripts/with-desktop" /usr/bin/python3 "$top/bench/share/first_frame_bench.py"
