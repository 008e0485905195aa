// The benchmark's settings overrides: what each variable accepts and where it lands.

#include "drel/bench/overrides.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "unit/bench/bench_fixture.h"

namespace torv::drel::bench {
namespace {

// parse_u64_override takes only an optional leading '+' followed by decimal digits, and leading
// zeros are allowed. Surrounding blanks, a minus sign, a fraction, an exponent, an empty string
// and a lone '+' are all rejected. The largest value is 2^64 − 1, and one more is rejected as
// overflow instead of wrapping.
TEST(parse_override, unsigned_table) {
  struct Case {
    const char* text;
    std::optional<std::uint64_t> want;
  };
  const Case cases[] = {
      {"40", 40},
      {"+40", 40},
      {"007", 7},
      {"-1", {}},
      {"4.5", {}},
      {" 40", {}},
      {"40 ", {}},
      {"", {}},
      {"+", {}},
      {"1e3", {}},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_u64_override(c.text), c.want);
  }
}

// parse_double_override accepts a sign, "3." and ".5", and exponents with either letter case and a
// sign. A value that underflows ("1e-400") becomes 0.0, but one that overflows ("1e999") is
// rejected. The named values inf and nan, hex, a comma decimal, a doubled sign, an incomplete
// exponent and surrounding blanks are all rejected.
TEST(parse_override, double_table) {
  struct Case {
    const char* text;
    std::optional<double> want;
  };
  const Case cases[] = {
      {"1e-3", 0.001}, {"0.5", 0.5},    {"+2", 2.0},  {"-1.25", -1.25}, {"3.", 3.0}, {".5", 0.5},
      {"1E+2", 100.0}, {"1e-400", 0.0}, {"0.5x", {}}, {"", {}},         {" 1", {}},  {"1 ", {}},
      {".", {}},       {"e5", {}},      {"1e", {}},   {"1e+", {}},      {"inf", {}}, {"nan", {}},
      {"1e999", {}},   {"0x10", {}},    {"1,5", {}},  {"--1", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_double_override(c.text), c.want);
  }
}

// Sets the benchmark variables for one test and removes them afterwards.
class OverridesFromEnv : public ::testing::Test {
 protected:
  void TearDown() override {
    // Unsets all six variables after every test, so values set here cannot reach later tests in
    // the same process.
    for (const char* name : kNames) ::unsetenv(name);
  }
  // These are the variables overrides_from_env reads, in the order of the BenchOverrides fields.
  static constexpr const char* kNames[] = {"DREL_EXHAUSTIVE",    "DREL_RARE_FREQ",
                                           "DREL_FALLBACK_COST", "DREL_KEEP_REAL",
                                           "DREL_REAL_MAX",      "DREL_CTX"};
};

TEST_F(OverridesFromEnv, present_values_are_read_and_others_ignored) {
  // The variables are cleared first because the process environment may already hold some of them.
  for (const char* name : kNames) ::unsetenv(name);
  // With nothing set, exhaustive is false and every optional setting is empty.
  BenchOverrides none = overrides_from_env();
  EXPECT_FALSE(none.exhaustive);
  EXPECT_FALSE(none.rare_freq || none.fallback_cost || none.keep_real_bonus ||
               none.real_word_max_cost || none.context_weight);

  ::setenv("DREL_EXHAUSTIVE", "0", 1);
  ::setenv("DREL_RARE_FREQ", "+40", 1);
  ::setenv("DREL_FALLBACK_COST", "2.5", 1);
  ::setenv("DREL_KEEP_REAL", "", 1);
  ::setenv("DREL_REAL_MAX", "0.5x", 1);
  ::setenv("DREL_CTX", "1e-3", 1);
  BenchOverrides got = overrides_from_env();
  // DREL_EXHAUSTIVE is on when the variable is present at all, even as "0". An unparsable value,
  // such as an empty DREL_KEEP_REAL or "0.5x", leaves only its own setting empty.
  EXPECT_TRUE(got.exhaustive);
  EXPECT_EQ(got.rare_freq, 40u);
  EXPECT_EQ(got.fallback_cost, 2.5);
  EXPECT_FALSE(got.keep_real_bonus);
  EXPECT_FALSE(got.real_word_max_cost);
  EXPECT_EQ(got.context_weight, 0.001);

  ::setenv("DREL_EXHAUSTIVE", "", 1);
  ::setenv("DREL_RARE_FREQ", "-1", 1);
  // An empty DREL_EXHAUSTIVE still counts as present, while "-1" is rejected by the unsigned
  // parser.
  got = overrides_from_env();
  EXPECT_TRUE(got.exhaustive);
  EXPECT_FALSE(got.rare_freq);

  ::setenv("DREL_EXHAUSTIVE", "\xff", 1);  // not UTF-8: counts as absent
  EXPECT_FALSE(overrides_from_env().exhaustive);
}

TEST(apply_overrides, sets_the_named_settings_only) {
  engine::Engine e = testing::small_engine();
  e.exhaustive = true;
  engine::EngineConfig defaults = e.config;
  // exhaustive is always written from the overrides, so a default BenchOverrides turns it off.
  // Empty optionals leave the config as it was.
  apply_overrides(e, BenchOverrides{});
  EXPECT_FALSE(e.exhaustive);
  EXPECT_EQ(e.config.rare_freq, defaults.rare_freq);
  EXPECT_EQ(e.fallback_cost, 1.0);

  // The fields are given by position in this order: exhaustive, rare_freq, fallback_cost,
  // keep_real_bonus, real_word_max_cost, context_weight.
  apply_overrides(e, BenchOverrides{true, 40, 2.0, 7.0, 0.5, 0.25});
  EXPECT_TRUE(e.exhaustive);
  EXPECT_EQ(e.config.rare_freq, 40u);
  EXPECT_EQ(e.fallback_cost, 2.0);
  EXPECT_EQ(e.config.keep_real_bonus, 7.0);
  EXPECT_EQ(e.config.real_word_max_cost, 0.5);
  EXPECT_EQ(e.config.context_weight, 0.25);
  // cost_weight has no override, so it keeps its default.
  EXPECT_EQ(e.config.cost_weight, defaults.cost_weight);
}

}  // namespace
}  // namespace torv::drel::bench
