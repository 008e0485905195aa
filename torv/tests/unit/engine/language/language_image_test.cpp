// The language image: a vocabulary read back from it answers every lookup as the parsed
// one does; a damaged or stale image is rebuilt; words added later extend it.

#include "drel/engine/language/language_image.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "common/sys/fs.h"
#include "drel/engine/index/deletion_index.h"
#include "drel/engine/language/vocab_index.h"
#include "support/files.h"
#include "support/scratch_test.h"

namespace torv::drel::engine {
namespace {

class LanguageImageTest : public support::ScratchTest {
 protected:
  LanguageImageTest() : ScratchTest("image-test") {}
  void SetUp() override {
    ScratchTest::SetUp();
    if (HasFatalFailure()) return;
    data_ = file("english");
    cache_ = file("cache");
    ASSERT_TRUE(sys::make_dirs(data_));
    write("vocab.tsv", "the\t900\nCat\t40\ncat\t50\nkitten\t3\nzero\t0\nphone\t7\nfone\t2\n");
    write("bigrams.tsv", "the cat\t12\ncat kitten\t+4\nthe dog\t3\n");
    write("context_unigrams.tsv", "<s>\t9\nthe\t10\n</s>\t4\ncat\t3\n");
    write("context_bigrams.tsv", "<s> the\t5\nthe cat\t7\ncat </s>\t2\n");
  }
  void write(const std::string& name, const std::string& text) {
    ASSERT_TRUE(sys::write_file(sys::join(data_, name), text));
  }
  Vocab load(bool cached) {
    auto vocab = load_vocab(data_, cached ? std::optional<std::string>(cache_) : std::nullopt);
    EXPECT_TRUE(vocab) << vocab.error();
    return vocab ? std::move(vocab).value() : Vocab{};
  }
  std::set<std::string> images() const {
    std::set<std::string> names;
    for (const std::string& n : support::file_names(cache_)) {
      if (n.size() > 4 && n.compare(n.size() - 4, 4, ".img") == 0) names.insert(n);
    }
    return names;
  }
  std::string data_, cache_;
};

// Compares the word tables of `got` with `want` through the lookups the engine makes.
void expect_same_words(const Vocab& got, const Vocab& want) {
  ASSERT_EQ(got.words.size(), want.words.size());
  for (std::size_t id = 0; id < want.words.size(); ++id) {
    SCOPED_TRACE(want.words[id]);
    EXPECT_EQ(got.words[id], want.words[id]);
    EXPECT_EQ(got.freqs[id], want.freqs[id]);
    EXPECT_EQ(word_id(got, want.words[id]), id);
    auto skeleton = got.skeletons.find(skeleton_key(want.words[id]));
    ASSERT_TRUE(skeleton);
    EXPECT_EQ(skeleton->to_vector(),
              want.skeletons.find(skeleton_key(want.words[id]))->to_vector());
  }
  ASSERT_EQ(got.by_len.size(), want.by_len.size());
  for (std::size_t n = 0; n < want.by_len.size(); ++n) {
    EXPECT_EQ(got.by_len[n].to_vector(), want.by_len[n].to_vector());
  }
  EXPECT_FALSE(word_id(got, "dog"));
  EXPECT_FALSE(got.skeletons.find("xyz"));
}

// Compares every table of `got` with `want` through the lookups the engine makes.
void expect_same(const Vocab& got, const Vocab& want) {
  expect_same_words(got, want);
  if (::testing::Test::HasFatalFailure()) return;
  for (const char* a : {"the", "cat", "dog"}) {
    for (const char* b : {"cat", "kitten", "dog"}) {
      EXPECT_EQ(bigram_count(got, a, b), bigram_count(want, a, b)) << a << " " << b;
    }
  }
  ASSERT_EQ(got.context.has_value(), want.context.has_value());
  if (!want.context) return;
  for (const char* a : {"<s>", "the", "cat", "</s>", "dog"}) {
    for (const char* b : {"the", "cat", "</s>", "dog"}) {
      EXPECT_EQ(context_log_ratio(*got.context, a, b), context_log_ratio(*want.context, a, b));
    }
  }
  EXPECT_EQ(got.context->counts.to_vector(), want.context->counts.to_vector());
  EXPECT_EQ(got.context->total, want.context->total);
}

TEST_F(LanguageImageTest, a_vocabulary_from_the_image_equals_the_parsed_one) {
  const Vocab parsed = load(false);
  const Vocab first = load(true);  // parses, writes the image and reads it back
  EXPECT_NE(first.image, nullptr);
  ASSERT_EQ(images().size(), 1u);
  EXPECT_EQ(images().begin()->rfind("drel-langdata-", 0), 0u);
  const Vocab mapped = load(true);
  EXPECT_NE(mapped.image, nullptr);
  expect_same(mapped, parsed);
  EXPECT_EQ(vocab_fingerprint(mapped), vocab_fingerprint(parsed));
  EXPECT_EQ(build_deletion_index(mapped).records(), build_deletion_index(parsed).records());
}

// Many repeated words leave fewer keys than lines, so the tables sized for the lines are
// laid out again for the keys; words added one by one are the reference.
TEST_F(LanguageImageTest, parsed_tables_equal_words_added_one_by_one) {
  std::string text;
  Vocab reference;
  for (int round = 0; round < 6; ++round) {
    for (const char* word : {"Night", "knight", "NIGHT", "phase", "faze"}) {
      const std::uint64_t count = static_cast<std::uint64_t>(round * 7 % 5 + 1);
      text += std::string(word) + "\t" + std::to_string(count) + "\r\n";
      add_word(reference, word, count);
    }
  }
  write("vocab.tsv", text);
  const Vocab parsed = load(false);
  expect_same_words(parsed, reference);
  (void)load(true);
  expect_same_words(load(true), reference);
}

TEST_F(LanguageImageTest, words_added_later_extend_the_image_as_they_extend_parsed_data) {
  (void)load(true);
  Vocab mapped = load(true);
  Vocab parsed = load(false);
  ASSERT_NE(mapped.image, nullptr);
  for (Vocab* v : {&mapped, &parsed}) {
    add_word(*v, "Lintforge", 50);  // new word
    add_word(*v, "ZERO", 50);       // a frozen word of frequency 0 joins the index
    add_word(*v, "the", 50);        // lower than the stored frequency: no change
    add_word(*v, "fonne", 50);      // a new word with the skeleton of "phone"
  }
  expect_same(mapped, parsed);
  EXPECT_EQ(vocab_fingerprint(mapped), vocab_fingerprint(parsed));
}

TEST_F(LanguageImageTest, damaged_or_stale_images_are_rebuilt) {
  (void)load(true);
  const std::string name = *images().begin();
  const std::string path = sys::join(cache_, name);
  const std::string good = sys::read_file(path).value();
  const Vocab parsed = load(false);
  std::string flipped = good;
  flipped[flipped.size() - 3] ^= 0x5A;
  for (const std::string& damaged : {flipped, good.substr(0, 20), std::string()}) {
    ASSERT_TRUE(sys::write_file(path, damaged));
    const Vocab rebuilt = load(true);
    EXPECT_NE(rebuilt.image, nullptr);
    expect_same(rebuilt, parsed);
    EXPECT_EQ(sys::read_file(path).value(), good);
  }
  // Other file bytes name another image; the old one goes.
  write("bigrams.tsv", "the cat\t13\n");
  const Vocab changed = load(true);
  EXPECT_EQ(bigram_count(changed, "the", "cat"), 13u);
  EXPECT_EQ(images().size(), 1u);
  EXPECT_NE(*images().begin(), name);
  EXPECT_EQ(bigram_count(load(true), "the", "cat"), 13u);
}

// Without the stamp that names it checked, the image is read whole and must pass its
// checksum: it is then used as it is, not written again.
TEST_F(LanguageImageTest, a_written_image_passes_its_own_checksum) {
  (void)load(true);
  const std::string path = sys::join(cache_, *images().begin());
  const auto written = sys::file_identity(path);
  ASSERT_TRUE(written);
  for (const std::string& name : support::file_names(cache_)) {
    if (name.size() > 3 && name.compare(name.size() - 3, 3, ".ok") == 0) {
      ASSERT_TRUE(sys::remove_file(sys::join(cache_, name)));
    }
  }
  const Vocab reopened = load(true);
  EXPECT_NE(reopened.image, nullptr);
  const auto now = sys::file_identity(path);
  ASSERT_TRUE(now);
  EXPECT_EQ(now->inode, written->inode);
  EXPECT_EQ(now->modified_ns, written->modified_ns);
}

TEST_F(LanguageImageTest, without_context_files_the_image_has_no_context_model) {
  ASSERT_TRUE(sys::remove_file(sys::join(data_, "context_bigrams.tsv")));
  (void)load(true);
  const Vocab mapped = load(true);
  ASSERT_NE(mapped.image, nullptr);
  EXPECT_FALSE(mapped.context);
  expect_same(mapped, load(false));
}

}  // namespace
}  // namespace torv::drel::engine
