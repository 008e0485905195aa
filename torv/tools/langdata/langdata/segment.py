"""Splitting running text into words and sentences the way the engine's analysis splits a message.

A chunk is a run of non-white-space bytes. Chunks that look like code, links, numbers or
abbreviations ("a://b", "snake_case", "2day", "e.g.") are verbatim: they hold no word and
break the chain of word pairs. Other chunks give word runs of ASCII letters, with an
apostrophe kept only between two letters; a run with a capital after its first letter ("OK",
"iPhone") is verbatim too, as the engine never corrects it. A gap holding ".", "!", "?" or a
line feed ends a sentence.
"""

WHITE = " \t\n\f\r"
VERBATIM_MARKS = ("://", "@", "/", "_", "::", "\\", "`")
SENTENCE_ENDS = ".!?\n"

WORD = 0
VERBATIM = 1


def _is_letter(ch):
    return ("a" <= ch <= "z") or ("A" <= ch <= "Z")


def _is_alnum(ch):
    return _is_letter(ch) or ("0" <= ch <= "9")


def is_verbatim_chunk(chunk):
    """Return whether a white-space-free chunk is kept whole instead of being cut into words."""
    if any(mark in chunk for mark in VERBATIM_MARKS):
        return True
    if any("0" <= ch <= "9" for ch in chunk):
        return True
    lo, hi = 0, len(chunk)
    while lo < hi and not _is_alnum(chunk[lo]):
        lo += 1
    while hi > lo and not _is_alnum(chunk[hi - 1]):
        hi -= 1
    return "." in chunk[lo:hi]


def _word_runs(chunk, base):
    k, n = 0, len(chunk)
    while k < n:
        if not _is_letter(chunk[k]):
            k += 1
            continue
        start = k
        k += 1
        while k < n:
            if _is_letter(chunk[k]):
                k += 1
            elif chunk[k] == "'" and k + 1 < n and _is_letter(chunk[k + 1]):
                k += 2
            else:
                break
        run = chunk[start:k]
        kind = VERBATIM if any("A" <= ch <= "Z" for ch in run[1:]) else WORD
        yield (kind, run, base + start, base + k)


def segments(text):
    """Yield (kind, text, start, end) for each word run and verbatim chunk of `text`."""
    i, n = 0, len(text)
    while i < n:
        if text[i] in WHITE:
            i += 1
            continue
        j = i
        while j < n and text[j] not in WHITE:
            j += 1
        chunk = text[i:j]
        if is_verbatim_chunk(chunk):
            yield (VERBATIM, chunk, i, j)
        else:
            yield from _word_runs(chunk, i)
        i = j


def _ends_sentence(gap):
    return any(mark in gap for mark in SENTENCE_ENDS)


def sentences(text):
    """Return the sentences of `text` as lists of chains; a chain is a list of lower-cased words.

    Words inside one chain are adjacent for the context model; a verbatim chunk ends a chain
    without ending the sentence. Each sentence is (chains, starts_with_word, ends_with_word).
    """
    result = []
    chains, chain = [], []
    starts_with_word = None
    last_kind = None
    prev_end = 0
    for kind, piece, start, end in segments(text):
        if last_kind is not None and _ends_sentence(text[prev_end:start]):
            if chain:
                chains.append(chain)
            result.append((chains, starts_with_word, last_kind == WORD))
            chains, chain, starts_with_word = [], [], None
        if starts_with_word is None:
            starts_with_word = kind == WORD
        if kind == WORD:
            chain.append(piece.lower())
        elif chain:
            chains.append(chain)
            chain = []
        last_kind = kind
        prev_end = end
    if last_kind is not None:
        if chain:
            chains.append(chain)
        result.append((chains, starts_with_word, last_kind == WORD))
    return result
