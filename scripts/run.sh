#!/usr/bin/env bash
# Set up, build, and run the main job on the default message "AZTEC TEST".
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/install-deps.sh"
cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$here/build" -j"$(nproc)" --target kestrin-bits
"$here/build/apps/kestrin-bits" "$@"
