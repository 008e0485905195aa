/*
 * Checks the order in which data_root and local_app_data choose a base folder from environment
 * variables. Each case gives every variable the rule reads a value, where nullopt means unset, so
 * the case describes the whole input. The first variable that is set, non-empty and valid decides
 * the result.
 */
#include "common/sys/data_root.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/sys/env.h"
#include "support/scoped_env.h"

namespace torv::sys {
namespace {

// Rule order: TORV_DATA_DIR is taken exactly as written, even when relative or containing "..".
// After that, APPDATA and then an absolute XDG_DATA_HOME each get "/TORV" appended, and a trailing
// slash is not doubled. Next, HOME and then USERPROFILE each get "/.local/share/TORV". With none
// of them usable, "." is the base.
TEST(data_root, first_rule_that_applies) {
  struct Case {
    const char* name;
    // An empty string skips its rule just as nullopt does. A value that is not valid UTF-8 counts
    // as unset, as the last case shows.
    std::optional<std::string> data, appdata, xdg, home, userprofile;
    std::string want;
  } cases[] = {
      {"data dir wins", "/d", "/a", "/x", "/h", "/u", "/d"},
      {"data dir as it is", "rel/../d", std::nullopt, "/x", "/h", std::nullopt, "rel/../d"},
      {"empty data dir, appdata", "", "/a", "/x", "/h", "/u", "/a/TORV"},
      {"appdata before xdg", std::nullopt, "/a", "/x", "/h", std::nullopt, "/a/TORV"},
      {"empty appdata, xdg", std::nullopt, "", "/x", "/h", "/u", "/x/TORV"},
      {"xdg with a trailing slash", std::nullopt, std::nullopt, "/x/", "/h", std::nullopt,
       "/x/TORV"},
      {"empty xdg, home", std::nullopt, std::nullopt, "", "/h", "/u", "/h/.local/share/TORV"},
      {"relative xdg ignored", std::nullopt, std::nullopt, "rel/data", "/h", std::nullopt,
       "/h/.local/share/TORV"},
      {"dot-relative xdg ignored", std::nullopt, std::nullopt, "./x", "/h", std::nullopt,
       "/h/.local/share/TORV"},
      {"home only", std::nullopt, std::nullopt, std::nullopt, "/h", std::nullopt,
       "/h/.local/share/TORV"},
      {"empty home, userprofile", std::nullopt, std::nullopt, std::nullopt, "", "/u",
       "/u/.local/share/TORV"},
      {"nothing set", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
       "./.local/share/TORV"},
      {"all empty", "", "", "", "", "", "./.local/share/TORV"},
      {"invalid UTF-8 counts as unset", "\xC3(", "\xff", "/\xfe", "/h", std::nullopt,
       "/h/.local/share/TORV"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    support::ScopedEnv env;
    env.assign("TORV_DATA_DIR", c.data);
    env.assign("APPDATA", c.appdata);
    env.assign("XDG_DATA_HOME", c.xdg);
    env.assign("HOME", c.home);
    env.assign("USERPROFILE", c.userprofile);
    EXPECT_EQ(data_root(), c.want);
  }
}

// The cache's base folder follows the same rule for its XDG variable as the data root.
TEST(local_app_data, first_rule_that_applies) {
  // LOCALAPPDATA is used as written. An absolute XDG_CACHE_HOME is used without a suffix, and HOME
  // gets "/.cache". Unlike data_root, there is no "." fallback, so with no usable variable the
  // result is nullopt.
  struct Case {
    const char* name;
    std::optional<std::string> local, xdg, home;
    std::optional<std::string> want;
  } cases[] = {
      {"local app data wins", "/l", "/x", "/h", "/l"},
      {"local app data as it is", "rel/l", "/x", "/h", "rel/l"},
      {"xdg", std::nullopt, "/x", "/h", "/x"},
      {"relative xdg ignored", std::nullopt, "rel", "/h", "/h/.cache"},
      {"dot-relative xdg ignored", std::nullopt, "./x", "/h", "/h/.cache"},
      {"empty xdg, home", "", "", "/h", "/h/.cache"},
      {"relative xdg and no home", std::nullopt, "rel", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    support::ScopedEnv env;
    env.assign("LOCALAPPDATA", c.local);
    env.assign("XDG_CACHE_HOME", c.xdg);
    env.assign("HOME", c.home);
    EXPECT_EQ(local_app_data(), c.want);
  }
}

}  // namespace
}  // namespace torv::sys
