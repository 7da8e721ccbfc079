#!/bin/sh
# build-fuzzers.sh CMAKE CLANGXX BUILD_DIR: configures and builds this folder with clang.
set -eu
cmake=$1 cxx=$2 bin=$3
here=$(cd "$(dirname "$0")" && pwd)
"$cmake" -S "$here" -B "$bin" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" >/dev/null
exec "$cmake" --build "$bin"
