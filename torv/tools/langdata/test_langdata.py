"""Checks of the pieces of the language-data pipeline that must match the engine or the data."""

import os
import re
import tempfile
import unittest

import build
import evaluate
from langdata import segment, vocab
from langdata.contractions import _shifted, solve_shift, split_clitic

FIXTURE = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                       "..", "..", "tests", "fixtures", "segmentation.tsv")
_ESCAPES = {"t": b"\t", "n": b"\n", "r": b"\r", "f": b"\f", "v": b"\v", "\\": b"\\"}


def unescape(text):
    """Return the bytes a fixture column stands for."""
    def one(match):
        code = match.group(1).decode("ascii")
        return _ESCAPES[code] if code in _ESCAPES else bytes([int(code[1:], 16)])
    return re.sub(rb"\\(x[0-9A-Fa-f]{2}|.)", one, text.encode("ascii"))


def fixture_cases():
    with open(FIXTURE, encoding="ascii") as handle:
        for line in handle:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            text, *columns = line.split("\t")
            segments = []
            for column in columns:
                if column != "-":
                    kind, start, end, piece = column.split(" ")
                    segments.append((kind, int(start), int(end), unescape(piece)))
            yield unescape(text), segments


class SegmentTest(unittest.TestCase):
    def test_cases_shared_with_the_engine(self):
        cases = list(fixture_cases())
        self.assertTrue(cases)
        for data, expected in cases:
            text = data.decode("utf-8")
            with self.subTest(text=text):
                got = []
                for kind, piece, start, end in segment.segments(text):
                    # The engine counts bytes; the pipeline reads decoded text.
                    start_byte = len(text[:start].encode("utf-8"))
                    got.append(("w" if kind == segment.WORD else "v", start_byte,
                                start_byte + len(piece.encode("utf-8")), piece.encode("utf-8")))
                self.assertEqual(got, expected)

    def test_sentences_and_chains(self):
        cases = [
            ("Hi there. How are you?", [([["hi", "there"]], True, True), ([["how", "are", "you"]], True, True)]),
            ("meet at 5pm today", [([["meet", "at"], ["today"]], True, True)]),
            ("2day is fine\nok", [([["is", "fine"]], False, True), ([["ok"]], True, True)]),
            ("look at a/b", [([["look", "at"]], True, False)]),
            ("Hi!Bye", [([["hi"]], True, True), ([["bye"]], True, True)]),
            ("end.Next", [([], False, False)]),
            ("we saw aBc now", [([["we", "saw"], ["now"]], True, True)]),
            ("OK then", [([["then"]], False, True)]),
            ("", []),
        ]
        for text, expected in cases:
            with self.subTest(text=text):
                self.assertEqual(segment.sentences(text), expected)


class ShiftTest(unittest.TestCase):
    def test_shift_meets_the_total_within_the_caps(self):
        items = [(1.0, 100.0, 100.0), (0.5, 200.0, 200.0), (0.1, 1000.0, 50.0)]
        shift = solve_shift(250.0, items)
        estimates = [min(cap, _shifted(share, shift) * host) for share, host, cap in items]
        self.assertAlmostEqual(sum(estimates), 250.0, places=6)
        self.assertEqual(estimates[0], 100.0)
        self.assertLessEqual(estimates[2], 50.0)

    def test_unreachable_total_keeps_every_item_at_its_cap(self):
        items = [(0.5, 10.0, 10.0), (0.5, 10.0, 4.0)]
        shift = solve_shift(100.0, items)
        estimates = [min(cap, _shifted(share, shift) * host) for share, host, cap in items]
        self.assertAlmostEqual(estimates[0], 10.0, places=6)
        self.assertEqual(estimates[1], 4.0)


class CliticTest(unittest.TestCase):
    def test_split(self):
        cases = [("don't", ("don", "t")), ("it's", ("it", "s")), ("i've", ("i", "ve")),
                 ("o'clock", None), ("rock'n'roll", None), ("y'all", None), ("at't", None)]
        for form, expected in cases:
            with self.subTest(form=form):
                self.assertEqual(split_clitic(form), expected)


class CountTest(unittest.TestCase):
    def test_unattested_words_stand_below_every_attested_count(self):
        words = vocab.Vocabulary()
        words.counts = {"the": 5000, "rare": 1, "example": 3, "yrs": 3, "tho": 20}
        words.removed["rare_unknown"] = [("junk", 3)]
        # Fifteen written uses make "example" frequent, five lift "tho"; two add nothing to the
        # rare "yrs"; "the" gains its one use.
        vocab.merge_running(words, {"example": 15, "yrs": 2, "tho": 5, "the": 1,
                                    "unlisted": 50}, 2.0)
        vocab.lift_rare(words)
        vocab.add_names(words, ["kate", "the", "junk"])
        vocab.add_coverage(words, {"abseil": 80, "forum": 10, "rare": 10, "junk": 10})
        base = vocab.RARE_BASE
        self.assertEqual(words.counts, {
            "the": 5002, "rare": base, "example": 33, "yrs": vocab.lifted_rare_count(3),
            "tho": 30, "kate": vocab.NAME_COUNT, "abseil": vocab.FLOOR,
            "forum": vocab.SIZE_FLOORS[10]})
        self.assertLess(max(vocab.SIZE_FLOORS.values()), base)
        # A name below this count would lose to a frequent neighbour at a sentence start.
        self.assertGreaterEqual(vocab.NAME_COUNT, vocab.FREQUENT)

    def test_lifted_rare_counts_keep_their_order_and_stay_rare(self):
        lifted = [vocab.lifted_rare_count(c) for c in range(1, vocab.FREQUENT)]
        self.assertEqual(lifted[0], vocab.RARE_BASE)
        self.assertEqual(lifted[-1], vocab.FREQUENT - 1)
        self.assertEqual(lifted, sorted(lifted))


class SoftwareTermTest(unittest.TestCase):
    def test_only_plain_terms_no_text_attests_enter_at_the_floor(self):
        entries = ["argv", "JSON", "mapFn", "abcdef", "ab", "github", "function", "junk"]
        terms = vocab.supplement_terms(entries, {"github": 2}, {"function": 10})
        self.assertEqual(terms, {"json": "JSON", "github": "github", "function": "function"})
        only = vocab.list_only_terms(entries, terms, {"function": 10})
        self.assertEqual(only, ["argv", "junk"])
        words = vocab.Vocabulary()
        words.counts = {"the": 5000}
        words.removed["rare_unknown"] = [("junk", 3)]
        vocab.add_list_terms(words, only + ["the"])
        self.assertEqual(words.counts, {"the": 5000, "argv": vocab.FLOOR})


class LockTest(unittest.TestCase):
    def test_every_pin_names_its_own_archive_file(self):
        pins = build.read_lock(os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                            "sources.lock"))
        names = [pin["archive"] for pin in pins]
        self.assertEqual(len(set(names)), len(pins))
        for name in names:
            self.assertRegex(name, r"^[A-Za-z0-9][A-Za-z0-9._%+-]*$")


class EvaluationPairsTest(unittest.TestCase):
    def test_only_entries_with_one_intended_word(self):
        lines = ["abandonned->abandoned", "abbout->about, abbot,", "abour->about, reason",
                 "aboutit->about it", "1nd->1st", "ACI->ACPI", "doens't->doesn't", "x->a",
                 "teh->the", "teh->then"]
        with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as handle:
            handle.write("\n".join(lines) + "\n")
        try:
            pairs = evaluate.read_pairs(handle.name)
        finally:
            os.unlink(handle.name)
        self.assertEqual(pairs, [("abandonned", "abandoned"), ("aci", "acpi"),
                                 ("doens't", "doesn't"), ("teh", "the")])


if __name__ == "__main__":
    unittest.main()
