"""Checks of the pieces of the language-data pipeline that must match the engine or the data."""

import unittest

from langdata import segment
from langdata.contractions import _shifted, solve_shift, split_clitic


def words(text):
    return [piece for kind, piece, _, _ in segment.segments(text) if kind == segment.WORD]


class SegmentTest(unittest.TestCase):
    def test_words_and_verbatim_chunks(self):
        cases = [
            ("see a://b, or snake_case and C:\\dir", ["see", "or", "and"]),
            ("e.g. U.S. end. ...so", ["end", "so"]),
            ("2day don't rock'n'roll it's, dogs'", ["don't", "rock'n'roll", "it's", "dogs"]),
            ("'em 'cause o'clock", ["em", "cause", "o'clock"]),
            ("caf\u00e9 na\u00efve", ["caf", "na", "ve"]),
            ("OK aBc Hello\x0bthere", ["OK", "aBc", "Hello", "there"]),
        ]
        for text, expected in cases:
            with self.subTest(text=text):
                self.assertEqual(words(text), expected)

    def test_sentences_and_chains(self):
        cases = [
            ("Hi there. How are you?", [([["hi", "there"]], True, True), ([["how", "are", "you"]], True, True)]),
            ("meet at 5pm today", [([["meet", "at"], ["today"]], True, True)]),
            ("2day is fine\nok", [([["is", "fine"]], False, True), ([["ok"]], True, True)]),
            ("look at a/b", [([["look", "at"]], True, False)]),
            ("Hi!Bye", [([["hi"]], True, True), ([["bye"]], True, True)]),
            ("end.Next", [([], False, False)]),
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


if __name__ == "__main__":
    unittest.main()
