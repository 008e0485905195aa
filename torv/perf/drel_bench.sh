#!/usr/bin/env bash
# Whole-process timing of `drel bench` on the real language data, seed lexicon and design
# note, with a warm deletion-index cache: the default run and the run with DREL_EXHAUSTIVE.
# Targets: under 10 s warm, under 60 s with DREL_EXHAUSTIVE. Needs hyperfine (else falls
# back to /usr/bin/time, one run each).
#
# Usage: torv/perf/drel_bench.sh [path/to/drel]   (default: torv/build/bin/drel)
# The binary should be a Release build. The runs work on a scratch copy of the layout
# (language data linked, seed and note copied), so the committed report is not touched.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
src="$(cd "$here/.." && pwd)"
repo="$(cd "$src/.." && pwd)"
drel="${1:-$src/build/bin/drel}"

if [[ ! -x "$drel" ]]; then
  echo "no drel binary at $drel (build it, or pass its path)" >&2
  exit 1
fi
for needed in "$src/datasets/english/vocab.tsv" "$repo/torv1.0/ulmere_lexicon_seed.json" \
  "$repo/docs/RZ-0.01.md"; do
  if [[ ! -e "$needed" ]]; then
    echo "missing $needed" >&2
    exit 1
  fi
done

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/torv/datasets/evaluation" "$scratch/torv1.0" "$scratch/docs" \
  "$scratch/cache" "$scratch/home"
ln -s "$src/datasets/english" "$scratch/torv/datasets/english"
cp "$repo/torv1.0/ulmere_lexicon_seed.json" "$scratch/torv1.0/"
cp "$repo/docs/RZ-0.01.md" "$scratch/docs/"

# A clean environment: only what the run needs, so no user cache or override leaks in.
base=(env -i "PATH=$PATH" "HOME=$scratch/home" "DREL_HOME=$scratch/torv"
  "DREL_CACHE_DIR=$scratch/cache")
exhaustive=("${base[@]}" "DREL_EXHAUSTIVE=1")

"${base[@]}" "$drel" bench >/dev/null  # fills the cache

quote() { printf '%q ' "$@"; }

if command -v hyperfine >/dev/null; then
  hyperfine --warmup 1 --runs 10 -N \
    --command-name "drel bench (warm cache)" "$(quote "${base[@]}" "$drel" bench)" \
    --command-name "drel bench, DREL_EXHAUSTIVE (warm cache)" \
    "$(quote "${exhaustive[@]}" "$drel" bench)"
else
  for run in base exhaustive; do
    declare -n cmd="$run"
    echo "$run:"
    /usr/bin/time -f '  %e s elapsed, %M KB peak' "${cmd[@]}" "$drel" bench >/dev/null
  done
fi

peak() {  # prints the peak resident set of one run
  local label="$1"
  shift
  local kb
  kb=$(/usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ {print $2}')
  printf '%-28s peak memory %6.1f MB\n' "$label" "$(echo "$kb / 1024" | bc -l)"
}
peak "drel bench" "${base[@]}" "$drel" bench
peak "drel bench, exhaustive" "${exhaustive[@]}" "$drel" bench
