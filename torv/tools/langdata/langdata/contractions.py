"""Rebuilding apostrophe words (don't, it's, o'clock) that the subtitle counts split in two.

The subtitle list counts "don't" as "don" + "t" and "it's" as "it" + "s". The running texts keep
such words whole, so they tell how the fragments belong together:

* a clitic tail ("t" of n't, "s", "m", "re", "ll", "d", "ve") is shared by many hosts, and its
  subtitle count is the total of all its contractions. For each host the running texts give
  the share of its uses that carry the tail ("don" is almost always "don't", "can" only now
  and then "can't"). Film dialogue contracts more than edited prose, so the shares are moved
  by one common factor on their odds, chosen so that the estimates (share x subtitle count of
  the host, never more than what is left of the host) add up to the tail's subtitle count;
* the subtitle list lacks "ve" altogether: its total is estimated from the running texts at the
  rate of the other pronoun clitics ("m", "re", "ll", "d");
* n't hosts missing from the subtitle list ("hadn") get the tail's subtitle count per
  running-text use of the tail;
* other apostrophe words (o'clock, ma'am, y'all) get, for each part, the part's subtitle count
  x the word's share of that part's running-text uses; the smallest of these estimates is taken.

What a rebuilt word takes is subtracted from its host (and parts); the tails themselves and hosts
that are no word of their own ("didn", "isn") leave the vocabulary.
"""

import math

# Bounds the odds shift; far beyond any register difference between the sources.
MAX_SHIFT = 20.0
CLITIC_TAILS = ("t", "s", "m", "re", "ll", "d", "ve")
PRONOUN_TAILS = ("m", "re", "ll", "d")
# Imagined running-text uses that draw a seldom-seen host's share toward the tail's pooled share.
PRIOR_USES = 20
# A host missing from the subtitle list must be attested this often to be estimated at all.
MIN_RUNNING_FOR_MISSING_HOST = 3
# An apostrophe word other than a contraction must be attested this often.
MIN_RUNNING_FOR_OTHER = 2


def split_clitic(form):
    """Return (host, tail) when `form` is a clitic contraction, else None."""
    if form.count("'") != 1:
        return None
    host, tail = form.split("'")
    if tail in CLITIC_TAILS and (tail != "t" or host.endswith("n")):
        return host, tail
    return None


def _round(value):
    return int(value + 0.5)


class Rebuilt:
    """Outcome of the rebuild: new words, the reduced subtitle counts, and figures to report."""

    def __init__(self, counts):
        self.counts = dict(counts)
        self.forms = {}
        self.tails = {}
        self.dropped_fragments = []


def _tail_total(tail, subtitles, running_by_tail):
    if tail != "ve":
        return subtitles.get(tail, 0)
    pool_sub = sum(subtitles.get(t, 0) for t in PRONOUN_TAILS)
    pool_run = sum(sum(running_by_tail.get(t, {}).values()) for t in PRONOUN_TAILS)
    ve_run = sum(running_by_tail.get("ve", {}).values())
    return pool_sub * ve_run / pool_run if pool_run else 0.0


def _half_word(host, host_forms, known):
    """Return whether `host` only ever stands before n't ("didn"), never as a word."""
    return host not in known and all(split_clitic(f)[1] == "t" for f in host_forms[host])


def _host_uses(host, running, host_forms, known):
    own = sum(running[f] for f in host_forms[host])
    return own if _half_word(host, host_forms, known) else own + running.get(host, 0)


def _host_shares(forms, running, host_forms, known):
    """Return the running-text share of each form among its host's uses.

    A host that is a word by itself is seen only a few times in the running texts, so its share
    is drawn toward the tail's pooled share by PRIOR_USES imagined uses; a host that is no word
    ("didn") carries the tail every time.
    """
    hosts = [split_clitic(f)[0] for f in forms]
    whole = {h for h in hosts if not _half_word(h, host_forms, known)}
    pooled_forms = sum(running[f] for f, h in zip(forms, hosts) if h in whole)
    pooled_uses = sum(_host_uses(h, running, host_forms, known) for h in sorted(whole))
    pooled = pooled_forms / pooled_uses if pooled_uses else 0.0
    shares = []
    for form, host in zip(forms, hosts):
        uses = _host_uses(host, running, host_forms, known)
        if host in whole:
            shares.append((running[form] + PRIOR_USES * pooled) / (uses + PRIOR_USES))
        else:
            shares.append(running[form] / uses)
    return shares


def _shifted(share, shift):
    if share >= 1.0:
        return 1.0
    odds = share / (1.0 - share) * math.exp(shift)
    return odds / (1.0 + odds)


def _fill(total, items, shift):
    return sum(min(cap, _shifted(share, shift) * host) for share, host, cap in items)


def solve_shift(total, items):
    """Return the odds shift that makes the capped estimates of `items` add up to `total`.

    Each item is (running-text share, subtitle count of the host, cap); the estimate of an item
    is the host count times the share with its odds multiplied by exp(shift), at most the cap.
    """
    lo, hi = -MAX_SHIFT, MAX_SHIFT
    if _fill(total, items, hi) <= total:
        return hi
    if _fill(total, items, lo) >= total:
        return lo
    for _ in range(200):
        mid = (lo + hi) / 2.0
        if _fill(total, items, mid) < total:
            lo = mid
        else:
            hi = mid
    return (lo + hi) / 2.0


def _rebuild_tail(tail, forms, subtitles, running, host_forms, known, result, total):
    present, missing = [], []
    for form in forms:
        host = split_clitic(form)[0]
        if host in CLITIC_TAILS:
            continue
        if host in subtitles:
            present.append(form)
        elif tail == "t" and running[form] >= MIN_RUNNING_FOR_MISSING_HOST:
            missing.append(form)
    estimates = {}
    per_use = total / sum(running[f] for f in present + missing) if present or missing else 0.0
    for form in missing:
        estimates[form] = per_use * running[form]
    left = max(0.0, total - sum(estimates.values()))
    items = []
    for form, share in zip(present, _host_shares(present, running, host_forms, known)):
        host = split_clitic(form)[0]
        items.append((share, subtitles[host], result.counts.get(host, 0)))
    shift = solve_shift(left, items)
    for form, (share, host_count, cap) in zip(present, items):
        estimates[form] = min(cap, _shifted(share, shift) * host_count)
    given = words = 0
    for form in sorted(estimates):
        count = _round(estimates[form])
        if count < 1:
            continue
        host = split_clitic(form)[0]
        result.forms[form] = count
        given += count
        words += 1
        if host in result.counts:
            result.counts[host] = max(0, result.counts[host] - count)
    result.tails[tail] = {"total": _round(total), "given": given, "words": words,
                          "odds_factor": math.exp(shift)}


def _rebuild_others(others, subtitles, running, result):
    part_uses = {}
    for form in others:
        for part in set(form.split("'")):
            part_uses[part] = part_uses.get(part, 0) + running[form]
    for form in others:
        parts = form.split("'")
        if running[form] < MIN_RUNNING_FOR_OTHER or not all(p in subtitles for p in parts):
            continue
        estimate = min(subtitles[p] * running[form] / (running.get(p, 0) + part_uses[p]) for p in parts)
        estimate = min([estimate] + [result.counts.get(p, 0) for p in parts])
        count = _round(estimate)
        if count < 1:
            continue
        result.forms[form] = count
        for part in set(parts):
            result.counts[part] = max(0, result.counts[part] - count)


def rebuild(subtitles, running, known, common):
    """Return a Rebuilt from subtitle counts, running-text word counts and the dictionary.

    `known` holds every dictionary word, `common` the ordinary words of everyday size; an n't
    host outside `common` ("didn", "ain") is only ever half a word.
    """
    result = Rebuilt(subtitles)
    by_tail, host_forms, others = {}, {}, []
    for form in sorted(w for w in running if "'" in w):
        clitic = split_clitic(form)
        if clitic is None:
            others.append(form)
            continue
        host, tail = clitic
        by_tail.setdefault(tail, {})[form] = running[form]
        host_forms.setdefault(host, []).append(form)
    for tail in CLITIC_TAILS:
        forms = sorted(by_tail.get(tail, {}))
        total = _tail_total(tail, subtitles, by_tail)
        _rebuild_tail(tail, forms, subtitles, running, host_forms, known, result, total)
    _rebuild_others(others, subtitles, running, result)
    # The tails and the hosts that are no word by themselves were only ever halves.
    fragments = set(CLITIC_TAILS) | {h for h in host_forms if h not in common and h in subtitles
                                     and all(split_clitic(f)[1] == "t" for f in host_forms[h])}
    for word in sorted(fragments):
        if word in result.counts:
            result.dropped_fragments.append((word, subtitles[word]))
            del result.counts[word]
    return result
