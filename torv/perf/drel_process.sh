#!/usr/bin/env bash
# Whole-process timing of `drel analyse` on a ten-word message: with a warm deletion-index
# cache, with an emptied cache folder (index built and written), and with no cache folder
# at all; then the peak memory of each. Needs hyperfine and GNU time.
#
# Usage: torv/perf/drel_process.sh [path/to/drel]   (default: torv/build/bin/drel)
# The binary should be a Release build; the language data come from the source folder.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
src="$(cd "$here/.." && pwd)"
drel="${1:-$src/build/bin/drel}"
message="wat r u doin tmrw i thnk teh brwn fox"

if [[ ! -x "$drel" ]]; then
  echo "no drel binary at $drel (build it, or pass its path)" >&2
  exit 1
fi
if [[ ! -e "$src/datasets/english/vocab.tsv" ]]; then
  echo "no language data in $src/datasets/english" >&2
  exit 1
fi

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
cache="$scratch/cache"
mkdir -p "$cache" "$scratch/home"

# A clean environment: only what each case needs, so no user cache or profile leaks in.
base_env=(env -i "PATH=$PATH" "HOME=$scratch/home" "DREL_HOME=$src")
cached=("${base_env[@]}" "DREL_CACHE_DIR=$cache")
uncached=(env -i "PATH=$PATH" "DREL_HOME=$src")  # no HOME, no cache folder at all

quote() { printf '%q ' "$@"; }

"${cached[@]}" "$drel" analyse "$message" >/dev/null  # fills the cache

hyperfine --warmup 3 --runs 30 -N \
  --command-name "warm cache" "$(quote "${cached[@]}" "$drel" analyse "$message")"
hyperfine --runs 10 --prepare "find $(quote "$cache") -mindepth 1 -delete" -N \
  --command-name "empty cache folder" "$(quote "${cached[@]}" "$drel" analyse "$message")"
hyperfine --runs 10 -N \
  --command-name "no cache folder" "$(quote "${uncached[@]}" "$drel" analyse "$message")"

peak() {  # prints the peak resident set of one run
  local label="$1"
  shift
  local kb
  kb=$(/usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ {print $2}')
  printf '%-20s peak memory %6.1f MB\n' "$label" "$(echo "$kb / 1024" | bc -l)"
}

"${cached[@]}" "$drel" analyse "$message" >/dev/null
peak "warm cache" "${cached[@]}" "$drel" analyse "$message"
rm -f "$cache"/*
peak "empty cache folder" "${cached[@]}" "$drel" analyse "$message"
peak "no cache folder" "${uncached[@]}" "$drel" analyse "$message"
