#!/usr/bin/env bash
# Installs a configured build into a temporary prefix and builds a small
# project against it through find_package(orb), then runs it and the installed
# renderer. Usage: tools/check_install.sh [build dir, default build/release]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
test -x "$work/prefix/bin/orb"
test -f "$work/prefix/share/man/man1/orb.1"
test -f "$work/prefix/include/orb/engine/orb_engine.h"

mkdir -p "$work/consumer"
cat >"$work/consumer/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(orb_consumer LANGUAGES CXX)
find_package(orb 3.6 REQUIRED)
add_executable(consumer main.cpp)
target_link_libraries(consumer PRIVATE orb::engine)
CMAKE
cat >"$work/consumer/main.cpp" <<'CPP'
#include <cstdio>

#include "engine/orb_engine.h"

int main() {
    orb::EngineInstance* engine = nullptr;
    if (orb::EngineInit(&engine) != orb::RESULT_OK) return 1;
    int16_t out[512];
    int32_t frames = 0;
    const orb::ResultCode result = orb::EngineRender(engine, out, 256, &frames);
    const bool ok = result == orb::RESULT_OK && frames == 256 && orb::CentsToLinear(-1200) == 16384;
    if (orb::EngineShutdown(engine) != orb::RESULT_OK || !ok) return 1;
    std::puts("installed engine works");
    return 0;
}
CPP
cmake -S "$work/consumer" -B "$work/consumer/build" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/consumer/build" >/dev/null
"$work/consumer/build/consumer"

# The installed renderer with only options renders nothing and succeeds.
(cd "$work" && "$work/prefix/bin/orb" -d5)
echo "install check passed"
