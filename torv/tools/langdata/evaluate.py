#!/usr/bin/env python3
"""Scores drel's and aspell's suggestions on the same misspellings, with an empty profile.

The pairs are the entries of codespell's dictionary (Debian package `codespell`) that name one
intended word. Each misspelling is typed as a message of its own, so drel ranks it between a
sentence start and a sentence end, as a new user would meet it; aspell gets the same word in
its pipe mode. The list is used for this measurement only, never as language data.

Usage: evaluate.py [--drel PATH] [--data [LABEL=]DIR]... [--rank-sample N] [--misses N]
                   [--json FILE] [--record]
  --data   a language-data folder to score (default: drel=torv/datasets/english); give it
           several times to compare folders in one run
  --rank-sample  also score `drel rank` (no context words, like aspell) on every k-th pair,
           about N of them, with aspell on the same pairs; one process per word, so slow
  --misses print the first N pairs each tool misses
  --json   write the figures to FILE
  --record write them to evaluation.json beside this script, where build.py puts them into
           SOURCES.md; the folder labelled "drel" is the one the figures are recorded for
Installs aspell, aspell-en and codespell with apt-get when they are missing and we are root.
"""

import argparse
import concurrent.futures
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
TORV = os.path.normpath(os.path.join(HERE, "..", ".."))
CODESPELL_DICT = "/usr/lib/python3/dist-packages/codespell_lib/data/dictionary.txt"
PACKAGES = ("aspell", "aspell-en", "codespell")
WORD = re.compile(r"[A-Za-z]+(?:'[A-Za-z]+)*")
EMPTY_PROFILE = {"profile_id": "empty", "version": 1, "protected_terms": [],
                 "observations": [], "op_counts": {}}
# An argument of a process may hold at most 128 KiB on Linux.
BATCH_BYTES = 100_000


def ensure_tools():
    """Install the Debian packages the run needs when one is missing."""
    missing = [p for p in PACKAGES if subprocess.run(
        ["dpkg-query", "-W", "-f=${Status}", p], capture_output=True, text=True
    ).stdout != "install ok installed"]
    if not missing:
        return
    if os.geteuid() != 0:
        sys.exit(f"evaluate: install {' '.join(missing)} (apt-get install {' '.join(missing)})")
    install = ["apt-get", "install", "-y", "-q", *missing]
    if subprocess.run(install, stdout=subprocess.DEVNULL).returncode != 0:
        # A fresh machine may not have the package lists yet.
        subprocess.run(["apt-get", "update", "-q"], check=True, stdout=subprocess.DEVNULL)
        subprocess.run(install, check=True, stdout=subprocess.DEVNULL)


def package_version(name):
    out = subprocess.run(["dpkg-query", "-W", "-f=${Version}", name],
                         capture_output=True, text=True)
    return out.stdout.strip() or "?"


def read_pairs(path):
    """Return [(misspelling, intended)] for entries with exactly one intended word."""
    pairs, seen = [], set()
    with open(path, encoding="utf-8") as handle:
        for line in handle:
            typo, sep, fix = line.strip().partition("->")
            if not sep or "," in fix:
                continue
            if not (WORD.fullmatch(typo) and WORD.fullmatch(fix)) or len(typo) < 2:
                continue
            typo, fix = typo.lower(), fix.lower()
            if typo != fix and typo not in seen:
                seen.add(typo)
                pairs.append((typo, fix))
    return pairs


def drel_rankings(drel, data_dir, words, scratch):
    """Return {word: [candidate words, best first]} from `drel analyse`, one word per line."""
    env = _engine_env(data_dir, scratch)
    ranked = {}
    batch, size = [], 0
    for word in words + [None]:
        if word is not None and size + len(word) + 1 <= BATCH_BYTES:
            batch.append(word)
            size += len(word) + 1
            continue
        text = "\n".join(batch)
        out = subprocess.run([drel, "analyse", text], env=env, capture_output=True, text=True)
        if out.returncode != 0:
            sys.exit(f"evaluate: drel failed: {out.stderr.strip()}")
        tokens = {t["start"]: t for t in json.loads(out.stdout)["tokens"]}
        offset = 0
        for item in batch:
            token = tokens.get(offset)
            # An unreported word was kept as typed: a known word with no rival.
            ranked[item] = [c["word"].lower() for c in token["candidates"]] if token else [item]
            offset += len(item) + 1
        if word is not None:
            batch, size = [word], len(word) + 1
    return ranked


def _engine_env(data_dir, scratch):
    home = os.path.join(scratch, "home-" + hashlib.sha256(data_dir.encode()).hexdigest()[:12])
    os.makedirs(os.path.join(home, "datasets"), exist_ok=True)
    link = os.path.join(home, "datasets", "english")
    if not os.path.lexists(link):
        os.symlink(os.path.abspath(data_dir), link)
    profile = os.path.join(scratch, "empty.json")
    with open(profile, "w", encoding="utf-8") as handle:
        json.dump(EMPTY_PROFILE, handle)
    return dict(os.environ, DREL_HOME=home, DREL_PROFILE=profile,
                DREL_CACHE_DIR=os.path.join(scratch, "cache"))


def drel_rank_lists(drel, data_dir, words, scratch):
    """Return {word: [candidate words, best first]} from `drel rank`, without context words."""
    env = _engine_env(data_dir, scratch)
    subprocess.run([drel, "rank", "x"], env=env, capture_output=True)  # builds the index cache

    def rank(word):
        out = subprocess.run([drel, "rank", word], env=env, capture_output=True, text=True)
        if out.returncode != 0:
            sys.exit(f"evaluate: drel failed: {out.stderr.strip()}")
        return word, [c["word"].lower() for c in json.loads(out.stdout)["candidates"]]
    with concurrent.futures.ThreadPoolExecutor(max_workers=3) as pool:
        return dict(pool.map(rank, words))


def aspell_rankings(words):
    """Return {word: [suggestions, best first]} from aspell's pipe mode (en_US)."""
    text = "".join("^" + w + "\n" for w in words)
    out = subprocess.run(["aspell", "-a", "--lang=en_US", "--encoding=utf-8"], input=text,
                         capture_output=True, text=True, check=True)
    lines = out.stdout.split("\n")[1:]  # the version banner
    ranked, i = {}, 0
    for word in words:
        answer = []
        while i < len(lines) and lines[i] != "":
            answer.append(lines[i])
            i += 1
        i += 1
        first = answer[0] if answer else "*"
        if first.startswith("&"):
            ranked[word] = [s.lower() for s in first.split(": ", 1)[1].split(", ")]
        elif first.startswith("#"):
            ranked[word] = []
        else:
            ranked[word] = [word]
    return ranked


def score(pairs, ranked):
    n = len(pairs)
    top1 = sum(1 for typo, fix in pairs if ranked[typo][:1] == [fix])
    top5 = sum(1 for typo, fix in pairs if fix in ranked[typo][:5])
    return {"n": n, "top1": top1 / n, "top5": top5 / n}


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--drel", default=os.path.join(TORV, "build", "bin", "drel"))
    parser.add_argument("--data", action="append")
    parser.add_argument("--misses", type=int, default=0)
    parser.add_argument("--rank-sample", type=int, default=0)
    parser.add_argument("--json")
    parser.add_argument("--record", action="store_true")
    args = parser.parse_args(argv[1:])
    if not os.access(args.drel, os.X_OK):
        sys.exit(f"evaluate: no drel at {args.drel} (run `make build` first, or pass --drel)")
    ensure_tools()
    pairs = read_pairs(CODESPELL_DICT)
    words = [typo for typo, _ in pairs]
    results = {"pairs": len(pairs), "codespell": package_version("codespell"),
               "aspell": package_version("aspell"), "aspell-en": package_version("aspell-en"),
               "scores": {}}
    rankings = {"aspell": aspell_rankings(words)}
    folders = {}
    for spec in args.data or ["drel=" + os.path.join(TORV, "datasets", "english")]:
        label, sep, folder = spec.partition("=")
        folders[label if sep else "drel " + spec] = folder if sep else spec
    with tempfile.TemporaryDirectory(prefix="drel-eval-") as scratch:
        for label, folder in folders.items():
            rankings[label] = drel_rankings(args.drel, folder, words, scratch)
        if args.rank_sample:
            step = max(1, len(pairs) // args.rank_sample)
            sample = pairs[::step]
            for label, folder in folders.items():
                lists = drel_rank_lists(args.drel, folder, [t for t, _ in sample], scratch)
                rankings[label + ", rank without context (sample)"] = (lists, sample)
            rankings["aspell (sample)"] = (rankings["aspell"], sample)
    if "drel" in folders:
        with open(os.path.join(folders["drel"], "vocab.tsv"), "rb") as handle:
            results["vocab_sha256"] = hashlib.sha256(handle.read()).hexdigest()
    print(f"{len(pairs)} pairs from codespell {results['codespell']} (one intended word each); "
          f"aspell {results['aspell']}, aspell-en {results['aspell-en']}")
    print(f"{'tool':<60} {'pairs':>6} {'top-1':>7} {'top-5':>7}")
    for name, ranked in rankings.items():
        ranked, scored = ranked if isinstance(ranked, tuple) else (ranked, pairs)
        figures = score(scored, ranked)
        results["scores"][name] = figures
        print(f"{name:<60} {figures['n']:6} {figures['top1']:7.4f} {figures['top5']:7.4f}")
        if args.misses:
            missed = [(t, f, ranked[t][:3]) for t, f in scored if ranked[t][:1] != [f]]
            for typo, fix, top in missed[:args.misses]:
                print(f"    {typo} -> {fix}: {', '.join(top)}")
    targets = [args.json] if args.json else []
    if args.record:
        targets.append(os.path.join(HERE, "evaluation.json"))
    for target in targets:
        with open(target, "w", encoding="utf-8") as handle:
            json.dump(results, handle, indent=2, sort_keys=True)
            handle.write("\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
