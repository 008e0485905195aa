#!/usr/bin/env bash
# Builds the JSON reader's fuzz target with clang in torv/build-fuzz and runs it over the
# committed corpus. New inputs and crash files stay in the build tree; an input worth
# keeping is copied into corpus/json_reader by hand.
# Usage: torv/tests/fuzz/run.sh [seconds, default 60]   (JOBS sets the build's parallelism)
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
build="$root/torv/build-fuzz"
seconds=${1:-60}
if ! command -v clang++ >/dev/null; then
  echo "run.sh: clang++ not found; install it with: bash scripts/install-deps.sh --fuzz" >&2
  exit 2
fi
cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTORV_FUZZ=ON -DTORV_BUILD_TESTS=OFF -DTORV_BUILD_PERF=OFF >/dev/null
cmake --build "$build" --target json_reader_fuzz -j "${JOBS:-3}"
mkdir -p "$build/corpus/json_reader" "$build/artifacts"
"$build/bin/json_reader_fuzz" -max_total_time="$seconds" -print_final_stats=1 \
  -artifact_prefix="$build/artifacts/" "$build/corpus/json_reader" "$root/torv/tests/fuzz/corpus/json_reader"
