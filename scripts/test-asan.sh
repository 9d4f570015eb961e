#!/usr/bin/env bash
# Builds the whole tree a second time with AddressSanitizer and
# UndefinedBehaviorSanitizer in build-asan and runs every test that needs no
# X server, with leak checks on; then, where Xvfb is at hand, the X tests of
# the same build, so the window's own sessions run sanitized too. Leaks of
# the libraries' process-lifetime state are suppressed in
# tests/sanitizer/lsan.supp; ours never are.
# Usage: scripts/test-asan.sh [BUILD_DIR]   (default build-asan)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-asan}
root=$PWD
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVANE_SANITIZE=ON -DKELVANE_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs"

# Not intercepting __tls_get_addr: GCC 12's runtime then records bogus
# ranges for the thread-local storage of libraries opened late (OpenImageIO's
# module) and its leak check crashes at exit. Our own thread-local variables
# are in the programs' static TLS, which is scanned all the same.
export ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:intercept_tls_get_addr=0
export LSAN_OPTIONS=suppressions=$root/tests/sanitizer/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd "$build" && QT_QPA_PLATFORM=offscreen ctest -LE x11 -j "$jobs" --output-on-failure --timeout 600)
if command -v xvfb-run >/dev/null; then
  scripts/test-x11.sh "$build"
fi
