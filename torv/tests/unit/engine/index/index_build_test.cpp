// The deletion index as built and as written to its cache file must be exactly the sorted,
// repeat-free (hash, id) pairs of the delete sets, whatever shape the vocabulary has.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/sys/fs.h"
#include "common/sys/process.h"
#include "drel/engine/index/deletion_cache.h"
#include "drel/engine/index/deletion_index.h"
#include "drel/engine/language/vocab.h"
#include "drel/engine/language/vocab_index.h"
#include "support/temp_dir.h"

namespace torv::drel::engine {
namespace {

// Returns the records of the index of `vocab` made the plain way: every delete string
// hashed on its own, all pairs sorted by (hash, id), repeats dropped.
std::string reference_records(const Vocab& vocab) {
  std::vector<std::pair<std::uint64_t, std::uint32_t>> pairs;
  for (std::uint32_t id = 0; id < vocab.words.size(); ++id) {
    if (vocab.freqs[id] == 0) continue;
    for (const std::string& v : delete_variants(vocab.words[id]))
      pairs.emplace_back(fnv1a64(v), id);
  }
  std::sort(pairs.begin(), pairs.end());
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
  std::string out;
  for (const auto& [hash, id] : pairs) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((hash >> (8 * i)) & 0xFF));
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((id >> (8 * i)) & 0xFF));
  }
  return out;
}

// Returns "same" for equal records, else where they first differ; a failure must not print
// megabytes of records.
std::string compare(std::string_view got, std::string_view want) {
  if (got == want) return "same";
  std::size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  return "record " + std::to_string(at / 12) + " differs (sizes " + std::to_string(got.size()) +
         " and " + std::to_string(want.size()) + ")";
}

// A vocabulary with what strains the build: every two-letter word and many three-letter
// ones (so a few short delete strings are shared by hundreds of words), runs of one
// letter, long words, non-ASCII bytes, the empty word and words of frequency 0.
Vocab strained_vocab() {
  Vocab vocab;
  for (char a = 'a'; a <= 'z'; ++a) {
    for (char b = 'a'; b <= 'z'; ++b) {
      add_word(vocab, std::string{a, b}, 1 + (a + b) % 5);
      add_word(vocab, std::string{a, b, static_cast<char>('a' + (a * b) % 26)}, (a + b) % 3);
    }
  }
  for (std::size_t n = 1; n <= 40; n += 3) add_word(vocab, std::string(n, 'z'), 2);
  std::uint64_t x = 12345;
  for (int i = 0; i < 3000; ++i) {
    std::string word;
    for (int k = 0, n = 4 + i % 11; k < n; ++k) {
      x = x * 6364136223846793005ull + 1442695040888963407ull;
      word.push_back(static_cast<char>('a' + (x >> 59) % 13));
    }
    add_word(vocab, word, i % 9);
  }
  add_word(vocab, "", 1);
  add_word(vocab, "caf\xc3\xa9 cr\xc3\xa8me", 1);
  add_word(vocab, "pneumonoultramicroscopicsilicovolcanoconiosis", 3);
  return vocab;
}

TEST(index_build, equals_the_plain_sorted_pairs) {
  struct Case {
    const char* name;
    Vocab vocab;
  } cases[] = {
      {"empty vocabulary", Vocab{}},
      {"only words of frequency 0",
       [] {
         Vocab v;
         add_word(v, "zero", 0);
         return v;
       }()},
      {"strained vocabulary", strained_vocab()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(compare(build_deletion_index(c.vocab).records(), reference_records(c.vocab)), "same");
  }
}

TEST(index_build, cache_file_written_through_its_mapping_equals_the_plain_records) {
  support::TempDir dir;
  Vocab vocab = strained_vocab();
  const std::string want = reference_records(vocab);
  ASSERT_GT(want.size(), std::size_t{1} << 20) << "enough records to fill every bucket";
  fill_deletion_index(vocab, dir.path());
  const std::string path = dir.file(deletion_cache_file_name(vocab_fingerprint(vocab)));
  auto written = sys::read_file(path);
  ASSERT_TRUE(written);
  EXPECT_EQ(compare(*written, want), "same");
  EXPECT_EQ(compare(vocab.deletion_index.records(), want), "same");
  EXPECT_FALSE(
      sys::exists(path.substr(0, path.size() - 3) + "tmp" + std::to_string(sys::process_id())));

  Vocab again = strained_vocab();
  fill_deletion_index(again, dir.path());
  EXPECT_EQ(compare(again.deletion_index.records(), want), "same") << "read back from the cache";
}

}  // namespace
}  // namespace torv::drel::engine
