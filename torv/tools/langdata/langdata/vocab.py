"""Assembling the vocabulary: subtitle counts, rebuilt contractions, junk rules, supplement.

Every rule removes words for one stated reason; `Vocabulary.removed` keeps, per rule, the words
it took (each word is counted by the first rule that removes it).
"""

import re

from . import contractions

# Below this count a word that no dictionary knows is taken for noise; it is also the count
# from which the engine treats a known word as frequent.
FREQUENT = 30
# A single l/i swap that gives a word this many times as frequent marks a subtitle reading error.
OCR_RATIO = 20
SUPPLEMENT_CAP = FREQUENT - 1
# Rare attested counts (1 to FREQUENT - 1) are lifted into RARE_BASE..FREQUENT - 1, so that the
# floors of unattested words fit below every attested word while no rare word becomes
# frequent. Counts from FREQUENT up stay as the texts give them: the engine's fixed scores
# (an unknown word kept as typed, the expansion of a two-word alias) are set against them.
RARE_BASE = 5
# The count of the rarest unattested dictionary words.
FLOOR = 1
# The count of a name that no text attests: the count from which the engine keeps a known word.
NAME_COUNT = FREQUENT
# The count of a dictionary word that no text attests, by the smallest SCOWL size listing it:
# a size-10 word is everyday English even where the corpora lack it. All below RARE_BASE.
SIZE_FLOORS = {10: 4, 20: 4, 35: 3, 40: 3, 50: 2, 55: 2, 60: 1, 70: 1, 80: FLOOR}
# A rare word gains its written count only when the written texts hold it this often: two or
# three uses in a million words of prose ("yrs", "defiantly") say too little, and at subtitle
# scale they would make the word frequent, which the engine keeps as typed.
WRITTEN_EVIDENCE = 5
# A spelling without the apostrophe this many times rarer than the contraction is a typing habit.
TYPED_RATIO = 10

# The engine's built-in abbreviation table: key, expansion.
ALIAS_TABLE = (
    ("wat", "what"), ("wht", "what"), ("wen", "when"), ("whn", "when"), ("wer", "where"),
    ("hw", "how"), ("y", "why"), ("shud", "should"), ("shd", "should"), ("cud", "could"),
    ("wud", "would"), ("abt", "about"), ("plz", "please"), ("pls", "please"), ("thx", "thanks"),
    ("tnx", "thanks"), ("msg", "message"), ("ur", "your"), ("r", "are"), ("u", "you"),
    ("bcoz", "because"), ("bcz", "because"), ("coz", "because"), ("cuz", "because"),
    ("tmrw", "tomorrow"), ("tmr", "tomorrow"), ("2day", "today"), ("ppl", "people"),
    ("govt", "government"), ("info", "information"), ("dose", "does"), ("wanna", "want to"),
    ("gonna", "going to"), ("gotta", "have to"), ("lemme", "let me"), ("dunno", "don't know"),
    ("usng", "using"), ("hav", "have"), ("becoz", "because"), ("pic", "picture"),
)
# Ordinary words of the dictionary's lists up to this size count as real words among the keys.
ALIAS_REAL_WORD_SIZE = 55
# Ordinary words up to this size (the everyday dictionary) are words of their own.
COMMON_SIZE = 50

RULES = (
    ("fragment", "contraction fragment or host that is no word by itself"),
    ("used_up", "count entirely taken by rebuilt contractions"),
    ("ocr", "subtitle reading error (l/I confusion)"),
    ("typed_contraction", "contraction typed without its apostrophe"),
    ("dropped_g", "dropped-g spelling of an -ing word"),
    ("rare_unknown", f"count below {FREQUENT} and unknown to the dictionary"),
    ("junk_host", "rebuilt contraction whose host was removed as junk"),
    ("alias_key", "chat abbreviation of the engine's alias table"),
)

def _swaps(word):
    for i, ch in enumerate(word):
        if ch == "l":
            yield word[:i] + "i" + word[i + 1:]
        elif ch == "i":
            yield word[:i] + "l" + word[i + 1:]


def is_ocr_error(word, counts, known):
    """Return whether `word` looks like a misread l/I of a far more frequent word.

    Words the dictionary knows are spared, except one- and two-letter words with an "l":
    subtitle OCR reads a capital I as l ("ls", "ln", "lt", "l"), and those short forms are
    dictionary abbreviations too.
    """
    if word in known and not (len(word) <= 2 and "l" in word):
        return False
    own = counts[word]
    return any(counts.get(v, 0) >= OCR_RATIO * own for v in _swaps(word))


def alias_non_words(ordinary):
    """Return the alias keys that are shorthand rather than words of their own."""
    keys = []
    for key, expansion in ALIAS_TABLE:
        real = (len(key) >= 2 and " " not in expansion
                and ordinary.get(key, 999) <= ALIAS_REAL_WORD_SIZE)
        if not real:
            keys.append(key)
    return keys


class Vocabulary:
    """The word counts being assembled, with a record of what each rule removed."""

    def __init__(self):
        self.counts = {}
        self.removed = {name: [] for name, _ in RULES}
        self.forms = {}
        self.supplement_added = []
        self.supplement_raised = []
        self.tails = {}
        self.other_forms = 0
        self.names_added = []
        self.coverage_added = []
        self.list_terms_added = []
        self.merged = 0

    def removed_words(self):
        """Return every word a rule removed."""
        return {word for taken in self.removed.values() for word, _ in taken}

    def remove(self, rule, words):
        for word in sorted(words):
            if word in self.counts:
                self.removed[rule].append((word, self.counts.pop(word)))


def _junk_rules(vocab, rebuilt, known, original):
    counts = vocab.counts
    vocab.remove("ocr", [w for w in counts if is_ocr_error(w, original, known)])
    # "dont" beside "don't", not "mets" beside a rare "met's".
    typed = {}
    for form, count in rebuilt.forms.items():
        bare = form.replace("'", "")
        typed[bare] = max(typed.get(bare, 0), count)
    vocab.remove("typed_contraction", [w for w in counts if w not in known
                                       and typed.get(w, 0) >= TYPED_RATIO * counts[w]])
    vocab.remove("dropped_g", [w for w in counts if w.endswith("in") and w not in known
                               and counts.get(w + "g", 0) >= counts[w]])
    vocab.remove("rare_unknown", [w for w in counts if counts[w] < FREQUENT and w not in known])


def build_vocabulary(subtitles, running_words, known, ordinary):
    """Return the Vocabulary from subtitle counts, running-text counts and the dictionary."""
    vocab = Vocabulary()
    common = {w for w, size in ordinary.items() if size <= COMMON_SIZE}
    rebuilt = contractions.rebuild(subtitles, running_words, known, common)
    vocab.removed["fragment"] = list(rebuilt.dropped_fragments)
    vocab.counts = {w: c for w, c in rebuilt.counts.items() if c > 0}
    vocab.removed["used_up"] = sorted((w, subtitles[w]) for w, c in rebuilt.counts.items() if c <= 0)
    _junk_rules(vocab, rebuilt, known, subtitles)
    junk = {w for rule in ("ocr", "typed_contraction", "dropped_g", "rare_unknown")
            for w, _ in vocab.removed[rule]}
    for form, count in sorted(rebuilt.forms.items()):
        if any(part in junk for part in form.split("'")):
            vocab.removed["junk_host"].append((form, count))
        else:
            vocab.counts[form] = max(vocab.counts.get(form, 0), count)
            vocab.forms[form] = count
    vocab.tails = rebuilt.tails
    vocab.other_forms = sum(1 for f in vocab.forms if contractions.split_clitic(f) is None)
    return vocab


def _is_placeholder(word, known_any):
    alphabet = "abcdefghijklmnopqrstuvwxyz"
    if len(word) >= 3 and alphabet.startswith(word):
        return True
    # Hex-speak such as "deadbeef" spells numbers, not words.
    return bool(re.fullmatch(r"[a-f]+", word)) and word not in known_any


def _plain_terms(entries, known_any):
    """Yield (lower-cased term, spelling in the list) for plain-letter terms of 3 to 15 letters
    that are no camelCase identifier and no placeholder."""
    for entry in entries:
        word = entry.lower()
        if not 3 <= len(word) <= 15 or re.match(r"[a-z]+[A-Z]", entry):
            continue
        if not _is_placeholder(word, known_any):
            yield word, entry


def supplement_terms(entries, running_words, known_any):
    """Return the technical terms worth adding: {lower-cased term: spelling in the list}.

    Kept are plain terms that are attested: used in the running texts, known to the
    dictionary, or spelt as an acronym or name (with capitals) in the list.
    """
    chosen = {}
    for word, entry in _plain_terms(entries, known_any):
        attested = running_words.get(word, 0) > 0 or word in known_any or entry != word
        if attested and word not in chosen:
            chosen[word] = entry
    return chosen


def list_only_terms(entries, chosen, known_any):
    """Return the plain terms that only the software lists know (`argv`, `alloc`), sorted."""
    return sorted({word for word, _ in _plain_terms(entries, known_any) if word not in chosen})


def add_list_terms(vocab, terms):
    """Add the list-only terms at FLOOR: below every attested word, like the rarest
    dictionary words. Words a rule removed stay removed."""
    removed = vocab.removed_words()
    for word in terms:
        if word not in vocab.counts and word not in removed:
            vocab.counts[word] = FLOOR
            vocab.list_terms_added.append(word)


def add_supplement(vocab, terms, running_words, scale):
    """Add or raise the terms to their running-text count at subtitle scale, 1 to the cap."""
    for word in sorted(terms):
        count = min(SUPPLEMENT_CAP, max(1, int(running_words.get(word, 0) * scale + 0.5)))
        have = vocab.counts.get(word)
        if have is None:
            vocab.counts[word] = count
            vocab.supplement_added.append((word, count))
        elif have < count:
            vocab.counts[word] = count
            vocab.supplement_raised.append((word, have, count))


def remove_alias_keys(vocab, ordinary):
    """Remove the alias table's shorthand keys, wherever their counts came from."""
    vocab.remove("alias_key", alias_non_words(ordinary))


def add_names(vocab, names):
    """Add the first names and places that no text attests, all at NAME_COUNT.

    At that count the engine keeps a name as a frequent known word wherever it stands, also at
    the start of a sentence, where a rarer name lost to a frequent neighbour ("Kate" to
    "late"); as a candidate it stays below every frequent attested word.
    """
    removed = vocab.removed_words()
    for word in sorted(names):
        if word not in removed and word not in vocab.counts:
            vocab.counts[word] = NAME_COUNT
            vocab.names_added.append((word, NAME_COUNT))


def merge_running(vocab, running_words, scale):
    """Add to every word its count in the written texts at subtitle scale.

    The subtitles are spoken English; the written texts lift the words of writing ("example",
    "function") that speech under-counts. A rare word seen fewer than WRITTEN_EVIDENCE times
    there gains nothing.
    """
    for word, count in vocab.counts.items():
        uses = running_words.get(word, 0)
        extra = int(uses * scale + 0.5)
        if extra and (count >= FREQUENT or uses >= WRITTEN_EVIDENCE):
            vocab.counts[word] = count + extra
            vocab.merged += 1


def lifted_rare_count(count):
    """Return the count a rare attested count takes in RARE_BASE..FREQUENT - 1, order kept."""
    span = FREQUENT - 1 - RARE_BASE
    return RARE_BASE + (2 * span * (count - 1) + FREQUENT - 2) // (2 * (FREQUENT - 2))


def lift_rare(vocab):
    """Lift every rare attested count above the floors, keeping it rare."""
    for word, count in vocab.counts.items():
        if count < FREQUENT:
            vocab.counts[word] = lifted_rare_count(count)


def add_coverage(vocab, dictionary):
    """Add the dictionary words that no text attests, at the floor of their SCOWL size
    ({word: size}).

    Words a rule removed stay removed: the dictionary fills gaps, it overrides no rule.
    """
    removed = vocab.removed_words()
    for word in sorted(dictionary):
        if word not in vocab.counts and word not in removed:
            vocab.counts[word] = SIZE_FLOORS[dictionary[word]]
            vocab.coverage_added.append(word)
