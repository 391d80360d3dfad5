#!/usr/bin/env bash
# Installs a configured build into a temporary prefix; builds a small C++
# project against it through find_package(orb), and the C example and a C
# thread check through pkg-config alone; runs them and the installed renderer.
# The C example's frames must equal the renderer's WAV data, without the
# padding of its last batch. Usage: tools/check_install.sh [build dir, default build/release]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
test -x "$work/prefix/bin/orb"
test -f "$work/prefix/share/man/man1/orb.1"
test -f "$work/prefix/include/orb/engine/orb_engine.h"
test -f "$work/prefix/include/orb/orb.h"
# Only the public headers are installed.
test "$(find "$work/prefix/include" -name '*.h' | wc -l)" -eq 7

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

# C programs built against the installed package through pkg-config alone.
pc=$(find "$work/prefix" -name orb.pc)
flags=$(PKG_CONFIG_PATH=$(dirname "$pc") pkg-config --cflags --libs orb)
cc -std=c89 -pedantic -Wall -Wextra -Werror examples/embed.c $flags -o "$work/embed"
cc -std=c99 -Wall -Wextra -Werror tools/check_embed_threads.c $flags -lpthread -o "$work/threads"
"$work/prefix/bin/orb" "-o$work/cli.wav" examples/test.mid >/dev/null
"$work/embed" examples/test.mid "$work/embed.raw" >/dev/null
"$work/embed" examples/test.mid "$work/embed.wav" >/dev/null
raw=$(stat -c %s "$work/embed.raw")
cli=$(( $(stat -c %s "$work/cli.wav") - 44 ))
# The same leading bytes; what the renderer adds is silence, less than one batch.
test "$raw" -gt 0 && test "$raw" -le "$cli" && test $((cli - raw)) -lt 8192
cmp -n "$raw" "$work/embed.raw" <(tail -c +45 "$work/cli.wav")
test "$(tail -c +$((45 + raw)) "$work/cli.wav" | tr -d '\000' | wc -c)" -eq 0
cmp <(tail -c +45 "$work/embed.wav") "$work/embed.raw"
"$work/threads" examples/test.mid
# The engine example: a MIDI file with a ring tone over it, a pause and a seek.
cc -std=c89 -pedantic -Wall -Wextra -Werror examples/mix.c $flags -o "$work/mix"
"$work/mix" examples/test.mid examples/tune.rtttl "$work/mix.raw" >/dev/null
test "$(stat -c %s "$work/mix.raw")" -eq $((5 * 48000 * 4))
echo "C interface: $raw bytes, equal to the renderer's"

echo "install check passed"
