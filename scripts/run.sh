#!/usr/bin/env bash
# Set up, build kestrin, draw the default message "AZTEC TEST" in the terminal
# and write it to aztec.png.  Arguments go to kestrin (a message, options).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/install-deps.sh"
cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$here/build" -j"$(nproc)" --target kestrin-cli
"$here/build/apps/kestrin" --output aztec.png --show "$@"
