/*
 * Exercises the deletion index from its parts to its on-disk cache. It covers delete variants and
 * their FNV-1a hashes, the sorted (hash, id) records built from words of nonzero frequency,
 * lookups through them, and the vocabulary fingerprint that names the cache file. Most tests run
 * fill_deletion_index on a temporary folder, then inspect both the in-memory records and the files
 * left behind. They cover reuse of a valid file, rebuilding of damaged ones, the stamp that lets a
 * checked file skip the check, clean-up of stale files, and the choice of folder from the
 * environment.
 */
#include "drel/engine/index/deletion_index.h"
#include "drel/engine/index/deletion_cache.h"
#include "drel/engine/language/vocab_index.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/sys/fs.h"
#include "common/sys/mapped_file.h"
#include "common/sys/process.h"
#include "drel/engine/language/vocab.h"
#include "support/files.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace torv::drel::engine {
namespace {

using support::file_names;
using support::TempDir;

// Returns the name of the stamp that records a checked cache file `name`.
std::string stamp_of(const std::string& name) {
  // Skips the 14-character "drel-symspell-" prefix and keeps the 16 hex digits;
  // "drel-symspell-e13edd87403dc612.bin" gives "drel-index-e13edd87403dc612.ok".
  return "drel-index-" + name.substr(14, 16) + ".ok";
}

Vocab make_vocab(const std::vector<std::pair<std::string, std::uint64_t>>& words) {
  Vocab vocab;
  for (const auto& [word, freq] : words) add_word(vocab, word, freq);
  return vocab;
}

// Ids follow list order: "ghost" (frequency 0) is id 4, "a" is id 5 and the empty word is id 8.
// The last word has bytes above 0x7f.
Vocab sample_vocab() {
  return make_vocab({{"hello", 40},
                     {"help", 12},
                     {"world", 9},
                     {"word", 3},
                     {"ghost", 0},
                     {"a", 1},
                     {"an", 2},
                     {"abba", 5},
                     {"", 1},
                     {"caf\xc3\xa9", 2}});
}

// Two lower-case digits per byte, high half first, so record bytes compare and print legibly.
std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

// An unreadable file yields a marker string, so an expectation fails with a message instead of
// dereferencing an empty result.
std::string read(const std::string& path) {
  auto bytes = sys::read_file(path);
  return bytes ? *bytes : "<unreadable>";
}

TEST(deletion_index, delete_sets) {
  struct Case {
    const char* word;
    std::set<std::string> want;
  } cases[] = {
      {"", {""}},
      {"a", {"a"}},
      {"ab", {"ab", "a", "b"}},
      {"abc", {"abc", "bc", "ac", "ab", "a", "b", "c"}},
      {"aab", {"aab", "ab", "aa", "a", "b"}},
  };
  // The cases show variants reach two deletions but stop before the empty string ("a" gives only
  // "a"), and a repeated letter yields each string once ("aab" gives "ab" once).
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    std::vector<std::string> got = delete_variants(c.word);
    EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), c.want);
    EXPECT_EQ(got.size(), c.want.size()) << "each string once";
    EXPECT_EQ(got.front(), c.word);
  }
}

TEST(deletion_index, fnv1a_reference_values) {
  // The empty input returns the FNV-1a 64-bit offset basis unchanged.
  EXPECT_EQ(fnv1a64(""), 0xcbf29ce484222325ull);
  EXPECT_EQ(fnv1a64("a"), 0xaf63dc4c8601ec8cull);
  EXPECT_EQ(fnv1a64("ab"), 0x089c4407b545986aull);
}

TEST(deletion_index, build_matches_the_delete_sets_of_indexed_words) {
  Vocab vocab = make_vocab({{"strength", 1},
                            {"aaaa", 1},
                            {"mississippi", 2},
                            {"zero", 0},
                            {"x", 1},
                            {"", 3},
                            {"\xc3\xa9t\xc3\xa9", 1},
                            {"ab", 1}});
  // The expected index is built by hand: every variant of every nonzero-frequency word, sorted by
  // hash then id, with equal pairs dropped. "zero" is skipped and the empty word contributes the
  // variant "".
  std::vector<DeletionEntry> want;
  for (std::uint32_t id = 0; id < vocab.words.size(); ++id) {
    if (vocab.freqs[id] == 0) continue;
    for (const std::string& v : delete_variants(vocab.words[id])) want.push_back({fnv1a64(v), id});
  }
  std::sort(want.begin(), want.end(), [](const DeletionEntry& a, const DeletionEntry& b) {
    return std::make_pair(a.hash, a.id) < std::make_pair(b.hash, b.id);
  });
  want.erase(std::unique(want.begin(), want.end()), want.end());
  DeletionIndex index = build_deletion_index(vocab);
  ASSERT_EQ(index.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(index.at(i), want[i]) << i;
}

// The cases show lookups reach words within two deletions on either side. "helo" finds "help"
// through the shared "hel", and "wrld" finds "word" through "wd".
TEST(deletion_index, lookup_finds_words_within_two_deletions_or_insertions) {
  Vocab vocab = sample_vocab();
  vocab.deletion_index = build_deletion_index(vocab);
  auto lookup = [&](const char* token) {
    std::vector<std::string> words;
    for (std::uint32_t id : symspell_lookup(vocab.deletion_index, token))
      words.emplace_back(vocab.words[id]);
    // Sorted so the expectations do not depend on the order of returned ids.
    std::sort(words.begin(), words.end());
    return words;
  };
  using Words = std::vector<std::string>;
  EXPECT_EQ(lookup("helo"), (Words{"hello", "help"}));
  EXPECT_EQ(lookup("hellooo"), (Words{"hello"}));
  EXPECT_EQ(lookup("wrld"), (Words{"word", "world"}));
  EXPECT_EQ(lookup("ghost"), (Words{})) << "words of frequency 0 are never found";
  EXPECT_EQ(lookup("abbas"), (Words{"abba"}));
  EXPECT_EQ(lookup(""), (Words{""}));
  EXPECT_EQ(lookup("zzzzzz"), (Words{}));
  EXPECT_TRUE(symspell_lookup(DeletionIndex{}, "anything").empty());
}

TEST(deletion_index, fingerprint_depends_on_indexed_words_and_ids_only) {
  std::uint64_t base = vocab_fingerprint(make_vocab({{"one", 5}, {"two", 7}, {"three", 0}}));
  // Only whether a frequency is zero matters: 5 and 7 against 900 and 1 give the same fingerprint.
  // Dropping a word, renaming one, reordering ids or indexing "three" changes it.
  EXPECT_EQ(base, vocab_fingerprint(make_vocab({{"one", 900}, {"two", 1}, {"three", 0}})));
  EXPECT_NE(base, vocab_fingerprint(make_vocab({{"one", 5}, {"two", 0}, {"three", 0}})));
  EXPECT_NE(base, vocab_fingerprint(make_vocab({{"one", 5}, {"too", 7}, {"three", 0}})));
  EXPECT_NE(base, vocab_fingerprint(make_vocab({{"two", 7}, {"one", 5}, {"three", 0}})));
  EXPECT_NE(base, vocab_fingerprint(make_vocab({{"one", 5}, {"two", 7}, {"three", 1}})));
  EXPECT_EQ(vocab_fingerprint(Vocab{}), 0xcbf29ce484222327ull);
  // The fingerprint is written as 16 zero-padded lower-case hex digits.
  EXPECT_EQ(deletion_cache_file_name(0xabc), "drel-symspell-0000000000000abc.bin");
}

TEST(deletion_index, cache_file_is_written_byte_for_byte) {
  TempDir dir;
  Vocab vocab = make_vocab({{"ab", 1}, {"c", 0}, {"d", 3}});
  // One fill writes both the record file and its stamp, so exactly two names appear.
  fill_deletion_index(vocab, dir.path());
  EXPECT_EQ(file_names(dir.path()), (std::set<std::string>{"drel-symspell-e13edd87403dc612.bin",
                                                           "drel-index-e13edd87403dc612.ok"}));
  // Records of 8 bytes of hash and 4 of word id, little-endian, sorted by hash then id:
  // "ab" (id 0), "d" (id 2), "a" (id 0), "b" (id 0); "c" has frequency 0.
  EXPECT_EQ(hex(read(dir.file("drel-symspell-e13edd87403dc612.bin"))),
            "6a9845b507449c0800000000"
            "73e701864cd963af02000000"
            "8cec01864cdc63af00000000"
            "a5f101864cdf63af00000000");
  // The in-memory records are the file's bytes.
  EXPECT_EQ(vocab.deletion_index.records(), read(dir.file("drel-symspell-e13edd87403dc612.bin")));
}

TEST(deletion_index, cache_round_trip_equals_a_fresh_build) {
  TempDir dir;
  std::string cache = sys::join(dir.path(), "nested/cache");
  Vocab first = sample_vocab();
  // "nested/cache" does not exist yet; the read below shows the folders are created and the file
  // written.
  fill_deletion_index(first, cache);
  std::string name = deletion_cache_file_name(vocab_fingerprint(first));
  ASSERT_EQ(read(sys::join(cache, name)), std::string(build_deletion_index(first).records()));

  // A valid file is used as it is: drop one record whose word stays covered elsewhere.
  std::string records(first.deletion_index.records());
  // Rewriting the file invalidates the stamp, so the shortened file is checked again and still
  // passes.
  records.erase(0, kDeletionRecordSize);
  ASSERT_TRUE(sys::write_file(sys::join(cache, name), records));
  Vocab second = sample_vocab();
  fill_deletion_index(second, cache);
  EXPECT_EQ(second.deletion_index.records(), records);
  EXPECT_EQ(read(sys::join(cache, name)), records) << "a valid cache is not rewritten";
}

// Returns the records of `index` with the record at `i` changed by `edit`.
std::string edited(const DeletionIndex& index, std::size_t i,
                   void (*edit)(std::string&, std::size_t)) {
  std::string records(index.records());
  edit(records, i * kDeletionRecordSize);
  return records;
}

TEST(deletion_index, damaged_cache_files_are_rebuilt_and_rewritten) {
  Vocab reference = sample_vocab();
  DeletionIndex built = build_deletion_index(reference);
  std::uint32_t ghost = *word_id(reference, "ghost");
  std::size_t last = built.size() - 1;
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"13 bytes", std::string(built.records().substr(0, 13))},
      {"empty for a vocabulary with indexed words", ""},
      {"one record short of a word", ""},
      {"records swapped", edited(built, 0,
                                 [](std::string& r, std::size_t at) {
                                   // Swaps records 0 and 1, breaking the hash-then-id order.
                                   std::swap_ranges(r.begin() + at, r.begin() + at + 12,
                                                    r.begin() + at + 12);
                                 })},
      {"id beyond the vocabulary", edited(built, last,
                                          [](std::string& r, std::size_t at) {
                                            // Every id byte of the last record becomes 0x7f, an id
                                            // far beyond the ten words.
                                            r[at + 8] = r[at + 9] = r[at + 10] = r[at + 11] =
                                                '\x7f';
                                          })},
      {"id of a word of frequency 0", ""},
      {"duplicate record", std::string(built.records()).append(built.records().substr(last * 12))},
  };
  // A file that lacks every record of the word "a" (id 5) is as sorted as the real one.
  for (std::size_t i = 0; i < built.size(); ++i) {
    // Every record whose id is 5 is left out; the file stays sorted but no longer covers "a".
    if (built.id_at(i) != 5) cases[2].bytes += built.records().substr(i * 12, 12);
  }
  cases[5].bytes = built.records();
  // ghost's id is 4, below 256, so one low byte followed by three zeros is its little-endian form.
  cases[5].bytes.replace(last * 12 + 8, 4, std::string{static_cast<char>(ghost), 0, 0, 0});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string path = dir.file(deletion_cache_file_name(vocab_fingerprint(reference)));
    ASSERT_TRUE(sys::write_file(path, c.bytes));
    Vocab vocab = sample_vocab();
    fill_deletion_index(vocab, dir.path());
    // Each damaged file is replaced by a fresh build, in memory and on disk alike.
    EXPECT_EQ(vocab.deletion_index.records(), built.records());
    EXPECT_EQ(read(path), built.records());
  }
}

TEST(deletion_index, an_index_read_from_the_cache_outlives_moves_copies_and_a_rewrite) {
  TempDir dir;
  Vocab vocab = sample_vocab();
  fill_deletion_index(vocab, dir.path());
  const std::string built(vocab.deletion_index.records());
  std::string path = dir.file(deletion_cache_file_name(vocab_fingerprint(vocab)));
  // read_cache checks the file against the frequencies, which decide which ids may appear.
  auto read = DeletionIndex::read_cache(path, vocab.freqs.to_vector());
  ASSERT_TRUE(read) << read.error();

  DeletionIndex moved = std::move(read).value();
  DeletionIndex copy = moved;
  DeletionIndex assigned;
  assigned = std::move(moved);
  // A moved-from index is left empty rather than sharing the bytes.
  EXPECT_TRUE(moved.empty());
  EXPECT_EQ(moved.records(), "");
  // Another process replaces the file by renaming its own over it; what we read stays.
  ASSERT_TRUE(sys::write_file(dir.file("other"), std::string(24, 'x')));
  ASSERT_TRUE(sys::rename_over(dir.file("other"), path));
  // The copy and the assignee keep the records as first read, and lookups through them match the
  // built index.
  for (const DeletionIndex* index : {&copy, &assigned}) {
    EXPECT_EQ(index->records(), built);
    EXPECT_EQ(symspell_lookup(*index, "helo"), symspell_lookup(vocab.deletion_index, "helo"));
  }
}

TEST(deletion_index, large_cache_files_are_checked_across_every_slice) {
  // Over a million records, so the check runs in slices; faults sit where slices meet.
  Vocab vocab;
  for (std::uint64_t i = 0; i < 30000; ++i) {
    std::string word = "w";  // then eight scattered letters, so few deletions repeat
    // Eight letters come from repeated division of (i + 1) times the constant, so the 30000 words
    // share few deletions. Frequencies 1 to 7 index every word.
    for (std::uint64_t n = (i + 1) * 0x9E3779B97F4A7C15ull, k = 0; k < 8; ++k, n /= 26)
      word.push_back(static_cast<char>('a' + n % 26));
    add_word(vocab, word, 1 + i % 7);
  }
  const std::string built(build_deletion_index(vocab).records());
  const std::size_t records = built.size() / kDeletionRecordSize;
  // The record count must pass 2^20 so the check runs in slices.
  ASSERT_GT(records, std::size_t{1} << 20);
  auto swapped_at = [&](std::size_t i) {
    std::string r = built;
    // Swaps record `i` with record `i + 1`.
    std::swap_ranges(r.begin() + i * 12, r.begin() + i * 12 + 12, r.begin() + i * 12 + 12);
    return r;
  };
  std::string bad_id = built;
  // The id of the record at the quarter mark becomes 0x7f7f7f7f.
  bad_id.replace((records / 4) * 12 + 8, 4, std::string(4, '\x7f'));
  struct Case {
    const char* name;
    std::string bytes;
    bool valid;
  } cases[] = {
      {"valid", built, true},
      {"swap across the middle", swapped_at(records / 2 - 1), false},
      {"swap across a quarter", swapped_at(records * 3 / 4 - 1), false},
      {"swap at the end", swapped_at(records - 2), false},
      {"id beyond the vocabulary at a slice start", bad_id, false},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir.file("cache.bin");
    ASSERT_TRUE(sys::write_file(path, c.bytes));
    auto index = DeletionIndex::read_cache(path, vocab.freqs.to_vector());
    // Only the untouched file is accepted, and then its records come back unchanged.
    EXPECT_EQ(index.has_value(), c.valid);
    if (index) {
      EXPECT_EQ(index->records(), built);
    }
  }
}

TEST(deletion_index, empty_cache_of_a_vocabulary_without_indexed_words_is_kept) {
  TempDir dir;
  Vocab vocab = make_vocab({{"zero", 0}});
  std::string path = dir.file(deletion_cache_file_name(vocab_fingerprint(vocab)));
  ASSERT_TRUE(sys::write_file(path, ""));
  // A modification time of 10^18 ns cannot match a fresh write, so an unchanged time shows the
  // file was reused.
  std::int64_t old_time = 1'000'000'000'000'000'000;
  ASSERT_TRUE(sys::set_modified_ns(path, old_time));
  fill_deletion_index(vocab, dir.path());
  EXPECT_TRUE(vocab.deletion_index.empty());
  EXPECT_EQ(*sys::modified_ns(path), old_time);
}

TEST(deletion_index, writing_removes_other_cache_files_only) {
  TempDir dir;
  TempDir outside;
  std::string target = outside.file("drel-symspell-00000000000000aa.bin");
  ASSERT_TRUE(sys::write_file(target, "keep me"));
  ASSERT_TRUE(sys::write_file(dir.file("drel-symspell-0000000000000001.bin"), "old"));
  ASSERT_TRUE(sys::write_file(dir.file("drel-symspell-0000000000000001.tmp4242"), "other process"));
  ASSERT_TRUE(sys::write_file(dir.file("drel-symspell-\xff.bin"), "invalid name"));
  ASSERT_TRUE(sys::write_file(dir.file("notes.bin"), "other name"));
  ASSERT_TRUE(sys::make_dirs(dir.file("drel-symspell-folder.bin")));
  ASSERT_EQ(::symlink(target.c_str(), dir.file("drel-symspell-link.bin").c_str()), 0);

  Vocab vocab = sample_vocab();
  fill_deletion_index(vocab, dir.path());
  std::string name = deletion_cache_file_name(vocab_fingerprint(vocab));
  // The other prefixed .bin files go, including the one with an undecodable name. The directory,
  // the link, a recent temporary file and unrelated names stay.
  EXPECT_EQ(
      file_names(dir.path()),
      (std::set<std::string>{name, stamp_of(name), "drel-symspell-0000000000000001.tmp4242",
                             "notes.bin", "drel-symspell-folder.bin", "drel-symspell-link.bin"}));
  // Removing the link leaves its target intact.
  EXPECT_EQ(read(target), "keep me");
}

TEST(deletion_index, a_link_at_the_temporary_name_is_not_written_through) {
  TempDir dir;
  TempDir outside;
  std::string victim = outside.file("victim");
  ASSERT_TRUE(sys::write_file(victim, "precious"));
  Vocab vocab = sample_vocab();
  std::string name = deletion_cache_file_name(vocab_fingerprint(vocab));
  // The writer's temporary name swaps the trailing "bin" for "tmp" plus the process id; a link is
  // planted there first.
  std::string tmp = dir.file(name.substr(0, name.size() - 3) + "tmp" + std::to_string(::getpid()));
  ASSERT_EQ(::symlink(victim.c_str(), tmp.c_str()), 0);
  fill_deletion_index(vocab, dir.path());
  EXPECT_EQ(read(victim), "precious");
  EXPECT_EQ(read(dir.file(name)), std::string(vocab.deletion_index.records()));
  // The link is gone, its target unchanged, and only the cache file and stamp remain.
  EXPECT_EQ(file_names(dir.path()), (std::set<std::string>{name, stamp_of(name)}));
}

TEST(deletion_index, cache_failures_leave_the_index_built_in_memory) {
  TempDir dir;
  Vocab reference = sample_vocab();
  std::string built(build_deletion_index(reference).records());
  std::string name = deletion_cache_file_name(vocab_fingerprint(reference));

  // The cache "folder" is a file: nothing can be written.
  ASSERT_TRUE(sys::write_file(dir.file("blocked"), ""));
  Vocab vocab = sample_vocab();
  // The cache folder path names a regular file, so nothing can be written; the index is still
  // built.
  fill_deletion_index(vocab, dir.file("blocked"));
  EXPECT_EQ(vocab.deletion_index.records(), built);

  // A folder stands at the cache file's path: the rename fails and our temporary file goes.
  ASSERT_TRUE(sys::make_dirs(dir.file(name)));
  ASSERT_TRUE(sys::write_file(dir.file("drel-symspell-0000000000000001.bin"), "old"));
  Vocab again = sample_vocab();
  fill_deletion_index(again, dir.path());
  EXPECT_EQ(again.deletion_index.records(), built);
  EXPECT_EQ(file_names(dir.path()),
            (std::set<std::string>{"blocked", name, "drel-symspell-0000000000000001.bin"}));

  Vocab none = sample_vocab();
  // Without a folder the index is built in memory only.
  fill_deletion_index(none, std::nullopt);
  EXPECT_EQ(none.deletion_index.records(), built);
}

TEST(deletion_index, empty_vocabulary_builds_an_empty_index) {
  TempDir dir;
  Vocab vocab;
  fill_deletion_index(vocab, dir.path());
  EXPECT_TRUE(vocab.deletion_index.empty());
  // An empty vocabulary still writes an empty file and a stamp, named by the fingerprint checked
  // above.
  EXPECT_EQ(file_names(dir.path()), (std::set<std::string>{"drel-symspell-cbf29ce484222327.bin",
                                                           "drel-index-cbf29ce484222327.ok"}));
  Vocab again;
  fill_deletion_index(again, dir.path());
  EXPECT_TRUE(again.deletion_index.empty());
}

TEST(deletion_index, writing_removes_temporary_files_left_over_an_hour_ago) {
  TempDir dir;
  // Two hours back, in nanoseconds, past the one-hour limit.
  const std::int64_t two_hours_ago = sys::wall_ns() - std::int64_t{7200} * 1000000000;
  for (const char* name : {"drel-symspell-0000000000000001.tmp4242",
                           "drel-index-0000000000000001.ok.tmp4242", "drel-symspell-notes.tmp"}) {
    ASSERT_TRUE(sys::write_file(dir.file(name), "killed writer"));
    ASSERT_TRUE(sys::set_modified_ns(dir.file(name), two_hours_ago));
  }
  ASSERT_TRUE(sys::write_file(dir.file("drel-symspell-0000000000000002.tmp77"), "live writer"));
  ASSERT_TRUE(sys::write_file(dir.file("other.tmp1"), "not ours"));
  ASSERT_TRUE(sys::set_modified_ns(dir.file("other.tmp1"), two_hours_ago));
  Vocab vocab = sample_vocab();
  fill_deletion_index(vocab, dir.path());
  std::string name = deletion_cache_file_name(vocab_fingerprint(vocab));
  // The two stale temporary files with hex names are removed. A recent one, an old one with
  // another prefix, and the old "notes.tmp" without a process id all stay.
  EXPECT_EQ(file_names(dir.path()),
            (std::set<std::string>{name, stamp_of(name), "drel-symspell-0000000000000002.tmp77",
                                   "other.tmp1", "drel-symspell-notes.tmp"}));
}

TEST(deletion_index, a_changed_cache_file_is_checked_again) {
  // A stamp names the file as it was checked; rewriting the file in place (same size,
  // records out of order) makes it a file to check, which then fails and is rebuilt.
  TempDir dir;
  Vocab vocab = sample_vocab();
  fill_deletion_index(vocab, dir.path());
  const std::string built(vocab.deletion_index.records());
  const std::string path = dir.file(deletion_cache_file_name(vocab_fingerprint(vocab)));
  std::string swapped = built;
  // Swaps the first two records; the size is unchanged.
  std::swap_ranges(swapped.begin(), swapped.begin() + 12, swapped.begin() + 12);
  ASSERT_TRUE(sys::write_file(path, swapped));
  Vocab again = sample_vocab();
  fill_deletion_index(again, dir.path());
  EXPECT_EQ(again.deletion_index.records(), built);
  EXPECT_EQ(read(path), built);
}

TEST(deletion_index, a_stamped_file_with_ids_beyond_the_words_is_used_without_harm) {
  // Someone who can write the cache folder can forge a stamp; ids are still checked where
  // the search uses them.
  TempDir dir;
  Vocab vocab = sample_vocab();
  const std::uint64_t fingerprint = vocab_fingerprint(vocab);
  const std::string path = dir.file(deletion_cache_file_name(fingerprint));
  std::string forged(build_deletion_index(vocab).records());
  // Each id is overwritten with the little-endian bytes of 0x7fffffff.
  for (std::size_t at = 8; at < forged.size(); at += 12) forged.replace(at, 4, "\xff\xff\xff\x7f");
  ASSERT_TRUE(sys::write_file(path, forged));
  auto identity = sys::file_identity(path);
  ASSERT_TRUE(identity);
  // The stamp holds device, inode, size and the two timestamps, space-separated and ending in a
  // newline. It matches the forged file, so the file is taken without a check.
  ASSERT_TRUE(sys::write_file(
      dir.file(stamp_of(deletion_cache_file_name(fingerprint))),
      std::to_string(identity->device) + " " + std::to_string(identity->inode) + " " +
          std::to_string(identity->size) + " " + std::to_string(identity->modified_ns) + " " +
          std::to_string(identity->changed_ns) + "\n"));
  fill_deletion_index(vocab, dir.path());
  EXPECT_EQ(vocab.deletion_index.records(), forged);
  // Every id the lookup returns is one of the forged ids, and the lookup completes.
  for (std::uint32_t id : symspell_lookup(vocab.deletion_index, "helo")) EXPECT_GE(id, 0x7f000000u);
}

TEST(deletion_index, cache_folder_from_the_environment) {
  support::ScopedEnv env;
  env.set("DREL_CACHE_DIR", "/data/drel-cache");
  env.set("LOCALAPPDATA", "/data/local");
  env.set("XDG_CACHE_HOME", "/data/xdg");
  env.set("HOME", "/home/someone");
  EXPECT_EQ(deletion_cache_folder(), "/data/drel-cache");
  // An empty DREL_CACHE_DIR counts as unset.
  env.set("DREL_CACHE_DIR", "");
  EXPECT_EQ(deletion_cache_folder(), "/data/local/TORV/cache");
  env.unset("LOCALAPPDATA");
  EXPECT_EQ(deletion_cache_folder(), "/data/xdg/TORV/cache");
  env.unset("XDG_CACHE_HOME");
  EXPECT_EQ(deletion_cache_folder(), "/home/someone/.cache/TORV/cache");
  env.unset("HOME");
  // With none of the four variables set there is no cache folder, and callers build in memory.
  EXPECT_EQ(deletion_cache_folder(), std::nullopt);
}

}  // namespace
}  // namespace torv::drel::engine
