// The language files' stamp: a run may skip reading the files only while every one of
// them is exactly as it was when last read whole, and long enough unchanged before that.

#include "drel/engine/language/source_stamp.h"

#include <gtest/gtest.h>

#include <string>

#include "common/sys/fs.h"
#include "drel/engine/language/vocab.h"
#include "support/scratch_test.h"

namespace torv::drel::engine {
namespace {

// Nanoseconds in one second, the unit of every time in stamps and identities.
constexpr std::int64_t kSecond = 1000000000;

// Gives each fake file values derived from its inode, with both times ending at or one second
// before `changed`, so a case can alter one field alone.
sys::FileIdentity identity(std::uint64_t inode, std::int64_t changed) {
  return {7, inode, 100 + inode, changed - kSecond, changed};
}

// Four file slots with the third absent. The latest time is 60 s and the reading is at 100 s, 40 s
// later, which the cases treat as long enough. The key is what trusted_key must return.
SourceStamp old_stamp() {
  SourceStamp s;
  s.files = {identity(1, 50 * kSecond), identity(2, 50 * kSecond), std::nullopt,
             identity(4, 60 * kSecond)};
  s.read_at_ns = 100 * kSecond;
  s.key = 0x1234abcd5678ef90ull;
  return s;
}

// Each case starts from identical sides and changes one thing. Only "unchanged" may return the
// key.
TEST(SourceStampTrust, OnlyIdenticalFilesChangedWellBeforeTheReading) {
  struct Case {
    const char* what;
    void (*change)(SourceStamp& stamp, SourceIdentities& now);
    bool trusted;
  };
  const Case cases[] = {
      {"unchanged", [](SourceStamp&, SourceIdentities&) {}, true},
      {"size differs", [](SourceStamp&, SourceIdentities& now) { now[0]->size += 1; }, false},
      {"inode differs", [](SourceStamp&, SourceIdentities& now) { now[1]->inode = 9; }, false},
      {"changed later", [](SourceStamp&, SourceIdentities& now) { now[3]->changed_ns += 1; },
       false},
      {"modified later", [](SourceStamp&, SourceIdentities& now) { now[3]->modified_ns += 1; },
       false},
      {"file appeared", [](SourceStamp&, SourceIdentities& now) { now[2] = identity(3, 1); },
       false},
      {"file vanished", [](SourceStamp&, SourceIdentities& now) { now[1].reset(); }, false},
      {"changed just before the reading",
       [](SourceStamp& s, SourceIdentities&) { s.read_at_ns = 60 * kSecond + kSecond; }, false},
      {"modified in the future",
       [](SourceStamp& s, SourceIdentities& now) {
         // Both sides agree here, yet a modification time of 500 s, later than the 100 s reading,
         // is still refused.
         s.files[0]->modified_ns = now[0]->modified_ns = 500 * kSecond;
       },
       false},
      {"no vocabulary",
       [](SourceStamp& s, SourceIdentities& now) { s.files[0].reset(), now[0].reset(); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SourceStamp stamp = old_stamp();
    // Starting from a copy of the stamp's files means only the case's change can make the two
    // sides differ.
    SourceIdentities now = stamp.files;
    c.change(stamp, now);
    auto key = trusted_key(stamp, now);
    EXPECT_EQ(key.has_value(), c.trusted);
    if (key) {
      EXPECT_EQ(*key, stamp.key);
    }
  }
}

class SourceStampFileTest : public support::ScratchTest {
 protected:
  SourceStampFileTest() : ScratchTest("source-stamp") {}
};

// The stamp must come back field by field. The damaged forms are: empty text, a missing last byte,
// trailing bytes, an extra line, another first line, and a last line with the wrong fields.
TEST_F(SourceStampFileTest, RoundTripsAndRefusesDamagedText) {
  const std::string path = file("stamp.ok");
  write_source_stamp(path, old_stamp());
  auto back = read_source_stamp(path);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->key, old_stamp().key);
  EXPECT_EQ(back->read_at_ns, old_stamp().read_at_ns);
  EXPECT_EQ(back->files, old_stamp().files);

  auto text = sys::read_file(path);
  ASSERT_TRUE(text);
  const std::string good = *text;
  for (const std::string& bad :
       {std::string(), good.substr(0, good.size() - 1), good + "x", good + "-\n",
        "drel language sources 2" + good.substr(good.find('\n')),
        good.substr(0, good.rfind("\n", good.size() - 2) + 1) + "1 2 3 4\n"}) {
    ASSERT_TRUE(sys::write_file(path, bad));
    EXPECT_FALSE(read_source_stamp(path)) << bad;
  }
  // A missing file gives no stamp instead of an error.
  EXPECT_FALSE(read_source_stamp(file("missing.ok")));
}

TEST_F(SourceStampFileTest, AChangedFileIsReadWholeDespiteAStamp) {
  const std::string data = file("english"), cache = file("cache");
  ASSERT_TRUE(sys::make_dirs(data));
  auto put = [&](const std::string& name, const std::string& text) {
    ASSERT_TRUE(sys::write_file(sys::join(data, name), text));
  };
  put("vocab.tsv", "cat\t40\ndog\t30\n");
  put("bigrams.tsv", "the cat\t2\n");
  auto first = load_vocab(data, cache);
  ASSERT_TRUE(first) << first.error();
  const std::string stamp_path = source_stamp_path(cache, data);
  auto stamp = read_source_stamp(stamp_path);
  ASSERT_TRUE(stamp);
  // With only two files written, slot 2 stays empty.
  EXPECT_EQ(stamp->files, current_identities(data));
  EXPECT_FALSE(stamp->files[2]);

  // Dated long after the files were written, the stamp is trusted while they stay.
  auto age = [&] {
    auto s = read_source_stamp(stamp_path);
    ASSERT_TRUE(s);
    // Moving the reading an hour later places every file's times well before it, so the stamp
    // becomes trusted.
    s->read_at_ns += 3600 * kSecond;
    write_source_stamp(stamp_path, *s);
    ASSERT_TRUE(trusted_key(*s, current_identities(data)));
  };
  age();
  auto same = load_vocab(data, cache);
  ASSERT_TRUE(same) << same.error();
  EXPECT_EQ(word_id(*same, "dog"), word_id(*first, "dog"));

  // A rewrite with the old modification time still changes the file's change time.
  auto modified = sys::modified_ns(sys::join(data, "vocab.tsv"));
  ASSERT_TRUE(modified);
  // The new text has the same 14 bytes as the old one, and its modification time is set back, so
  // only the change time can show the rewrite.
  put("vocab.tsv", "cat\t40\nemu\t30\n");
  ASSERT_TRUE(sys::set_modified_ns(sys::join(data, "vocab.tsv"), *modified));
  auto changed = load_vocab(data, cache);
  ASSERT_TRUE(changed) << changed.error();
  // "emu" present and "dog" gone prove the file was read again, not taken from the stamp.
  EXPECT_TRUE(word_id(*changed, "emu"));
  EXPECT_FALSE(word_id(*changed, "dog"));

  age();
  // After aging the stamp again, an invalid byte must still surface as an error, so the changed
  // file was read whole.
  put("vocab.tsv", "cat\t40\n\xff\t30\n");
  auto broken = load_vocab(data, cache);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), "vocab.tsv: stream did not contain valid UTF-8");
}

}  // namespace
}  // namespace torv::drel::engine
