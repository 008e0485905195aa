#!/usr/bin/env bash
# Start-up and throughput of drel measured side by side with aspell, the peer a user would
# compare it with, on one machine in one run (runs of the two programs alternate, so a busy
# neighbour slows both alike). Prints:
#   1. warm start: `drel analyse` of a ten-word message (caches present) against `aspell -a`
#      checking one word; target: ratio <= 1
#   2. throughput on one message of 4,000 misspelt words against `aspell -a` on the same
#      words; target: drel words/s >= 5 x aspell words/s
#   3. cold start (empty cache folder) against the same aspell run; target: cold <= 500 ms
# then the peak memory of each run (target: one-message run <= 80 MB) and the time, peak
# memory and output size of a 1 MB message.
#
# Usage: torv/perf/drel_vs_aspell.sh [path/to/drel]   (default: torv/build/bin/drel, built
# with `make build` when missing). Both programs are started directly, without a shell.
#
# The misspelt words are the first-column entries of codespell's dictionary (Debian package
# codespell, /usr/lib/python3/dist-packages/codespell_lib/data/dictionary.txt, a public list
# of common misspellings): lower-case words of 3 to 14 letters, every eighth in byte order,
# the first 4,000. aspell, aspell-en, codespell, hyperfine and GNU time are installed from
# Debian here when missing; none of them is a dependency of the programs.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
src="$(cd "$here/.." && pwd)"
repo="$(cd "$src/.." && pwd)"
drel="${1:-$src/build/bin/drel}"
runs="${RUNS:-21}"
codespell_dict=/usr/lib/python3/dist-packages/codespell_lib/data/dictionary.txt

need=()
for pkg in aspell aspell-en codespell hyperfine time; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
done
if ((${#need[@]})); then
  echo "installing ${need[*]} from Debian" >&2
  as_root=()
  [[ $(id -u) -eq 0 ]] || as_root=(sudo)
  "${as_root[@]}" apt-get install -y --no-install-recommends "${need[@]}" >/dev/null
fi
if [[ ! -x "$drel" ]]; then
  make -C "$repo" build >/dev/null
fi
if [[ ! -e "$src/datasets/english/vocab.tsv" ]]; then
  echo "no language data in $src/datasets/english" >&2
  exit 1
fi

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/cache" "$scratch/home"

grep -oE '^[a-z]{3,14}->' "$codespell_dict" | sed 's/->$//' | LC_ALL=C sort -u |
  awk 'NR % 8 == 0 && ++n <= 4000' >"$scratch/words.txt"
if [[ $(wc -l <"$scratch/words.txt") -ne 4000 ]]; then
  echo "could not take 4,000 words from $codespell_dict" >&2
  exit 1
fi

DREL="$drel" SRC="$src" SCRATCH="$scratch" RUNS="$runs" python3 - <<'PY'
import os, statistics, subprocess, time

drel, src, scratch, runs = os.environ["DREL"], os.environ["SRC"], os.environ["SCRATCH"], int(os.environ["RUNS"])
cache = os.path.join(scratch, "cache")
# A clean environment, so no user cache or profile leaks in.
env = {"PATH": os.environ["PATH"], "HOME": os.path.join(scratch, "home"), "DREL_HOME": src,
       "DREL_CACHE_DIR": cache}
aspell = ["aspell", "-a", "-l", "en_US"]
message = "wat r u doin tmrw i thnk teh brwn fox"
words = open(os.path.join(scratch, "words.txt")).read().split()

def stdin_file(name, text):
    path = os.path.join(scratch, name)
    with open(path, "w") as f:
        f.write(text)
    return path

one_word = stdin_file("one.txt", "wrod\n")
many_words = stdin_file("many.txt", "\n".join(words) + "\n")

def run(argv, stdin=None, env=None):
    """Runs argv directly; returns (seconds, peak resident MB, bytes of standard output)."""
    out_path = os.path.join(scratch, "out")
    with open(stdin or os.devnull, "rb") as fin, open(out_path, "wb") as fout:
        start = time.perf_counter()
        p = subprocess.Popen(argv, stdin=fin, stdout=fout, stderr=subprocess.DEVNULL, env=env)
        _, status, usage = os.wait4(p.pid, 0)
        elapsed = time.perf_counter() - start
        p.returncode = 0
    if status != 0:
        raise SystemExit(f"{argv[0]} failed with status {status}")
    return elapsed, usage.ru_maxrss / 1024.0, os.path.getsize(out_path)

def clear_cache():
    for name in os.listdir(cache):
        os.remove(os.path.join(cache, name))

def side_by_side(cases, n):
    """Runs the cases in turn, n rounds; returns the median seconds and peak MB of each."""
    times = {name: [] for name in cases}
    peaks = {name: 0.0 for name in cases}
    for _ in range(n):
        for name, (prepare, argv, stdin, e) in cases.items():
            if prepare:
                prepare()
            t, mb, _ = run(argv, stdin, e)
            times[name].append(t)
            peaks[name] = max(peaks[name], mb)
    return {name: statistics.median(ts) for name, ts in times.items()}, peaks

run([drel, "analyse", message], env=env)  # fills the caches
run(aspell, one_word)
start, peak = side_by_side({
    "drel warm": (None, [drel, "analyse", message], None, env),
    "aspell one word": (None, aspell, one_word, None),
    "drel cold": (clear_cache, [drel, "analyse", message], None, env),
}, runs)
run([drel, "analyse", message], env=env)
long_time, long_peak = side_by_side({
    "drel 4000 words": (None, [drel, "analyse"] + words, None, env),
    "aspell 4000 words": (None, aspell, many_words, None),
}, 3)

ms = lambda s: s * 1000.0
warm_ratio = start["drel warm"] / start["aspell one word"]
drel_wps = len(words) / long_time["drel 4000 words"]
aspell_wps = len(words) / long_time["aspell 4000 words"]
cold_ratio = start["drel cold"] / start["aspell one word"]
print(f"medians of {runs} alternating runs (3 for the long message)")
print(f"1. warm start: drel analyse (10 words) {ms(start['drel warm']):.1f} ms, "
      f"aspell -a (1 word) {ms(start['aspell one word']):.1f} ms: "
      f"ratio {warm_ratio:.2f} (target <= 1)")
print(f"2. throughput on 4,000 misspelt words: drel {drel_wps:,.0f} words/s "
      f"({ms(long_time['drel 4000 words']):.0f} ms), aspell {aspell_wps:,.0f} words/s "
      f"({ms(long_time['aspell 4000 words']):.0f} ms): ratio {drel_wps / aspell_wps:.2f} "
      f"(target >= 5)")
print(f"3. cold start (empty cache folder): drel {ms(start['drel cold']):.1f} ms, "
      f"ratio to aspell one word {cold_ratio:.2f} (target: cold <= 500 ms)")
for name, mb in list(peak.items()) + list(long_peak.items()):
    print(f"   peak memory, {name}: {mb:.1f} MB" + (" (target <= 80 MB)" if name == "drel warm" else ""))

# A 1 MB message: the ten-word message and ten misspelt words, repeated.
parts, size, k = [], 0, 0
while size < 1 << 20:
    piece = message.split() + words[k:k + 10]
    k = (k + 10) % len(words)
    parts += piece
    size += sum(len(w) + 1 for w in piece)
# One argument holds at most 128 KB; drel joins its arguments with a space.
text = " ".join(parts)
chunks, at = [], 0
while at < len(text):
    cut = text.rfind(" ", at, at + 100_000) if at + 100_000 < len(text) else len(text)
    chunks.append(text[at:cut])
    at = cut + 1
t, mb, out = run([drel, "analyse"] + chunks, env=env)
text_bytes = len(text)
print(f"1 MB message ({text_bytes:,} bytes): {t:.2f} s, peak memory {mb:.1f} MB, "
      f"result {out / 1e6:.1f} MB ({mb * 1024 * 1024 / text_bytes:.0f} bytes of memory per input byte)")
PY
