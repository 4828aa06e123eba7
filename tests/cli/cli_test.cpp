// quorvane-cli in-process: options, settings and exit codes over an in-memory register.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "cli/cli_options.h"
#include "cli/cli_run.h"
#include "platform/cp932.h"
#include "support/fake_transport.h"
#include "support/register_pages.h"
#include "support/server_process.h"

namespace qv::cli {
namespace {

using test::FakeTransport;

TEST(ParseCommandLine, ReadsEveryOption) {
  ParsedCommandLine parsed = ParseCommandLine(
      {"--kind", "CT", "--prefectures", "27,01,13,27", "--name", "東京 太郎", "--katakana",
       "--license-from", "0012345", "--license-to", "", "--sort", "5", "--origin",
       "https://example.test", "--ca-file", "ca.pem", "--output", "out.csv"});
  ASSERT_EQ(parsed.action, ParsedCommandLine::Action::Run) << parsed.error;
  const SearchCriteria& c = parsed.options.criteria;
  EXPECT_EQ(c.kind, RegistryKind::CT);
  EXPECT_EQ(c.prefectures, (std::vector<int>{0, 12, 26})) << "ascending, without repeats";
  EXPECT_EQ(c.name, Cp932("東京 太郎"));
  EXPECT_EQ(c.nameScript, NameScript::Katakana);
  EXPECT_EQ(c.licenseNoFrom, "0012345");
  EXPECT_EQ(c.licenseNoTo, "");
  EXPECT_EQ(c.sortChoice, 5);
  EXPECT_EQ(parsed.options.origin, "https://example.test");
  EXPECT_EQ(parsed.options.caFile, "ca.pem");
  EXPECT_EQ(parsed.options.outputPath, "out.csv");

  ParsedCommandLine all =
      ParseCommandLine({"--kind", "MS", "--prefectures", "all", "--output", "x"});
  ASSERT_EQ(all.action, ParsedCommandLine::Action::Run);
  EXPECT_EQ(all.options.criteria.prefectures.size(), 47u);
  EXPECT_FALSE(all.options.quiet);
}

TEST(ParseCommandLine, TakesInlineValuesRangesNamesAndQuiet) {
  ParsedCommandLine parsed =
      ParseCommandLine({"--kind=CT", "--prefectures=45-47,東京都,1-2,13", "--name=a=b", "--quiet",
                        "--sort=3", "--output=out.csv", "--license-to="});
  ASSERT_EQ(parsed.action, ParsedCommandLine::Action::Run) << parsed.error;
  const SearchCriteria& c = parsed.options.criteria;
  EXPECT_EQ(c.kind, RegistryKind::CT);
  EXPECT_EQ(c.prefectures, (std::vector<int>{0, 1, 12, 44, 45, 46}));
  EXPECT_EQ(c.name, "a=b") << "only the first '=' splits";
  EXPECT_EQ(c.sortChoice, 3);
  EXPECT_EQ(c.licenseNoTo, "");
  EXPECT_EQ(parsed.options.outputPath, "out.csv");
  EXPECT_TRUE(parsed.options.quiet);

  EXPECT_EQ(ParseCommandLine({"--list-prefectures"}).action,
            ParsedCommandLine::Action::ListPrefectures);
  std::string list = PrefectureListText();
  EXPECT_TRUE(list.starts_with("01 北海道\n")) << list;
  EXPECT_NE(list.find("\n13 東京都\n"), std::string::npos);
  EXPECT_TRUE(list.ends_with("\n47 沖縄県\n"));
}

TEST(ParseCommandLine, RejectsBadInputWithAMessageNamingIt) {
  struct Case {
    std::vector<std::string> extra;
    std::string mentions;
  } cases[] = {
      {{"--prefectures", "0"}, "'0'"},
      {{"--prefectures", "48"}, "'48'"},
      {{"--prefectures", "13,,14"}, "''"},
      {{"--prefectures", "tokyo"}, "'tokyo'"},
      {{"--prefectures", "東京"}, "'東京'"},  // names are whole
      {{"--prefectures", "7-1"}, "'7-1'"},
      {{"--prefectures", "1-48"}, "'1-48'"},
      {{"--prefectures", "1-"}, "'1-'"},
      {{"--prefectures=13-"}, "'13-'"},
      {{"--kind="}, "MS or CT"},
      {{"--output="}, "--output needs a file name"},
      {{"--katakana=yes"}, "--katakana takes no value"},
      {{"--quiet=1"}, "--quiet takes no value"},
      {{"--license-from", "12a"}, "--license-from"},
      {{"--license-to", "12345678"}, "at most 7"},
      {{"--sort", "8"}, "--sort"},
      {{"--name", "한국"}, "'한'"},  // no Shift-JIS form
      {{"--kind", "XX"}, "MS or CT"},
      {{"--colour"}, "'--colour'"},
      {{"--output"}, "needs a value"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--kind", "MS", "--prefectures", "13", "--output", "o.csv"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    ParsedCommandLine parsed = ParseCommandLine(args);
    EXPECT_EQ(parsed.action, ParsedCommandLine::Action::Error) << c.mentions;
    EXPECT_NE(parsed.error.find(c.mentions), std::string::npos) << parsed.error;
  }
  EXPECT_EQ(ParseCommandLine({"--kind", "MS", "--output", "o"}).action,
            ParsedCommandLine::Action::Error);
  EXPECT_EQ(ParseCommandLine({"--help"}).action, ParsedCommandLine::Action::Help);
}

class RunCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test::MakeTempDir("cli");
    env_.settingsFile = dir_ / "qvn.ini";
    env_.makeTransport = [this](const TransportSettings& settings) {
      settings_ = settings;
      return std::make_unique<test::BorrowedTransport>(http_);
    };
    env_.pause = [](std::chrono::milliseconds) {};
    env_.out = &out_;
    env_.err = &err_;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  int Run(std::vector<std::string> extra) {
    std::vector<std::string> args = {"--kind", "MS",       "--prefectures",
                                     "13",     "--output", (dir_ / "out.csv").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunCli(args, env_);
  }

  void WriteIni(const std::string& text) { std::ofstream(dir_ / "qvn.ini") << text; }

  std::filesystem::path dir_;
  FakeTransport http_;
  TransportSettings settings_;
  CliEnvironment env_;
  std::ostringstream out_, err_;
};

TEST_F(RunCliTest, ExitCodesFollowTheOutcome) {
  // Nothing found.
  http_.AddSearchPage(test::ResultPage("0", {}));
  EXPECT_EQ(Run({"--origin", "https://register.test"}), kExitNothingFound);
  // A failure page.
  http_.AddSearchPage(test::FailurePage());
  EXPECT_EQ(Run({"--origin", "https://register.test"}), kExitSiteFailure);
  // No answer at all (no more search pages): the register could not be reached.
  EXPECT_EQ(Run({"--origin", "https://register.test"}), kExitSiteFailure);
}

TEST_F(RunCliTest, RowsWrittenExitZeroAndProgressIsUtf8) {
  http_.AddSearchPage(test::ResultPage("1", {{"0001", "本店"}}));
  EXPECT_EQ(Run({"--origin", "https://register.test/"}), kExitRowsWritten) << err_.str();
  EXPECT_NE(err_.str().find("[1/1] マンション管理業者 - 東京都 : 1/1 件 取得中..."),
            std::string::npos)
      << err_.str();
  EXPECT_EQ(settings_.origin, "https://register.test") << "trailing slash dropped";
  EXPECT_TRUE(std::filesystem::exists(dir_ / "out.csv"));
  EXPECT_NE(err_.str().find("detail page(s) could not be fetched"), std::string::npos);
}

TEST_F(RunCliTest, QuietKeepsOnlyWarningsAndErrors) {
  http_.AddSearchPage(test::ResultPage("1", {{"0001", "本店"}}));
  EXPECT_EQ(Run({"--origin=https://register.test", "--quiet"}), kExitRowsWritten);
  EXPECT_EQ(err_.str().find("東京都"), std::string::npos) << "no progress: " << err_.str();
  EXPECT_EQ(err_.str().find("written to"), std::string::npos) << "no summary: " << err_.str();
  EXPECT_NE(err_.str().find("detail page(s) could not be fetched"), std::string::npos);

  err_.str("");
  http_.AddSearchPage(test::FailurePage());
  EXPECT_EQ(Run({"--origin=https://register.test", "--quiet"}), kExitSiteFailure);
  EXPECT_NE(err_.str().find("could not be reached"), std::string::npos) << err_.str();
}

TEST_F(RunCliTest, OriginAndCaFileComeFromTheSettingsFileUnlessOverridden) {
  WriteIni(
      "[Config]\r\nName=x\r\n[register]\r\norigin=https://from-ini.test:8443\r\nCAFile=/etc/"
      "ca.pem\r\n");
  http_.AddSearchPage(test::ResultPage("0", {}));
  EXPECT_EQ(Run({}), kExitNothingFound) << err_.str();
  EXPECT_EQ(settings_.origin, "https://from-ini.test:8443");
  EXPECT_EQ(settings_.caFile, "/etc/ca.pem");
  EXPECT_EQ(http_.Requests().at(0).referrer, "https://from-ini.test:8443/TAKKEN/mansionKensaku.do");

  http_.AddSearchPage(test::ResultPage("0", {}));
  EXPECT_EQ(Run({"--origin", "https://cli.test", "--ca-file", "mine.pem"}), kExitNothingFound);
  EXPECT_EQ(settings_.origin, "https://cli.test");
  EXPECT_EQ(settings_.caFile, "mine.pem");
}

TEST_F(RunCliTest, ConfigurationErrorsExitTwoBeforeAnyRequest) {
  EXPECT_EQ(Run({}), kExitUsage) << "no origin anywhere";
  EXPECT_NE(err_.str().find("Origin="), std::string::npos) << err_.str();
  EXPECT_NE(err_.str().find((dir_ / "qvn.ini").string()), std::string::npos);

  for (const char* origin :
       {"http://plain.test", "https://host/path", "https://host:99999", "https://user@host"}) {
    EXPECT_EQ(Run({"--origin", origin}), kExitUsage) << origin;
  }

  std::vector<std::string> args = {"--kind",        "MS",
                                   "--prefectures", "13",
                                   "--origin",      "https://register.test",
                                   "--output",      (dir_ / "no-such-folder" / "out.csv").string()};
  EXPECT_EQ(RunCli(args, env_), kExitUsage);
  EXPECT_TRUE(http_.Requests().empty());
}

TEST_F(RunCliTest, AStopRequestExitsWith130) {
  JobFlags flags;
  env_.flags = &flags;
  http_.AddSearchPage(test::ResultPage("2", {{"0001", "本店"}, {"0002", "本店"}}));
  http_.OnRequest([&flags](const FakeTransport::Request& r) {
    if (r.method == "GET") flags.stopRequested = true;
  });
  EXPECT_EQ(Run({"--origin", "https://register.test"}), kExitInterrupted);
  EXPECT_NE(err_.str().find("interrupted; 0 whole row(s)"), std::string::npos) << err_.str();
}

}  // namespace
}  // namespace qv::cli
