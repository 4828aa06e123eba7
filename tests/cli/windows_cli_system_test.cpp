// The command line's Windows words: help paragraphs and command-line quoting.
#include <gtest/gtest.h>

#include "cli/cli_help.h"
#include "cli/cli_system.h"

namespace qv::cli {
namespace {

// A trailing backslash inside quotes is doubled so that it does not escape the closing quote, and
// embedded quotes get a backslash each. An ampersand or a space forces quotes. Backslashes not
// before a quote stay single, as in C:\data\out.csv, and the empty argument becomes "".
TEST(WindowsCliSystem, QuotesAsTheRuntimeSplitsArguments) {
  const struct {
    const char* argument;
    const char* quoted;
  } cases[] = {
      {"out.csv", "out.csv"},
      {"C:\\data\\out.csv", "C:\\data\\out.csv"},
      {"C:\\My Data\\out.csv", "\"C:\\My Data\\out.csv\""},
      {"C:\\My Data\\", "\"C:\\My Data\\\\\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"a&b", "\"a&b\""},
      {"", "\"\""},
  };
  for (const auto& c : cases) EXPECT_EQ(QuoteArgument(c.argument), c.quoted) << c.argument;
}

// Each language's help must name the Windows break key and none of the POSIX folder or signal
// words.
TEST(WindowsCliSystem, TheHelpSpeaksOfWindowsInTheMessagesLanguage) {
  for (Language language : {Language::English, Language::Japanese}) {
    const std::string help = UsageText(language);
    EXPECT_NE(help.find("Ctrl-Break"), std::string::npos);
    for (const char* posixOnly : {"XDG_CONFIG_HOME", "~/.config", "SIGHUP", "SIGTERM"}) {
      EXPECT_EQ(help.find(posixOnly), std::string::npos) << posixOnly;
    }
  }
  EXPECT_TRUE(UsageText(Language::Japanese).starts_with("使い方: quorvane-cli"));
}

}  // namespace
}  // namespace qv::cli
