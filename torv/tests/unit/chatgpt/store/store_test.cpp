/*
 * Checks the record store from several sides. It covers how the root folder is chosen from
 * environment variables and how profile names map to folders. It covers the exact text written for
 * host and credentials records, and the errors, with line and column, when reading them back. It
 * also covers loading, saving, replacing and removing those files on disk, with owner-only modes.
 * Records are compared by their written text, so a round trip counts as equal only when every
 * field writes the same. Host ids come from random bytes through new_host_id, and
 * load_or_create_host gives each profile the root's id without its registration.
 */
#include "torv-llm/chatgpt/store/store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/sys/fs.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace torv::chatgpt {
namespace {

namespace fs = std::filesystem;

using support::TempDir;

// Returns a file's text, or its error message in angle brackets, so a failed read shows up in the
// compared value instead of stopping the test.
std::string slurp(const std::string& path) {
  auto text = sys::read_file(path);
  return text ? *text : "<" + text.error().message + ">";
}

// lstat makes a symlink report its own mode. 07777 keeps the permission bits plus setuid, setgid
// and sticky. A path that cannot be examined gives 0.
unsigned mode_of(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// Every field is set and the times are fixed, so the written form is the same on every run.
Credentials sample_credentials() {
  Credentials c;
  c.email = "ann@example.com";
  c.issuer = "https://issuer.test";
  c.subject = "user-1";
  c.client_id = "client-9";
  c.ext_agent_host_id = "urn:uuid:00000000-0000-4000-8000-000000000000";
  c.id_token = "h.p.s";
  c.access_token = "at";
  c.refresh_token = "rt";
  c.token_type = "Bearer";
  c.expires_in = 3600;
  c.scopes = {"openid", "chatgpt.tokens.use.direct"};
  c.saved_at = 1700000000;
  c.expires_at = 1700003600;
  return c;
}

// Compares two records by their written text, so every written field takes part in the comparison.
bool same(const Credentials& a, const Credentials& b) {
  return write_credentials(a) == write_credentials(b);
}

// The first variable in this order that applies decides the root. A set TORV_CHATGPT_DIR wins even
// when empty and is used exactly as given. An empty TORV_DATA_DIR, APPDATA, XDG_DATA_HOME or HOME
// falls through to the next. A relative XDG_DATA_HOME is skipped. With nothing set, the path is
// relative to the current folder.
TEST(store_root, first_rule_that_applies) {
  struct Case {
    const char* name;
    std::optional<std::string> dir, data, appdata, xdg, home, userprofile;
    std::string want;
  } cases[] = {
      {"dir wins, even empty", "", "/data", "/app", "/x", "/home", "/up", ""},
      {"dir as it is", "rel/../x", "/data", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
       "rel/../x"},
      {"data dir", std::nullopt, "/data", "/app", "/x", "/home", "/up", "/data/chatgpt"},
      {"empty data dir, appdata", std::nullopt, "", "/app", "/x", "/home", "/up",
       "/app/TORV/chatgpt"},
      {"xdg", std::nullopt, std::nullopt, "", "/x", "/home", "/up", "/x/TORV/chatgpt"},
      {"relative xdg ignored", std::nullopt, std::nullopt, std::nullopt, "x", "/home", "/up",
       "/home/.local/share/TORV/chatgpt"},
      {"home", std::nullopt, std::nullopt, "", "", "/home", "/up",
       "/home/.local/share/TORV/chatgpt"},
      {"userprofile", std::nullopt, std::nullopt, std::nullopt, std::nullopt, "", "/up",
       "/up/.local/share/TORV/chatgpt"},
      {"nothing set", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
       std::nullopt, "./.local/share/TORV/chatgpt"},
      {"invalid UTF-8 counts as unset", "\xC3(", std::nullopt, std::nullopt, std::nullopt, "/home",
       std::nullopt, "/home/.local/share/TORV/chatgpt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    support::ScopedEnv env;
    env.assign("TORV_CHATGPT_DIR", c.dir);
    env.assign("TORV_DATA_DIR", c.data);
    env.assign("APPDATA", c.appdata);
    env.assign("XDG_DATA_HOME", c.xdg);
    env.assign("HOME", c.home);
    env.assign("USERPROFILE", c.userprofile);
    EXPECT_EQ(store_root(), c.want);
  }
}

// "default" maps to the root itself and any other valid name to root/profiles/<name>; an empty
// root leaves a relative path.
TEST(store_handle, default_is_the_root_and_bad_names_never_form_a_path) {
  auto def = make_store_handle("/r", "default");
  ASSERT_TRUE(def);
  EXPECT_EQ(def->dir, "/r");
  auto work = make_store_handle("/r", "work");
  ASSERT_TRUE(work);
  EXPECT_EQ(work->dir, "/r/profiles/work");
  EXPECT_EQ(work->root, "/r");
  // 5 plus 35 characters make 40, the longest name allowed; 41 characters is rejected below.
  EXPECT_TRUE(make_store_handle("", "a-_09" + std::string(35, 'z')));  // 40 bytes
  auto empty_root = make_store_handle("", "work");
  EXPECT_EQ(empty_root->dir, "profiles/work");

  // Each rejected name breaks one rule: empty, uppercase, a dot, path parts, a non-ASCII letter, a
  // space, or 41 bytes.
  for (std::string bad : std::vector<std::string>{"", "Work", "a.b", "..", "../evil", "a/b", "/abs",
                                                  "caf\xC3\xA9", "a b", std::string(41, 'a')}) {
    SCOPED_TRACE(bad);
    auto got = make_store_handle("/r", bad);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(),
              "profile name '" + bad + "' must be 1-40 characters of a-z, 0-9, - or _");
  }
}

// The written form is fixed: two-space indent, keys in field order, null for absent optionals, and
// no final newline. A slash and non-ASCII bytes are written raw.
TEST(store_records, written_form_byte_for_byte) {
  HostRecord host;
  host.ext_agent_host_id = "urn:uuid:x";
  host.email = "a/b\xC3\xA9";
  EXPECT_EQ(write_host_record(host),
            "{\n"
            "  \"ext_agent_host_id\": \"urn:uuid:x\",\n"
            "  \"client_id\": null,\n"
            "  \"subject\": null,\n"
            "  \"email\": \"a/b\xC3\xA9\",\n"
            "  \"plan_welcome_shown\": false\n"
            "}");

  Credentials c = sample_credentials();
  c.email.reset();
  c.id_token = std::string("q\"b\\s\b\t\n\f\r\x01\x1f", 12);
  c.refresh_token.reset();
  // A negative expires_in is written as given, with no clamping.
  c.expires_in = -5;
  EXPECT_EQ(write_credentials(c),
            "{\n"
            "  \"email\": null,\n"
            "  \"issuer\": \"https://issuer.test\",\n"
            "  \"subject\": \"user-1\",\n"
            "  \"client_id\": \"client-9\",\n"
            "  \"ext_agent_host_id\": \"urn:uuid:00000000-0000-4000-8000-000000000000\",\n"
            "  \"id_token\": \"q\\\"b\\\\s\\b\\t\\n\\f\\r\\u0001\\u001f\",\n"
            "  \"access_token\": \"at\",\n"
            "  \"refresh_token\": null,\n"
            "  \"token_type\": \"Bearer\",\n"
            "  \"expires_in\": -5,\n"
            "  \"scopes\": [\n"
            "    \"openid\",\n"
            "    \"chatgpt.tokens.use.direct\"\n"
            "  ],\n"
            "  \"saved_at\": 1700000000,\n"
            "  \"expires_at\": 1700003600\n"
            "}");
  c.scopes.clear();
  // An empty scope list is written inline as [] rather than over several lines.
  EXPECT_NE(write_credentials(c).find("  \"scopes\": [],\n"), std::string::npos);

  // Reading the written text back must give a record that writes identically.
  auto back = read_credentials(write_credentials(c));
  ASSERT_TRUE(back) << back.error();
  EXPECT_TRUE(same(*back, c));
}

// Turns a read into one comparable string: the error text, or the record rewritten in its written
// form.
std::string read_host_outcome(const std::string& text) {
  auto got = read_host_record(text);
  if (!got) return got.error();
  return write_host_record(*got);
}

// Reading accepts an object in any key order, skipping unknown keys. It also accepts an array in
// field order. Fields after the host id may be left out of an object. A four-element array leaves
// plan_welcome_shown false, but three elements fail.
TEST(store_records, host_record_read_form) {
  const std::string id_only = "{\"ext_agent_host_id\": \"h\"}";
  const std::string blank =
      "{\n  \"ext_agent_host_id\": \"h\",\n  \"client_id\": null,\n  \"subject\": null,\n"
      "  \"email\": null,\n  \"plan_welcome_shown\": false\n}";
  const std::string full =
      "{\n  \"ext_agent_host_id\": \"h\",\n  \"client_id\": \"c\",\n  \"subject\": \"s\",\n"
      "  \"email\": \"\",\n  \"plan_welcome_shown\": true\n}";
  struct Case {
    std::string input, want;
  } cases[] = {
      {id_only, blank},
      {" \t\r\n{\"plan_welcome_shown\": true, \"extra\": {\"deep\": [1]}, \"ext_agent_host_id\": "
       "\"h\", \"email\": \"\", \"subject\": \"s\", \"client_id\": \"c\"}\n",
       full},
      {"[\"h\", \"c\", \"s\", \"\", true]", full},
      {"[\"h\", null, null, null]", blank},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"\xEF\xBB\xBF" + id_only, "expected value at line 1 column 1"},
      {"{\"ext_agent_host_id\": \"h\",\n \"client_id\": \"a\",\n \"client_id\": \"b\"}",
       "duplicate field `client_id` at line 3 column 12"},
      {"{\"client_id\": \"c\"}", "missing field `ext_agent_host_id` at line 1 column 18"},
      {"[\"h\", null, null]",
       "invalid length 3, expected struct HostRecord with 5 elements at line 1 column 17"},
      {"[\"h\", null, null, null, false, 1]", "trailing characters at line 1 column 32"},
      {"\"h\"", "invalid type: string \"h\", expected struct HostRecord at line 1 column 3"},
      {"null", "invalid type: null, expected struct HostRecord at line 1 column 4"},
      {"{\"ext_agent_host_id\": null}",
       "invalid type: null, expected a string at line 1 column 26"},
      {"{\"ext_agent_host_id\": \"h\", \"plan_welcome_shown\": null}",
       "invalid type: null, expected a boolean at line 1 column 53"},
      {"{\"ext_agent_host_id\": \"h\", \"client_id\": 7}",
       "invalid type: integer `7`, expected a string at line 1 column 41"},
      {id_only + " x", "trailing characters at line 1 column 28"},
      {"\f" + id_only, "expected value at line 1 column 1"},
  };
  // Space, tab, CR and LF around the value are skipped, but a byte-order mark or a form feed fails
  // at column 1. A repeated key or anything after the value is an error.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(read_host_outcome(c.input), c.want);
  }
}

// Each case changes one field of the written sample through `with`, so errors land on a known line
// of the text.
TEST(store_records, credentials_read_form) {
  const std::string written = write_credentials(sample_credentials());
  auto with = [&](const std::string& key, const std::string& value) {
    std::string text = written;
    // The value starts after the quote, key, quote, colon and space, that is key length plus 4;
    // for "email" that is 9 characters past the match.
    size_t at = text.find("\"" + key + "\": ") + key.size() + 4;
    size_t end = text.find_first_of(",\n", at);
    // The scope list spans several lines, so its value runs to the closing bracket instead of the
    // first comma or newline.
    if (text[at] == '[') end = text.find(']', at) + 1;
    return text.replace(at, end - at, value);
  };
  struct Case {
    std::string input, want;
  } cases[] = {
      {with("email", "null"), "ok"},
      {with("refresh_token", "null"), "ok"},
      {with("scopes", "[]"), "ok"},
      {with("expires_in", "-9223372036854775808"), "ok"},
      {with("expires_in", "1.5"),
       "invalid type: floating point `1.5`, expected i64 at line 11 column 19"},
      {with("expires_in", "1e3"),
       "invalid type: floating point `1000.0`, expected i64 at line 11 column 19"},
      {with("expires_in", "9223372036854775808"),
       "invalid value: integer `9223372036854775808`, expected i64 at line 11 column 35"},
      {with("saved_at", "\"1\""), "invalid type: string \"1\", expected i64 at line 16 column 17"},
      {with("issuer", "null"), "invalid type: null, expected a string at line 3 column 16"},
      {with("scopes", "\"openid\""),
       "invalid type: string \"openid\", expected a sequence at line 12 column 20"},
      {with("scopes", "[1]"), "invalid type: integer `1`, expected a string at line 12 column 14"},
      {"{\"issuer\": \"i\"}", "missing field `subject` at line 1 column 15"},
      {"[null, \"i\", \"s\", \"c\", \"h\", \"t\", \"a\", null, \"Bearer\", 1, [], 2]",
       "invalid length 12, expected struct Credentials with 13 elements at line 1 column 62"},
      {"[null, \"i\", \"s\", \"c\", \"h\", \"t\", \"a\", null, \"Bearer\", 1, [\"x\"], 2, 3]",
       "ok"},
      {"7", "invalid type: integer `7`, expected struct Credentials at line 1 column 1"},
  };
  // expires_in accepts every i64 down to the minimum. A float, an exponent form, or one past the
  // maximum fails. The array form needs all 13 fields, and 12 fail.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto got = read_credentials(c.input);
    EXPECT_EQ(got ? "ok" : got.error(), c.want);
  }
  // The unchanged written text reads back to the sample exactly.
  auto round = read_credentials(written);
  ASSERT_TRUE(round);
  EXPECT_TRUE(same(*round, sample_credentials()));
}

// Loading from a missing folder succeeds with no record and creates nothing. A damaged or
// unreadable record fails with its path prefixed to the cause.
TEST(store_files, load_missing_creates_nothing_and_errors_carry_the_path) {
  TempDir tmp;
  std::string dir = tmp.file("profiles/work");
  auto none = load_host(dir);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
  auto no_credentials = load_credentials(tmp.path());
  ASSERT_TRUE(no_credentials);
  EXPECT_FALSE(no_credentials->has_value());
  EXPECT_FALSE(sys::exists(tmp.file("profiles")));

  ASSERT_TRUE(sys::write_file(tmp.file("credentials.json"), "{\"email\": null,"));
  auto damaged = load_credentials(tmp.path());
  ASSERT_FALSE(damaged);
  EXPECT_EQ(damaged.error(),
            tmp.file("credentials.json") + ": EOF while parsing a value at line 1 column 15");

  // A folder named host.json makes the read fail with the system's message after the path.
  ASSERT_TRUE(sys::make_dirs(tmp.file("host.json")));
  auto unreadable = load_host(tmp.path());
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error(), tmp.file("host.json") + ": Is a directory");
}

// Unknown keys are dropped when read, so the next save writes only the known fields.
TEST(store_files, unknown_keys_are_gone_after_the_next_save) {
  TempDir tmp;
  ASSERT_TRUE(sys::write_file(tmp.file("host.json"), "{\"ext_agent_host_id\": \"h\", \"old\": 1}"));
  auto host = load_host(tmp.path());
  ASSERT_TRUE(host && host->has_value());
  ASSERT_TRUE(save_host(tmp.path(), **host));
  EXPECT_EQ(slurp(tmp.file("host.json")), write_host_record(**host));
}

// A stale temporary file is overwritten by the new save and then renamed into place, so none is
// left.
TEST(store_files, save_replaces_a_leftover_temporary_file) {
  TempDir tmp;
  ASSERT_TRUE(sys::write_file(tmp.file(".credentials.json.tmp"), "half a save"));
  ASSERT_TRUE(save_credentials(tmp.path(), sample_credentials()));
  EXPECT_EQ(slurp(tmp.file("credentials.json")), write_credentials(sample_credentials()));
  EXPECT_FALSE(sys::exists(tmp.file(".credentials.json.tmp")));
  auto loaded = load_credentials(tmp.path());
  ASSERT_TRUE(loaded && loaded->has_value());
  EXPECT_TRUE(same(**loaded, sample_credentials()));
}

// A save writes a temporary file and then renames it over the record; whichever step fails, the
// previous record stays as it was.
TEST(store_files, failed_saves_keep_the_previous_file) {
  TempDir tmp;
  HostRecord before{"urn:uuid:before", std::nullopt, std::nullopt, std::nullopt, false};
  HostRecord after{"urn:uuid:after", "c", "s", "e", true};
  ASSERT_TRUE(save_host(tmp.path(), before));

  // A folder at the temporary path: creation fails and names that path.
  ASSERT_TRUE(sys::make_dirs(tmp.file(".host.json.tmp/inner")));
  auto blocked = save_host(tmp.path(), after);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error(), tmp.file(".host.json.tmp") + ": File exists");
  EXPECT_EQ(slurp(tmp.file("host.json")), write_host_record(before));
  std::filesystem::remove_all(tmp.file(".host.json.tmp"));

  // A folder at the final path: the rename fails with the system's text alone, the
  // temporary file stays, and the next save clears it.
  ASSERT_TRUE(sys::make_dirs(tmp.file("credentials.json/inner")));
  auto renamed = save_credentials(tmp.path(), sample_credentials());
  ASSERT_FALSE(renamed);
  EXPECT_EQ(renamed.error(), "Is a directory");
  EXPECT_TRUE(sys::exists(tmp.file(".credentials.json.tmp")));
  std::filesystem::remove_all(tmp.file("credentials.json"));
  ASSERT_TRUE(save_credentials(tmp.path(), sample_credentials()));
  EXPECT_FALSE(sys::exists(tmp.file(".credentials.json.tmp")));

  // A file where the profile folder's parent should be: the text names the folder asked for.
  ASSERT_TRUE(sys::write_file(tmp.file("profiles"), ""));
  auto no_dir = save_host(tmp.file("profiles/work"), after);
  ASSERT_FALSE(no_dir);
  // Only the prefix is compared, leaving the system's reason after it free.
  EXPECT_EQ(no_dir.error().rfind(tmp.file("profiles/work: "), 0), 0u) << no_dir.error();
}

// Removing from an empty or missing folder succeeds. A folder at the record's path fails with the
// system's text alone.
TEST(store_files, remove_credentials) {
  TempDir tmp;
  EXPECT_TRUE(remove_credentials(tmp.path()));
  EXPECT_TRUE(remove_credentials(tmp.file("missing/folder")));
  ASSERT_TRUE(save_credentials(tmp.path(), sample_credentials()));
  EXPECT_TRUE(remove_credentials(tmp.path()));
  EXPECT_FALSE(sys::exists(tmp.file("credentials.json")));
  ASSERT_TRUE(sys::make_dirs(tmp.file("credentials.json")));
  auto stuck = remove_credentials(tmp.path());
  ASSERT_FALSE(stuck);
  EXPECT_EQ(stuck.error(), "Is a directory");
}

TEST(store_files, created_folders_and_files_are_owner_only) {
  TempDir tmp;
  mode_t old_mask = ::umask(0);  // the modes must not depend on the caller's umask
  std::string root = tmp.file("a/b");
  auto work = make_store_handle(root, "work");
  // load_or_create_host creates both folder levels and both host records. The second save replaces
  // an existing file, and the replacement must keep the owner-only mode.
  auto host = load_or_create_host(*work);
  Status saved = save_credentials(work->dir, sample_credentials());
  Status resaved = save_credentials(work->dir, sample_credentials());
  ::umask(old_mask);
  ASSERT_TRUE(host) << host.error();
  ASSERT_TRUE(saved && resaved);
  for (std::string folder : {"a", "a/b", "a/b/profiles", "a/b/profiles/work"}) {
    SCOPED_TRACE(folder);
    EXPECT_EQ(mode_of(tmp.file(folder)), 0700u);
  }
  for (std::string file :
       {"a/b/host.json", "a/b/profiles/work/host.json", "a/b/profiles/work/credentials.json"}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(mode_of(tmp.file(file)), 0600u);
  }
}

// A new profile gets the root's host id with a blank registration, and the root record is written
// as well.
TEST(store_host, profiles_share_the_root_host_id) {
  TempDir tmp;
  auto work = make_store_handle(tmp.path(), "work");
  auto created = load_or_create_host(*work);
  ASSERT_TRUE(created) << created.error();
  const std::string id = created->ext_agent_host_id;
  HostRecord fresh{id, std::nullopt, std::nullopt, std::nullopt, false};
  EXPECT_EQ(slurp(tmp.file("host.json")), write_host_record(fresh));
  EXPECT_EQ(slurp(tmp.file("profiles/work/host.json")), write_host_record(fresh));

  // The root's registration is not copied, only its host id.
  HostRecord registered{id, "client-1", "sub-1", "a@b.c", true};
  ASSERT_TRUE(save_host(tmp.path(), registered));
  // Even after the root is registered, a new profile copies only its host id.
  auto home = load_or_create_host(*make_store_handle(tmp.path(), "home"));
  ASSERT_TRUE(home);
  EXPECT_EQ(write_host_record(*home), write_host_record(fresh));
  EXPECT_EQ(slurp(tmp.file("profiles/home/host.json")), write_host_record(fresh));

  // The default profile uses the root folder, so it reads the root's registered record unchanged.
  auto def = load_or_create_host(*make_store_handle(tmp.path(), "default"));
  ASSERT_TRUE(def);
  EXPECT_EQ(write_host_record(*def), write_host_record(registered));
  EXPECT_EQ(slurp(tmp.file("host.json")), write_host_record(registered));
}

// With injected bytes the id is fixed. All zero bytes still show version digit 4 and variant 8,
// and all 0xFF bytes show 4 and b, so those bits are forced over the random ones.
TEST(store_host, host_id_from_injected_bytes_and_failing_random) {
  auto fill = [](unsigned char value) {
    return [value](unsigned char* out, std::size_t size) -> Status {
      for (std::size_t i = 0; i < size; ++i) out[i] = value;
      return {};
    };
  };
  EXPECT_EQ(*new_host_id(fill(0x00)), "urn:uuid:00000000-0000-4000-8000-000000000000");
  EXPECT_EQ(*new_host_id(fill(0xFF)), "urn:uuid:ffffffff-ffff-4fff-bfff-ffffffffffff");

  TempDir tmp;
  // A failing random source passes its error straight through, and no host.json is written.
  auto broken = [](unsigned char*, std::size_t) -> Status { return fail("no entropy"); };
  auto got = load_or_create_host(*make_store_handle(tmp.path(), "default"), broken);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "no entropy");
  EXPECT_FALSE(sys::exists(tmp.file("host.json")));
}

// Each id has 45 characters: 9 for "urn:uuid:" plus 36. The dashes at 17, 22, 27 and 32 are the
// 8-4-4-4-12 positions offset by 9. Index 23 holds the version and index 28 the variant.
TEST(store_host, system_host_ids_are_version_4_uuids) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    auto id = new_host_id();
    ASSERT_TRUE(id) << id.error();
    SCOPED_TRACE(*id);
    ASSERT_EQ(id->size(), 45u);
    EXPECT_EQ(id->substr(0, 9), "urn:uuid:");
    for (size_t dash : {17u, 22u, 27u, 32u}) EXPECT_EQ((*id)[dash], '-');
    EXPECT_EQ((*id)[23], '4');
    EXPECT_NE(std::string("89ab").find((*id)[28]), std::string::npos);
    EXPECT_EQ(id->find_first_not_of("0123456789abcdef-", 9), std::string::npos);
    seen.insert(*id);
  }
  // 64 calls must give 64 distinct ids.
  EXPECT_EQ(seen.size(), 64u);
}

// Only entries under profiles that lead to folders with valid names are listed, following
// symlinks. A link to a folder counts, while broken links, links to files and plain files do not.
// "default" is listed like any other valid name.
TEST(store_listing, only_valid_names_of_folders) {
  TempDir tmp;
  EXPECT_TRUE(profile_names(tmp.path()).empty());
  const std::string p = tmp.file("profiles");
  const std::string forty(40, 'x');
  for (std::string dir :
       std::vector<std::string>{"work", "Work", "a.b", "default", forty, std::string(41, 'y')}) {
    ASSERT_TRUE(sys::make_dirs(p + "/" + dir));
  }
  ASSERT_TRUE(sys::make_dirs(tmp.file("elsewhere")));
  ASSERT_TRUE(sys::write_file(p + "/notes", ""));
  ASSERT_EQ(::symlink((tmp.file("elsewhere")).c_str(), (p + "/linked").c_str()), 0);
  ASSERT_EQ(::symlink((tmp.file("gone")).c_str(), (p + "/broken").c_str()), 0);
  ASSERT_EQ(::symlink((p + "/notes").c_str(), (p + "/tofile").c_str()), 0);

  std::vector<std::string> names = profile_names(tmp.path());
  std::set<std::string> got(names.begin(), names.end());
  // The list must equal the set in size, so no name is listed twice.
  EXPECT_EQ(names.size(), got.size());
  EXPECT_EQ(got, (std::set<std::string>{"default", "linked", "work", forty}));
}

// Scope matching is exact, with no trimming and no case folding.
TEST(store_scopes_and_clock, plan_scope_and_time_arithmetic) {
  EXPECT_TRUE(has_direct_scope({"openid", "chatgpt.tokens.use.direct"}));
  EXPECT_FALSE(has_direct_scope({}));
  EXPECT_FALSE(has_direct_scope({"chatgpt.tokens.use.direct "}));
  EXPECT_FALSE(has_direct_scope({"CHATGPT.TOKENS.USE.DIRECT"}));

  // Negative wall times clamp to 0, and nanoseconds are truncated: 1999999999 ns gives 1 second.
  EXPECT_EQ(secs_from_wall_ns(-1), 0u);
  EXPECT_EQ(secs_from_wall_ns(std::numeric_limits<std::int64_t>::min()), 0u);
  EXPECT_EQ(secs_from_wall_ns(1999999999), 1u);
  EXPECT_GT(now_secs(), 1600000000u);

  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  // Additions and subtractions clamp at the i64 limits instead of wrapping. For example, 0 minus
  // the minimum would be one past the maximum, so it gives the maximum.
  EXPECT_EQ(saturating_add(1700000000, 3600), 1700003600);
  EXPECT_EQ(saturating_add(1700000000, kMax), kMax);
  EXPECT_EQ(saturating_add(-5, kMin), kMin);
  EXPECT_EQ(saturating_sub(kMin, 1), kMin);
  EXPECT_EQ(saturating_sub(0, kMin), kMax);
  EXPECT_EQ(saturating_sub(10, 3), 7);
  // A u64 above the i64 maximum clamps to that maximum.
  EXPECT_EQ(to_signed_secs(std::numeric_limits<std::uint64_t>::max()), kMax);
  EXPECT_EQ(to_signed_secs(42), 42);
}

}  // namespace
}  // namespace torv::chatgpt
