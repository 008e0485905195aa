#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the programs need. Idempotent.
# With --fuzz it also installs clang and its libFuzzer runtime (torv/tests/fuzz/run.sh).
set -euo pipefail
packages=(
  build-essential cmake pkg-config git ca-certificates python3
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  nlohmann-json3-dev libcurl4-openssl-dev libssl-dev libcpp-httplib-dev
  xdg-utils
  hyperfine time  # the timing scripts in torv/perf
)
if [ "${1:-}" = "--fuzz" ]; then packages+=(clang libclang-rt-14-dev); fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
