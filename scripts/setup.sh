#!/usr/bin/env bash
# Installs what a Debian 12 machine lacks to build and test Quorvane. Idempotent:
# it asks dpkg first and calls apt only for what is missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev
  wine wine64 xvfb xauth
  libz-mingw-w64-dev zlib1g-dev nlohmann-json3-dev googletest libbenchmark-dev libssl-dev
  brotli osslsigncode openssl python3 curl
  chromium
  # libFuzzer's runtime for the fuzz targets (GCC instruments them; clang itself is not needed).
  libclang-rt-14-dev
)
# The page tests run under Node and take their packages with npm. A machine that
# has a Node of its own keeps it; Debian ships the two apart, so each one missing
# is installed alone.
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The page tests' npm packages, pinned by tests/page/package-lock.json.
page_tests=$(cd "$(dirname "$0")/../tests/page" && pwd)
pinned=$(node -p "require('$page_tests/package-lock.json').packages['node_modules/playwright-core'].version")
installed=$(node -p "try { require('$page_tests/node_modules/playwright-core/package.json').version } catch { '' }")
if [ "$pinned" != "$installed" ]; then
  echo "setup: installing the page tests' npm packages"
  (cd "$page_tests" && npm ci --no-audit --no-fund --loglevel=error)
fi
