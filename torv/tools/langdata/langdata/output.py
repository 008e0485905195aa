"""Writing the four tab-separated files of the language-data folder, byte for byte reproducibly."""

import hashlib
import os

from .counts import END, START

# Pairs seen once are mostly noise; the loader needs every sentence-start pair, however rare.
MIN_PAIR_COUNT = 2
U32_MAX = 2 ** 32 - 1


def _by_count(items):
    return sorted(items, key=lambda item: (-item[1], item[0]))


def _check_word(word):
    if not word or any(ch in word for ch in " \t\r\n"):
        raise ValueError(f"word {word!r} cannot stand in a tab-separated line")


def _write(path, lines):
    data = "".join(lines).encode("utf-8")
    tmp = path + ".tmp"
    with open(tmp, "wb") as handle:
        handle.write(data)
    os.replace(tmp, path)
    return {"lines": len(lines), "bytes": len(data), "sha256": hashlib.sha256(data).hexdigest()}


def vocab_lines(counts):
    """Return the vocab.tsv lines: word TAB count, most frequent first."""
    lines = []
    for word, count in _by_count(counts.items()):
        _check_word(word)
        lines.append(f"{word}\t{count}\n")
    return lines


def pair_lines(pairs, limit=None):
    """Return "word1 word2 TAB count" lines, most frequent first; counts above `limit` refuse."""
    lines = []
    for (first, second), count in _by_count(pairs.items()):
        _check_word(first)
        _check_word(second)
        if limit is not None and count > limit:
            raise ValueError(f"pair count {count} of {first} {second} exceeds {limit}")
        lines.append(f"{first} {second}\t{count}\n")
    return lines


def vocabulary_pairs(pairs, vocabulary):
    """Return the frequent word pairs whose both words are vocabulary words."""
    return {pair: count for pair, count in pairs.items()
            if count >= MIN_PAIR_COUNT and pair[0] in vocabulary and pair[1] in vocabulary}


def context_pairs(pairs):
    """Return the frequent pairs, sentence ends included, and no sentence-start pair.

    Without start pairs the loader's start count stays 0 and a message's first word gets no
    start score: the starts of edited prose ("The", "He") gave every word once seen there a
    lead over common words never seen there, which cost 1.2 points of top-1 on misspellings.
    """
    return {pair: count for pair, count in pairs.items()
            if count >= MIN_PAIR_COUNT and pair[0] != START}


def context_unigrams(words, sentence_ends):
    """Return the context word counts with END standing for the sentence count; no START."""
    unigrams = dict(words)
    unigrams[END] = sentence_ends
    return unigrams


def write_notice(out_dir, name, data):
    """Write a licence notice that must travel with the data; return its figures."""
    os.makedirs(out_dir, exist_ok=True)
    path = os.path.join(out_dir, name)
    tmp = path + ".tmp"
    with open(tmp, "wb") as handle:
        handle.write(data)
    os.replace(tmp, path)
    return {"lines": data.count(b"\n"), "bytes": len(data)}


def write_all(out_dir, vocabulary, bigrams, unigrams, ctx_pairs):
    """Write the four files into `out_dir`; return {file name: {"lines", "bytes"}}."""
    os.makedirs(out_dir, exist_ok=True)
    figures = {}
    figures["vocab.tsv"] = _write(os.path.join(out_dir, "vocab.tsv"), vocab_lines(vocabulary))
    figures["bigrams.tsv"] = _write(os.path.join(out_dir, "bigrams.tsv"), pair_lines(bigrams))
    figures["context_unigrams.tsv"] = _write(os.path.join(out_dir, "context_unigrams.tsv"),
                                             vocab_lines(unigrams))
    figures["context_bigrams.tsv"] = _write(os.path.join(out_dir, "context_bigrams.tsv"),
                                            pair_lines(ctx_pairs, U32_MAX))
    return figures
