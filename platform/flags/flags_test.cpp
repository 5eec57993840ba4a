/*
 * Tests FlagSet parsing through a Fixture that binds a small set of string, int, int64, float,
 * bool and repeatable flags to its own fields and collects everything the set prints into output.
 * Each test builds a fresh Fixture, calls Parse with an argument list, then checks the bound
 * fields, the leftover Args() and the printed text. Failing cases compare the error's exact
 * message, require it not to be marked HelpRequested, and require the output to be that message, a
 * line feed and Usage(). Help arguments fail too, but carry HelpRequested and print Usage() alone.
 */
#include "platform/flags/flags.h"

#include <gtest/gtest.h>

namespace platform::flags {
namespace {

// A small set shaped like the render command's flags.
struct Fixture {
  std::string task, prompt;
  int n = 0;
  std::int64_t seed = 0;
  double creativity = 0;
  bool verbose = false;
  std::vector<std::string> refs;
  std::string output;
  // The name given here heads the usage text as "Usage of render:".
  FlagSet set{"render"};

  Fixture() {
    set.String(&task, "task", "photo_restyle", "task name");
    set.String(&prompt, "prompt", "", "brief");
    set.Int(&n, "n", 1, "number of outputs 1..4");
    set.Int64(&seed, "seed", -1, "seed");
    set.Float64(&creativity, "creativity", -1, "0..1");
    set.Bool(&verbose, "v", false, "verbose");
    // The MultiValue is handed to the set and appends each -ref value to refs, so the flag may be
    // given more than once.
    set.Var(std::make_unique<MultiValue>(&refs), "ref", "reference image path (repeatable)");
    // Collecting all printed text lets the tests compare it exactly with error messages and
    // Usage().
    set.SetOutput([this](std::string_view s) { output += s; });
  }
};

TEST(FlagSetTest, AcceptsEveryClassicSpelling) {
  Fixture f;
  // Mixes one and two dashes, "=" and separate values, and a bare bool. Parsing ends at the first
  // non-flag "rest", so the later "-n 4" is left in Args() and n keeps 3.
  ASSERT_TRUE(f.set.Parse({"-task", "relight", "--prompt=a b", "-n=3", "--seed", "0", "-creativity", "0.5", "-v",
                           "-ref", "a.png", "--ref=b.png", "rest", "-n", "4"}));
  EXPECT_EQ(f.task, "relight");
  EXPECT_EQ(f.prompt, "a b");
  EXPECT_EQ(f.n, 3);  // parsing stopped at "rest"
  EXPECT_EQ(f.seed, 0);
  EXPECT_EQ(f.creativity, 0.5);
  EXPECT_TRUE(f.verbose);
  EXPECT_EQ(f.refs, (std::vector<std::string>{"a.png", "b.png"}));
  EXPECT_EQ(f.set.Args(), (std::vector<std::string>{"rest", "-n", "4"}));
  // A successful parse prints nothing.
  EXPECT_EQ(f.output, "");
}

TEST(FlagSetTest, DefaultsStayWhenFlagsAreAbsent) {
  Fixture f;
  // With no arguments every target keeps the default it was registered with, and refs stays empty.
  ASSERT_TRUE(f.set.Parse({}));
  EXPECT_EQ(f.task, "photo_restyle");
  EXPECT_EQ(f.n, 1);
  EXPECT_EQ(f.seed, -1);
  EXPECT_EQ(f.creativity, -1);
  EXPECT_TRUE(f.refs.empty());
}

TEST(FlagSetTest, StopsAtDoubleDashAndLoneDash) {
  Fixture f;
  // The "--" itself is consumed; only what follows it is left in Args().
  ASSERT_TRUE(f.set.Parse({"-n", "2", "--", "-n", "3"}));
  EXPECT_EQ(f.n, 2);
  EXPECT_EQ(f.set.Args(), (std::vector<std::string>{"-n", "3"}));

  Fixture g;
  // A lone "-" is not a flag: it ends parsing and stays first in Args().
  ASSERT_TRUE(g.set.Parse({"-", "-n", "3"}));
  EXPECT_EQ(g.n, 1);
  EXPECT_EQ(g.set.Args(), (std::vector<std::string>{"-", "-n", "3"}));
}

TEST(FlagSetTest, ValueMayLookLikeAFlag) {
  Fixture f;
  // A non-bool flag takes the next argument as its value even when it starts with a dash.
  ASSERT_TRUE(f.set.Parse({"-prompt", "-n"}));
  EXPECT_EQ(f.prompt, "-n");
}

TEST(FlagSetTest, BoolTakesExplicitValueOnlyAfterEquals) {
  Fixture f;
  // "-v=false" sets false, while the following "true" is not read as v's value and stays
  // positional.
  ASSERT_TRUE(f.set.Parse({"-v=false", "true"}));
  EXPECT_FALSE(f.verbose);
  EXPECT_EQ(f.set.Args(), (std::vector<std::string>{"true"}));
}

TEST(FlagSetTest, ProblemsAreReportedWithTheFlagList) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // "--bogus=1" is reported with one dash and no value part; three dashes and an empty name are
  // syntax errors.
  const Case cases[] = {
      {{"-bogus"}, "flag provided but not defined: -bogus"},
      {{"--bogus=1"}, "flag provided but not defined: -bogus"},
      {{"-prompt"}, "flag needs an argument: -prompt"},
      {{"-n", "two"}, "invalid value \"two\" for flag -n: parse error"},
      {{"-n", "99999999999"}, "invalid value \"99999999999\" for flag -n: value out of range"},
      {{"-creativity", "x1"}, "invalid value \"x1\" for flag -creativity: parse error"},
      {{"-v=maybe"}, "invalid boolean value \"maybe\" for -v: parse error"},
      {{"---n", "1"}, "bad flag syntax: ---n"},
      {{"-=1"}, "bad flag syntax: -=1"},
  };
  for (const auto& c : cases) {
    Fixture f;
    auto st = f.set.Parse(c.args);
    ASSERT_FALSE(st) << c.message;
    EXPECT_EQ(st.error().Message(), c.message);
    // Parse errors must not look like a help request, so a caller can tell the two apart.
    EXPECT_EQ(st.error().Find<HelpRequested>(), nullptr);
    EXPECT_EQ(f.output, c.message + "\n" + f.set.Usage());
  }
}

TEST(FlagSetTest, HelpPrintsUsageAndIsMarked) {
  // Each spelling counts as help even after a valid flag; the output is the usage text alone, with
  // no message line.
  for (const char* arg : {"-h", "-help", "--help"}) {
    Fixture f;
    auto st = f.set.Parse({"-n", "2", arg, "-n", "3"});
    ASSERT_FALSE(st);
    EXPECT_NE(st.error().Find<HelpRequested>(), nullptr) << arg;
    EXPECT_EQ(f.output, f.set.Usage());
  }
}

TEST(FlagSetTest, UsageListsFlagsByNameWithNonZeroDefaults) {
  Fixture f;
  // Flags are listed by name. A type word follows the name, and a bool has none, so its text goes
  // on the same line after a tab. Defaults show only when not the zero value, so prompt's "" and
  // v's false are left out, and string defaults are quoted.
  EXPECT_EQ(f.set.Usage(),
            "Usage of render:\n"
            "  -creativity float\n"
            "    \t0..1 (default -1)\n"
            "  -n int\n"
            "    \tnumber of outputs 1..4 (default 1)\n"
            "  -prompt string\n"
            "    \tbrief\n"
            "  -ref value\n"
            "    \treference image path (repeatable)\n"
            "  -seed int\n"
            "    \tseed (default -1)\n"
            "  -task string\n"
            "    \ttask name (default \"photo_restyle\")\n"
            "  -v\tverbose\n");
}

TEST(FlagSetTest, BackQuotedWordNamesTheArgument) {
  std::string dir;
  FlagSet set("x");
  // A back-quoted word in the text replaces the type word and loses its quotes, and each line of
  // the text gets its own indented line. Defaults() is the flag list without the "Usage of"
  // header.
  set.String(&dir, "out", "", "write to `folder`\nsecond line");
  EXPECT_EQ(set.Defaults(), "  -out folder\n    \twrite to folder\n    \tsecond line\n");
}

TEST(MultiValueTest, ShowsValuesJoinedByComma) {
  std::vector<std::string> values;
  MultiValue m(&values);
  // No values show as ""; each Set appends, and an "=" inside a value is kept as text.
  EXPECT_EQ(m.String(), "");
  ASSERT_TRUE(m.Set("a=1"));
  ASSERT_TRUE(m.Set("b"));
  EXPECT_EQ(m.String(), "a=1,b");
}

}  // namespace
}  // namespace platform::flags
