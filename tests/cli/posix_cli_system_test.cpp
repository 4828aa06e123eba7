// The command line's POSIX words: help paragraphs and shell quoting.
#include <gtest/gtest.h>

#include "cli/cli_help.h"
#include "cli/cli_system.h"

namespace qv::cli {
namespace {

// Plain ASCII and Japanese arguments stay bare, and a space or dollar sign forces single quotes.
// An embedded single quote becomes close quote, escaped quote, reopen. The empty argument becomes
// '' so that it still passes as one word.
TEST(PosixCliSystem, QuotesWhatAShellWouldSplitOrExpand) {
  const struct {
    const char* argument;
    const char* quoted;
  } cases[] = {
      {"out.csv", "out.csv"}, {"東京都", "東京都"},     {"a b.csv", "'a b.csv'"},
      {"it's", "'it'\\''s'"}, {"$HOME/x", "'$HOME/x'"}, {"", "''"},
  };
  for (const auto& c : cases) EXPECT_EQ(QuoteArgument(c.argument), c.quoted) << c.argument;
}

// Both languages must name the POSIX settings variable and the hangup signal, and neither may name
// the Windows break key.
TEST(PosixCliSystem, TheHelpSpeaksOfThisSystemInTheMessagesLanguage) {
  for (Language language : {Language::English, Language::Japanese}) {
    const std::string help = UsageText(language);
    EXPECT_NE(help.find("XDG_CONFIG_HOME"), std::string::npos);
    EXPECT_NE(help.find("SIGHUP"), std::string::npos);
    EXPECT_EQ(help.find("Ctrl-Break"), std::string::npos);
  }
  EXPECT_TRUE(UsageText(Language::Japanese).starts_with("使い方: quorvane-cli"));
  EXPECT_TRUE(UsageText(Language::English).starts_with("Usage: quorvane-cli"));
}

}  // namespace
}  // namespace qv::cli
