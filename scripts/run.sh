#!/usr/bin/env bash
# Set up, build, and run the main job: encode the default message, show the
# symbol in the terminal and write it to aztec.png.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/install-deps.sh"
cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$here/build" -j"$(nproc)" --target kestrin-cli
"$here/build/apps/kestrin" --output aztec.png --show "$@"
