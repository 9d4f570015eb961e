#!/usr/bin/env bash
# Runs the tests that need a real X server (the clipboard with another program,
# the window driven as a user would) under a private Xvfb.
set -euo pipefail
build=${1:-build}
cd "$build"
if ! ctest -N -L x11 | grep -q 'Total Tests: [1-9]'; then
  echo "no X11 tests"; exit 0
fi
exec xvfb-run -a -s "-screen 0 1280x1024x24" ctest -L x11 --output-on-failure
