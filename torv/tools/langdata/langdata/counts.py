"""Word and word-pair counts of the running texts, tokenised like the engine's analysis."""

from collections import Counter

from . import segment

START = "<s>"
END = "</s>"


class RunningCounts:
    """Counts of words, adjacent word pairs and sentence edges over several texts."""

    def __init__(self):
        self.words = Counter()
        self.pairs = Counter()
        self.sentences = 0
        self.per_source = {}
        self.source_words = {}

    def add_source(self, label, units):
        """Count every unit of one source; a unit boundary always ends a sentence."""
        tokens = sentences = 0
        words = self.source_words.setdefault(label, Counter())
        for unit in units:
            for chains, starts_with_word, ends_with_word in segment.sentences(unit):
                if not chains:
                    continue
                sentences += 1
                if starts_with_word:
                    self.pairs[(START, chains[0][0])] += 1
                if ends_with_word:
                    self.pairs[(chains[-1][-1], END)] += 1
                for chain in chains:
                    tokens += len(chain)
                    self.words.update(chain)
                    words.update(chain)
                    self.pairs.update(zip(chain, chain[1:]))
        self.sentences += sentences
        self.per_source[label] = {"units": len(units), "tokens": tokens, "sentences": sentences}

    def sentence_ends(self):
        """Return how often a word ended a sentence: the count the context model needs for END."""
        return sum(count for (_, second), count in self.pairs.items() if second == END)

    def words_of(self, labels):
        """Return the word counts of the named sources together."""
        total = Counter()
        for label in labels:
            total.update(self.source_words[label])
        return total

    def tokens(self):
        """Return the number of word tokens counted."""
        return sum(self.words.values())
