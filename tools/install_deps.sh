#!/bin/sh
# Installs the Debian packages that a build needs and the machine lacks.
#   tools/install_deps.sh render   compiler, CMake and Ninja: the renderer and library
#   tools/install_deps.sh test     also GoogleTest and Google Benchmark: every test
#   tools/install_deps.sh fuzz     also clang: the fuzzing build
#   tools/install_deps.sh cross    pkg-config, the 32-bit x86 libraries, the ARM
#                                  cross compiler and qemu-user: the install check
#                                  and the m32 and aarch64 builds (Debian's
#                                  g++-multilib cannot stand beside the cross compiler)
#   tools/install_deps.sh web      emscripten (with the acorn parser its optimiser
#                                  needs), node and npm, and Chromium: the wasm build,
#                                  the package and the page's browser tests
# Runs apt-get through sudo when not run as root.
set -eu
case "${1:-render}" in
  render) packages="cmake ninja-build g++" ;;
  test) packages="cmake ninja-build g++ libgtest-dev libbenchmark-dev" ;;
  fuzz) packages="cmake ninja-build g++ libgtest-dev libbenchmark-dev clang" ;;
  cross) packages="cmake ninja-build g++ libgtest-dev pkg-config libc6-dev-i386 lib32stdc++-12-dev lib32gcc-12-dev
    g++-aarch64-linux-gnu libc6-dev-arm64-cross qemu-user" ;;
  web) packages="cmake ninja-build emscripten node-acorn chromium"
    # A node from elsewhere may bring its own npm, which Debian's npm conflicts with.
    command -v npm >/dev/null || packages="$packages npm" ;;
  *) echo "usage: $0 [render|test|fuzz|cross|web]" >&2; exit 2 ;;
esac
# The 32-bit libraries recommend g++-multilib, which apt would install by
# removing the ARM cross compiler when the two are not asked for together;
# so no recommended packages there, and the one the cross compiler needs
# (its C library) is named in the list.
flags=""
[ "${1:-render}" = cross ] && flags=--no-install-recommends
missing=""
for package in $packages; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing="$missing $package"
done
[ -z "$missing" ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
$sudo apt-get update -q
# shellcheck disable=SC2086  # one word per package
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q $flags $missing
