#!/usr/bin/env bash
# Installs the Debian packages that the build and the tests need, only those
# missing.  Runs as root or through sudo.
set -euo pipefail

packages=(
  g++ cmake make pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libpng-dev zlib1g-dev nlohmann-json3-dev libcli11-dev
  libzxing-dev zint libzint-dev
  clang libclang-rt-14-dev
  python3 python3-pil
  pybind11-dev python3-dev python3-numpy python3-pytest python3-zxing-cpp
  python3-build python3-setuptools python3-wheel python3-venv
  python3-dask python3-distributed python3-pandas
  ghostscript poppler-utils man-db groff-base
  libboost-dev wrk chromium
  strace
  emscripten
)
# Node.js may come from elsewhere with its own npm; ask Debian only when the
# commands are missing.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  packages+=(nodejs npm)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "install-deps: installing ${missing[*]}"
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The newer reader used by some decoder tests (runes, structured-append and
# reader-initialisation metadata) comes from npm.
here="$(cd "$(dirname "$0")/.." && pwd)"
if [ -f "$here/tests/decoders/package.json" ] && [ ! -d "$here/tests/decoders/node_modules" ]; then
  (cd "$here/tests/decoders" && npm ci --no-audit --no-fund --loglevel=error)
fi
# The npm package compresses its PNGs with fflate, which its tarball carries.
if [ -f "$here/js/package.json" ] && [ ! -d "$here/js/node_modules" ]; then
  (cd "$here/js" && npm ci --no-audit --no-fund --loglevel=error)
fi
# The browser test drives the system's chromium with playwright-core.
if [ -f "$here/tests/browser/package.json" ] && [ ! -d "$here/tests/browser/node_modules" ]; then
  (cd "$here/tests/browser" && npm ci --no-audit --no-fund --loglevel=error)
fi
