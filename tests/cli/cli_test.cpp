// quorvane-cli in-process: options, settings and exit codes over an in-memory register.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

#include "cli/cli_options.h"
#include "cli/cli_run.h"
#include "cli/scheduled_run.h"
#include "job/output_file.h"
#include "job/run_criteria.h"
#include "platform/cp932.h"
#include "platform/record_file.h"
#include "platform/system_error_text.h"
#include "register/detail_pages.h"
#include "support/fake_transport.h"
#include "support/register_pages.h"
#include "support/temp_dir.h"

namespace qv::cli {
namespace {

using test::FakeTransport;

// Tests the quorvane-cli front end in process. ParseCommandLine is checked on its own, while
// RunCli runs through the RunCliTest fixture, whose CliEnvironment replaces the network, clock,
// pauses, timestamps and message streams with test doubles. A RunCli test queues search pages and
// detail pages on a FakeTransport, runs, then checks the exit code, the text in err_, the output,
// the run's file beside it (PartFileOf) and the requests the fake recorded. Further tests cover
// console line width, choosing a language from locale variables, and the helpers that fill output
// names and build the resume command.
std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Every option at once in the separated form; the prefectures are given 1-based with a repeat and
// come back 0-based, sorted and deduplicated: 27,01,13,27 becomes {26,0,12,26} and then {0,12,26}.
TEST(ParseCommandLine, ReadsEveryOption) {
  ParsedCommandLine parsed = ParseCommandLine(
      {"--kind", "CT", "--prefectures", "27,01,13,27", "--name", "東京 太郎", "--katakana",
       "--license-from", "0012345", "--license-to", "", "--sort", "5", "--origin",
       "https://example.test", "--ca-file", "ca.pem", "--output", "out.csv"});
  // Streaming parsed.error on failure shows why the parse did not yield Action::Run instead of
  // only the enum mismatch.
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

  // The word "all" expands to the whole list of 47 prefectures, and without --quiet the quiet flag
  // stays false.
  ParsedCommandLine all =
      ParseCommandLine({"--kind", "MS", "--prefectures", "all", "--output", "x"});
  ASSERT_EQ(all.action, ParsedCommandLine::Action::Run);
  EXPECT_EQ(all.options.criteria.prefectures.size(), 47u);
  EXPECT_FALSE(all.options.quiet);
}

TEST(ParseCommandLine, TakesInlineValuesRangesNamesAndQuiet) {
  // The inline "--opt=value" form, with ranges and full names mixed: 45-47 gives 44,45,46, 東京都
  // gives 12 and 1-2 gives 0,1, merged with 13 into one sorted list.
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

  // --list-prefectures is its own action; the listed text uses two-digit 1-based codes, one
  // prefecture per line, each line ending with a newline.
  EXPECT_EQ(ParseCommandLine({"--list-prefectures"}).action,
            ParsedCommandLine::Action::ListPrefectures);
  std::string list = PrefectureListText();
  EXPECT_TRUE(list.starts_with("01 北海道\n")) << list;
  EXPECT_NE(list.find("\n13 東京都\n"), std::string::npos);
  EXPECT_TRUE(list.ends_with("\n47 沖縄県\n"));
}

TEST(ParseCommandLine, TakesLowerCaseKindsAndNamesWithoutTheirEnd) {
  // Kinds are case-insensitive, and a prefecture name without its final character still matches
  // when exactly one prefecture starts with it, so 東京 gives 12 and 沖 gives 46.
  ParsedCommandLine parsed = ParseCommandLine(
      {"--kind", "ct", "--prefectures", "東京,大阪,京都,北海道,沖", "--output", "o"});
  ASSERT_EQ(parsed.action, ParsedCommandLine::Action::Run) << parsed.error;
  EXPECT_EQ(parsed.options.criteria.kind, RegistryKind::CT);
  EXPECT_EQ(parsed.options.criteria.prefectures, (std::vector<int>{0, 12, 25, 26, 46}));
  EXPECT_EQ(ParseCommandLine({"--kind=ms", "--prefectures=13", "--output=o"}).options.criteria.kind,
            RegistryKind::MS);
}

// Each case appends one bad option to an otherwise valid command line; the error must contain the
// quoted offending text, so a message that drops the value fails the test.
TEST(ParseCommandLine, RejectsBadInputWithAMessageNamingIt) {
  struct Case {
    std::vector<std::string> extra;
    std::string mentions;
  } cases[] = {
      {{"--prefectures", "0"}, "'0'"},
      {{"--prefectures", "48"}, "'48'"},
      {{"--prefectures", "13,,14"}, "''"},
      {{"--prefectures", "tokyo"}, "'tokyo'"},
      {{"--prefectures", "\xe6\x9d"}, "'\xe6\x9d'"},  // half of 東: no name starts with it
      {{"--prefectures", "福"}, "'福' fits more than one prefecture: 福島県, 福井県, 福岡県"},
      {{"--prefectures", "13,大"}, "大阪府, 大分県"},
      {{"--prefectures", "東京都府"}, "'東京都府'"},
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
  // A later option with the same name overrides the earlier valid one, which is how "--prefectures
  // 0" replaces the default 13 here.
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--kind", "MS", "--prefectures", "13", "--output", "o.csv"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    ParsedCommandLine parsed = ParseCommandLine(args);
    EXPECT_EQ(parsed.action, ParsedCommandLine::Action::Error) << c.mentions;
    EXPECT_NE(parsed.error.find(c.mentions), std::string::npos) << parsed.error;
  }
  // Leaving out --prefectures is itself an error, and --help with nothing else parses as
  // Action::Help instead.
  EXPECT_EQ(ParseCommandLine({"--kind", "MS", "--output", "o"}).action,
            ParsedCommandLine::Action::Error);
  EXPECT_EQ(ParseCommandLine({"--help"}).action, ParsedCommandLine::Action::Help);
}

// The output's name and the format agree: a name without an extension gets
// the format's, a name whose extension says another format is refused.
TEST(ParseCommandLine, TheOutputsNameAndFormatAgree) {
  // A table of option sets: output is the expected final path, or nullptr when the name's
  // extension contradicts the format, in which case format names the --format text the error must
  // mention.
  const struct {
    std::vector<std::string> args;
    const char* output;  // nullptr: refused
    OutputFormat format;
  } cases[] = {
      {{"--output", "ms-{date}"}, "ms-{date}.csv", OutputFormat::Csv},
      {{"--format", "xlsx", "--output", "ms-{date}"}, "ms-{date}.xlsx", OutputFormat::Xlsx},
      {{"--format=csv", "--output", "dir.d/ms"}, "dir.d/ms.csv", OutputFormat::Csv},
      {{"--output", "ms.XLSX"}, "ms.XLSX", OutputFormat::Xlsx},
      {{"--format", "xlsx", "--output", "ms.Xlsx"}, "ms.Xlsx", OutputFormat::Xlsx},
      {{"--output", "ms.txt"}, "ms.txt", OutputFormat::Csv},
      {{"--format", "csv", "--output", "ms.txt"}, "ms.txt", OutputFormat::Csv},
      {{"--format", "xlsx", "--output", "x.csv"}, nullptr, OutputFormat::Xlsx},
      {{"--format", "xlsx", "--output", "x.txt"}, nullptr, OutputFormat::Xlsx},
      {{"--format", "csv", "--output", "x.xlsx"}, nullptr, OutputFormat::Csv},
  };
  // The fixed kind and prefecture come first, so args.back() is always the output name, which a
  // refusal's message must repeat.
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--kind", "MS", "--prefectures", "13"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ParsedCommandLine parsed = ParseCommandLine(args);
    const std::string& name = args.back();
    if (c.output == nullptr) {
      ASSERT_EQ(parsed.action, ParsedCommandLine::Action::Error) << name;
      EXPECT_NE(
          parsed.error.find(c.format == OutputFormat::Xlsx ? "--format xlsx" : "--format csv"),
          std::string::npos)
          << parsed.error;
      EXPECT_NE(parsed.error.find(name), std::string::npos) << parsed.error;
      continue;
    }
    ASSERT_EQ(parsed.action, ParsedCommandLine::Action::Run) << name << ": " << parsed.error;
    EXPECT_EQ(parsed.options.outputPath, c.output);
    EXPECT_EQ(parsed.options.format, c.format) << name;
  }
}

// Runs RunCli in process: makeTransport wraps the fixture's http_ so requests and pages outlast
// each run, and records the TransportSettings it was given in settings_ so tests can inspect the
// resolved origin and CA file.
class RunCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test::MakeTempDir("cli");
    env_.settingsFile = dir_ / "qvn.ini";
    env_.makeTransport = [this](const TransportSettings& settings) {
      settings_ = settings;
      return std::make_unique<test::BorrowedTransport>(http_);
    };
    // A no-op pause makes retry and politeness waits cost no time; tests that measure time install
    // their own pause that moves a fake clock.
    env_.pause = [](std::chrono::milliseconds) {};
    env_.out = &out_;
    env_.err = &err_;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Builds a default MS run for prefecture 13 writing dir_/out.csv, then appends extra, which is
  // where each test adds --origin and any other option.
  int Run(std::vector<std::string> extra) {
    std::vector<std::string> args = {"--kind", "MS",       "--prefectures",
                                     "13",     "--output", (dir_ / "out.csv").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunCli(args, env_);
  }

  // Writes the settings file that SetUp pointed env_.settingsFile at; text mode is used, so the
  // tests spell out CR LF themselves.
  void WriteIni(const std::string& text) { std::ofstream(dir_ / "qvn.ini") << text; }

  std::filesystem::path dir_;
  FakeTransport http_;
  TransportSettings settings_;
  CliEnvironment env_;
  std::ostringstream out_, err_;
};

// One business with both detail pages, in the fake register.
void AddBusiness(FakeTransport& http, const std::string& id) {
  const std::string origin = "https://register.test";
  http.SetPage(CondominiumSummaryUrl(origin, id),
               test::CondominiumSummaryPage("第" + id + "号", "株式会社" + id, "カブシキガイシャ",
                                            "東京都港区１－２－３"));
  http.SetPage(
      CondominiumOfficeUrl(origin, id),
      test::OfficePage({{"本店", "〒105-0001<br />東京都港区１－２－３", "03-1111-2222"}}));
}

// Each case arranges the fake register and the stop flag, runs MS over the listed prefectures, and
// checks the exit code, a phrase in the messages and whether the earlier output was replaced or
// left with the run's file kept.
TEST_F(RunCliTest, ExitCodesTheirPrecedenceAndWhatHappensToTheOutput) {
  struct Case {
    const char* what;
    const char* prefectures;
    std::function<void(FakeTransport&, JobFlags&)> arrange;
    int code;
    const char* mentions;  // in the messages
  };
  // Shorthand for test::ResultPage: the first argument is the match count as the page prints it,
  // so "1,005" carries a thousands separator.
  const auto page = [](const char* count, std::vector<test::ListedOffice> rows) {
    return test::ResultPage(count, rows);
  };
  // Installs a hook that counts the POST requests in the fake's log and throws once it holds two,
  // optionally setting stopRequested first, to stand for an unexpected error during the second
  // search.
  const auto throwOnSecondPost = [](FakeTransport& http, JobFlags& flags, bool alsoStop) {
    http.OnRequest([&http, &flags, alsoStop](const FakeTransport::Request&) {
      int posts = 0;
      for (const auto& r : http.Requests()) posts += r.method == "POST";
      if (posts < 2) return;
      if (alsoStop) flags.stopRequested = true;
      throw std::runtime_error("simulated failure");
    });
  };
  // Cases whose names read "A wins over B" set up two problems at once, one per prefecture, to
  // check which exit code takes precedence.
  const Case cases[] = {
      {"every row complete", "13",
       [&](FakeTransport& http, JobFlags&) {
         AddBusiness(http, "0001");
         http.AddSearchPage(page("1", {{"0001", "本店"}}));
       },
       kExitRowsWritten, "1 row(s) written"},
      {"nothing found", "13",
       [&](FakeTransport& http, JobFlags&) { http.AddSearchPage(page("0", {})); },
       kExitNothingFound, "no business found"},
      {"failure page", "13",
       [&](FakeTransport& http, JobFlags&) { http.AddSearchPage(test::FailurePage()); },
       kExitSiteFailure, "東京都"},
      {"no answer", "13", [&](FakeTransport&, JobFlags&) {}, kExitSiteFailure, "東京都"},
      {"detail pages missing", "13",
       [&](FakeTransport& http, JobFlags&) {
         // Business 0404 is listed but never added, so both its summary and its office page are
         // missing, giving the two failed detail pages the case expects.
         http.AddSearchPage(page("1", {{"0404", "本店"}}));
       },
       kExitIncomplete, "2 detail page(s) could not be fetched"},
      {"announced rows no number range lists", "13",
       [&](FakeTransport& http, JobFlags&) {
         // The register announces 1,005 matches; the two number-range searches that follow list
         // one business and none, so 1005 minus 1 leaves 1004 announced rows that no list held.
         AddBusiness(http, "0001");
         http.AddSearchPage(page("1,005", {{"0001", "本店"}}));
         http.AddSearchPage(page("1", {{"0001", "本店"}}));  // the lower half of the numbers
         http.AddSearchPage(page("0", {}));                  // the upper half
       },
       kExitIncomplete, "1004 row(s) the register announced were listed by none"},
      {"unreadable count", "13",
       [&](FakeTransport& http, JobFlags&) {
         http.AddSearchPage(page("abc", {{"0001", "本店"}}));
       },
       kExitIncomplete, "the match count could not be read; nothing was retrieved: 東京都"},
      {"row without identifier", "13",
       [&](FakeTransport& http, JobFlags&) {
         http.AddSearchPage(page("1", {{"", "本店"}}));
       },
       kExitIncomplete, "1 result row(s) without a readable business identifier"},
      {"3 wins over 4", "13,14",
       [&](FakeTransport& http, JobFlags&) {
         // Prefecture 13 ends incomplete as in the previous case, then prefecture 14 gets the
         // failure page, and the site failure decides the exit code.
         AddBusiness(http, "0001");
         http.AddSearchPage(page("1,005", {{"0001", "本店"}}));
         http.AddSearchPage(page("1", {{"0001", "本店"}}));
         http.AddSearchPage(page("0", {}));
         http.AddSearchPage(test::FailurePage());
       },
       kExitSiteFailure, "failure page; nothing was retrieved: 神奈川県"},
      {"5 wins over 3", "13,14",
       [&](FakeTransport& http, JobFlags& flags) {
         // The first search gets the failure page and the second one throws, so the output failure
         // outranks the site failure.
         http.AddSearchPage(test::FailurePage());
         http.AddSearchPage(page("0", {}));
         throwOnSecondPost(http, flags, false);
       },
       kExitOutputFailed, "unexpected error: simulated failure"},
      {"130 wins over 5", "13,14",
       [&](FakeTransport& http, JobFlags& flags) {
         // Both searches find nothing, but the second one sets the stop flag before throwing, so
         // the interruption outranks the output failure.
         http.AddSearchPage(page("0", {}));
         http.AddSearchPage(page("0", {}));
         throwOnSecondPost(http, flags, true);
       },
       kExitInterrupted, "the business being fetched was dropped"},
  };

  const std::filesystem::path output = dir_ / "out.csv";
  const std::filesystem::path part = PartFileOf(output);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Assigning a fresh fake keeps the object the BorrowedTransport refers to while clearing the
    // previous case's pages, hooks and request log.
    http_ = FakeTransport();
    JobFlags flags;
    env_.flags = &flags;
    c.arrange(http_, flags);
    // Known earlier content, so the branches below can tell a replaced output from one left
    // untouched.
    std::ofstream(output, std::ios::binary) << "yesterday\r\n";
    err_.str({});

    const int code = RunCli({"--kind", "MS", "--prefectures", c.prefectures, "--origin",
                             "https://register.test", "--output", output.string()},
                            env_);

    EXPECT_EQ(code, c.code) << err_.str();
    EXPECT_NE(err_.str().find(c.mentions), std::string::npos) << err_.str();
    const std::string header = CsvHeader(RegistryKind::MS) + "\r\n";
    // These three codes finish the job: the run's file is moved over the output, leaving no file
    // beside it. Any other code keeps the old output and leaves the run's file, whose path the
    // messages name followed by a semicolon.
    if (code == kExitRowsWritten || code == kExitNothingFound || code == kExitIncomplete) {
      EXPECT_FALSE(std::filesystem::exists(part));
      EXPECT_EQ(ReadAll(output).substr(0, header.size()), header) << "replaced";
    } else {
      EXPECT_EQ(ReadAll(output), "yesterday\r\n") << "left as it was";
      EXPECT_EQ(ReadAll(part).substr(0, header.size()), header);
      EXPECT_NE(err_.str().find(part.string() + ";"), std::string::npos) << err_.str();
    }
    // Removed so that a kept run's file cannot be taken up by the next case.
    std::filesystem::remove(part);
  }
}

// Messages follow the language of the locale; a finished prefecture's line
// says it is done, not that it is still being fetched.
TEST_F(RunCliTest, ProgressAndMessagesFollowTheLanguage) {
  // For each language, the line printed for a finished prefecture and a fragment of the closing
  // summary.
  struct Case {
    Language language;
    const char* doneLine;
    const char* summary;
  } cases[] = {
      {Language::English, "[1/1] マンション管理業者 - 東京都 : 1/1 done\n", "1 row(s) written to "},
      {Language::Japanese, "[1/1] マンション管理業者 - 東京都 : 1/1 件 完了\n", "1 件を "},
  };
  for (const Case& c : cases) {
    err_.str("");
    env_.language = c.language;
    // Pages and one search result are added again on each pass because every run consumes its
    // queued search page.
    AddBusiness(http_, "0001");
    http_.AddSearchPage(test::ResultPage("1", {{"0001", "本店"}}));
    // The origin is given with a trailing slash, and the settings recorded by makeTransport show
    // it removed.
    EXPECT_EQ(Run({"--origin", "https://register.test/"}), kExitRowsWritten) << err_.str();
    EXPECT_NE(err_.str().find(c.doneLine), std::string::npos) << err_.str();
    EXPECT_EQ(err_.str().find("取得中"), std::string::npos) << err_.str();
    EXPECT_NE(err_.str().find(c.summary), std::string::npos) << err_.str();
    EXPECT_EQ(settings_.origin, "https://register.test") << "trailing slash dropped";
  }

  // A usage error under the Japanese language set by the last case: the whole message text is
  // compared, including the hint line that points to --help.
  err_.str("");
  EXPECT_EQ(RunCli({"--kind", "XX"}, env_), kExitUsage);
  EXPECT_EQ(err_.str(),
            "quorvane-cli: --kind には MS か CT を指定してください\n"
            "使い方は 'quorvane-cli --help' で表示されます。\n");
}

// A count that could not be read is no number of businesses: not "-1".
TEST_F(RunCliTest, AnUnreadableCountShowsAsAQuestionMark) {
  // The count "abc" cannot be parsed, so the progress line must show the total as "?" even though
  // one row is listed.
  http_.AddSearchPage(test::ResultPage("abc", {{"0001", "本店"}}));
  EXPECT_EQ(Run({"--origin", "https://register.test"}), kExitIncomplete) << err_.str();
  EXPECT_NE(err_.str().find("東京都 : 0/? done"), std::string::npos) << err_.str();
  EXPECT_EQ(err_.str().find("/-1"), std::string::npos) << err_.str();
}

// Under a Japanese locale a failure is told by its cause and the advice that
// fits it, with the system's text from the C library's translations; the
// engine's English account is left to the English messages.
TEST_F(RunCliTest, CausesAndAdviceFollowTheLanguage) {
  // japanese lists fragments that must appear under the Japanese locale; english lists fragments
  // required in English and forbidden in Japanese, so the English engine text must not leak into
  // Japanese messages.
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::function<void(FakeTransport&)> arrange;
    std::vector<std::string> japanese;  // each in the Japanese messages
    std::vector<std::string> english;   // each in the English ones, none in the Japanese
  };
  const std::string missingFolder = (dir_ / "no-such-folder" / "out.csv").string();
  // The C library's Japanese text for ENOENT; it can be empty, and then the matching expectation
  // searches for an empty string, which always matches.
  const std::string notFound =
      JapaneseSystemErrorText(std::make_error_code(std::errc::no_such_file_or_directory));
  // The run's file as another run holds it, and a folder at another output's.
  RecordFile held;
  // Opens the run's file of dir_/out.csv through RecordFile and keeps it open in held for the rest
  // of the test, standing for another run that holds it.
  const auto holdPart = [&](FakeTransport&) {
    std::error_code ignored;
    if (!held.IsOpen()) held = RecordFile::Create(PartFileOf(dir_ / "out.csv"), ignored);
  };
  const std::string folderOutput = (dir_ / "folder.csv").string();
  // A folder created at the path the run's file of folder.csv would take, so that run meets
  // something it does not write.
  std::filesystem::create_directory(PartFileOf(folderOutput));
  const Case cases[] = {
      {"connection refused",
       {"--retries", "0"},
       [](FakeTransport& http) {
         // The first request fails with a refused connection and --retries 0 allows no second
         // attempt.
         http.FailRequestWith(
             1, TransferResult{
                    false, 0, TransferFailure::ConnectionRefused, "Connection refused", {}});
       },
       {"接続先のサーバーに接続を拒否されました。\n接続先の設定とネットワークの接続を確認してくださ"
        "い。\n"},
       {"first failure: connection refused",
        "check the register's origin and the network connection"}},
      {"server error",
       {"--retries", "0"},
       [](FakeTransport& http) {
         http.FailRequestWith(
             1, TransferResult{false, 503, TransferFailure::HttpStatus, "HTTP 503", {}});
       },
       {"接続先のサーバーがエラー（503）を返しました。\nしばらく時間を置いてから再度実行してくださ"
        "い。\n"},
       {"first failure: HTTP status 503", "wait a while and run it again"}},
      {"output folder missing",
       {"--output", missingFolder},
       [](FakeTransport&) {},
       {"出力ファイルを作成できませんでした: ", "保存先のフォルダに書き込めません。\n",
        notFound.empty() ? std::string() : "システムのメッセージ: " + notFound + "\n",
        "ディスクの空き容量を増やすか、別の保存先を選んでから再度実行してください。\n"},
       {"No such file or directory", "free some disk space or choose another folder"}},
      {"the run's file held by another run",
       {},
       holdPart,
       {"別の実行がこの出力ファイルを使用中です。\n",
        "その実行が終わるのを待つか、別のファイル名を指定してください。\n"},
       {"in use by another run", "wait until that run has ended, or choose another file name"}},
      {"a folder at the run's file's name",
       {"--output", folderOutput},
       [](FakeTransport&) {},
       {"出力ファイルの名前の場所に、このプログラムが書き込まないもの",
        "それを取り除くか、別のファイル名を指定してから再度実行してください。\n"},
       {"is a directory", "remove it or choose another file name, then run it again"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case runs twice, first in Japanese, then in English, against a fresh fake set up by the
    // case's arrange function.
    for (const Language language : {Language::Japanese, Language::English}) {
      http_ = FakeTransport();
      c.arrange(http_);
      err_.str("");
      env_.language = language;
      std::vector<std::string> args = {"--origin", "https://register.test"};
      args.insert(args.end(), c.args.begin(), c.args.end());
      Run(args);
      const std::string said = err_.str();
      for (const std::string& part : language == Language::Japanese ? c.japanese : c.english) {
        EXPECT_NE(said.find(part), std::string::npos) << part << "\n in \n" << said;
      }
      if (language == Language::Japanese) {
        for (const std::string& part : c.english) {
          EXPECT_EQ(said.find(part), std::string::npos) << part << "\n in \n" << said;
        }
      }
    }
  }
}

// A long run logs a timestamped line with its figures at most once a minute
// when stderr is not a terminal; on a terminal the updating line carries the
// same figures.
TEST_F(RunCliTest, ProgressShowsElapsedRowsAndTimeLeft) {
  // A fake clock: pause advances it and timestamp prints its seconds, so an entire run spans
  // simulated minutes in no real time.
  std::chrono::steady_clock::time_point now{};
  const auto seconds = [&] {
    return std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  };
  env_.clock = [&] { return now; };
  env_.pause = [&](std::chrono::milliseconds d) { now += d; };
  env_.timestamp = [&] { return "T+" + std::to_string(seconds()); };

  // 150 businesses at 0.8 s of pauses each: a little over two minutes.
  std::vector<test::ListedOffice> listed;
  for (int i = 1; i <= 150; ++i) {
    AddBusiness(http_, std::to_string(i));
    listed.push_back({std::to_string(i), "本店"});
  }
  // The same run twice: first as a log, where timestamped lines appear, then as a terminal, where
  // the status line is redrawn with an erase sequence.
  for (bool terminal : {false, true}) {
    SCOPED_TRACE(terminal ? "terminal" : "log");
    now = {};
    err_.str("");
    env_.errRedraw = terminal ? LineRedraw::EraseSequence : LineRedraw::None;
    http_.AddSearchPage(test::ResultPage("150", listed));
    ASSERT_EQ(Run({"--origin", "https://register.test"}), kExitRowsWritten) << err_.str();
    const std::string log = err_.str();
    if (terminal) {
      // (60 − 0.5) / 0.8 ≈ 74.4, so 74 rows are done at one minute; the remaining 76 rows at 0.8 s
      // each take 60.8 s, shown as about 0:01:01.
      EXPECT_EQ(log.find("T+"), std::string::npos) << "no timestamped lines on a terminal";
      // 0.5 s of search, then 0.8 s a row: 74 rows at one minute.
      EXPECT_NE(log.find("\r\x1b[K[1/1] マンション管理業者 - 東京都 : 74/150, elapsed 0:01:00, "
                         "74 row(s) done, about 0:01:01 left"),
                std::string::npos)
          << log;
      continue;
    }
    std::vector<long> stamps;
    // Collects each timestamped status line; the offset 8 skips "[1/1] T+" so that stol reads the
    // seconds that follow it.
    for (std::size_t at = 0; (at = log.find("[1/1] T+", at)) != std::string::npos; ++at) {
      stamps.push_back(std::stol(log.substr(at + 8)));
      const std::string line = log.substr(at, log.find('\n', at) - at);
      EXPECT_NE(line.find(", elapsed 0:0"), std::string::npos) << line;
      EXPECT_NE(line.find(" left"), std::string::npos) << line;
    }
    // The run lasts about 0.5 + 150 × 0.8 = 120.5 s, so at most one line a minute gives exactly
    // two, at 60 s or later and at least 60 s apart.
    ASSERT_EQ(stamps.size(), 2u) << log;
    EXPECT_GE(stamps[0], 60);
    EXPECT_GE(stamps[1] - stamps[0], 60);
    EXPECT_NE(log.find("[1/1] マンション管理業者 - 東京都 : 150/150 done\n"), std::string::npos);
  }
}

// A console without escape sequences (Windows): each redraw goes back to the
// line's start with a carriage return and covers every column of the line
// before it, wide characters counted twice.
TEST(ConsoleProgressTest, ACarriageReturnRedrawCoversTheLineBefore) {
  std::ostringstream err;
  const JobFlags flags;
  // CarriageReturn redraw with a timestamp function that returns an empty string; the JobFlags are
  // const because nothing here requests a stop.
  ConsoleProgress progress(err, LineRedraw::CarriageReturn, false, Language::English, flags,
                           [] { return std::string(); });
  StatusSnapshot status;
  status.prefectureIndex = 1;
  status.prefectureCount = 2;
  status.statusTitle = *Utf8ToCp932("マンション管理業者 - 神奈川県");
  progress.StepProgress(status);
  status.processedRows = 120;
  status.prefectureTotal = 480;
  status.elapsed = std::chrono::minutes(61);
  status.rowsDone = 120;
  status.timeLeft = std::chrono::minutes(183);
  progress.ShowStatus(status);
  status = StatusSnapshot{};
  status.prefectureIndex = 2;
  status.prefectureCount = 2;
  status.statusTitle = *Utf8ToCp932("マンション管理業者 - 東京都");
  // The second prefecture's title is four columns shorter, so the redraw must pad with spaces to
  // cover the characters the longer line left.
  progress.StepProgress(status);  // a shorter line after a longer one
  progress.JobEnded({});

  const std::string out = err.str();
  EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
  // Every redraw begins with a carriage return; the loop splits on them, starting after the first,
  // so lines holds the successive line states.
  ASSERT_EQ(out.front(), '\r');
  std::vector<std::string> lines;
  for (std::size_t at = 1, next; at <= out.size(); at = next + 1) {
    next = std::min(out.find('\r', at), out.size());
    lines.push_back(out.substr(at, next - at));
  }
  ASSERT_EQ(lines.size(), 3u) << out;
  EXPECT_EQ(lines[1].rfind("[1/2] マンション管理業者 - 神奈川県 : 120/480", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2].rfind("[2/2] マンション管理業者 - 東京都   ", 0), 0u) << lines[2];
  EXPECT_EQ(lines[2].back(), '\n');
  const std::string last = lines[2].substr(0, lines[2].size() - 1);
  // The padding is spaces only: the last non-space character closes the title text, and the padded
  // line is as wide as the line before.
  EXPECT_EQ(last.find_last_not_of(' '),
            std::string("[2/2] マンション管理業者 - 東京都").size() - 1);
  EXPECT_EQ(DisplayColumns(last), DisplayColumns(lines[1]));
}

TEST(ConsoleProgressTest, WideCharactersTakeTwoColumns) {
  // Plain ASCII counts one column each; full-width kanji, digits and punctuation count two;
  // half-width katakana counts one.
  EXPECT_EQ(DisplayColumns("[1/2] abc"), 9u);
  EXPECT_EQ(DisplayColumns("東京都"), 6u);
  EXPECT_EQ(DisplayColumns("１２３"), 6u);        // full-width digits
  EXPECT_EQ(DisplayColumns("ｶﾅ"), 2u);            // half-width katakana
  EXPECT_EQ(DisplayColumns("0:01:00、約"), 11u);  // ideographic comma and kanji
}

TEST(LanguageOf, JapaneseUnderAJapaneseLocaleOnly) {
  // A null pointer means the variable is unset; the cases show the first set, non-empty variable
  // among LC_ALL, LC_MESSAGES and LANG deciding the language.
  struct Case {
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    Language expected;
  } cases[] = {
      {nullptr, nullptr, "ja_JP.UTF-8", Language::Japanese},
      {nullptr, nullptr, "en_US.UTF-8", Language::English},
      {nullptr, nullptr, nullptr, Language::English},
      {"", "ja_JP.eucJP", "C", Language::Japanese},  // an empty LC_ALL does not decide
      {"C", "ja_JP.UTF-8", "ja_JP.UTF-8", Language::English},
      {nullptr, "C.UTF-8", "ja_JP.UTF-8", Language::English},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LanguageOf(c.lcAll, c.lcMessages, c.lang), c.expected)
        << (c.lcAll ? c.lcAll : "-") << " " << (c.lcMessages ? c.lcMessages : "-") << " "
        << (c.lang ? c.lang : "-");
  }
}

// Forwards to the fake register, but the second search cannot write its page file.
class SecondSearchCannotWritePageFile : public test::BorrowedTransport {
 public:
  using BorrowedTransport::BorrowedTransport;
  // Only POST requests are counted; the second one returns a page-file failure without reaching
  // the fake, while every other request is forwarded.
  TransferResult Send(const HttpRequest& request, BodySink& body) override {
    if (request.post && ++posts_ == 2) {
      return {false, 0, TransferFailure::PageFile, "tmp.dat: No space left on device", {}};
    }
    return BorrowedTransport::Send(request, body);
  }

 private:
  int posts_ = 0;
};

TEST_F(RunCliTest, APageFileFailureAfterRowsKeepsTheOutputAndNamesThePartFile) {
  AddBusiness(http_, "0001");
  http_.AddSearchPage(test::ResultPage("1", {{"0001", "本店"}}));
  env_.makeTransport = [this](const TransportSettings&) {
    return std::make_unique<SecondSearchCannotWritePageFile>(http_);
  };
  const std::filesystem::path output = dir_ / "out.csv";
  std::ofstream(output, std::ios::binary) << "yesterday";

  // Prefecture 13 writes one row, then the search for 14 fails to write its page file; the test
  // expects kExitUsage, with the old output kept and the row kept in the run's file.
  EXPECT_EQ(RunCli({"--kind", "MS", "--prefectures", "13,14", "--origin", "https://register.test",
                    "--output", output.string()},
                   env_),
            kExitUsage);

  EXPECT_NE(err_.str().find("tmp.dat: No space left on device"), std::string::npos) << err_.str();
  EXPECT_NE(err_.str().find("1 whole row(s) kept in " + PartFileOf(output).string()),
            std::string::npos)
      << err_.str();
  EXPECT_EQ(ReadAll(output), "yesterday");
}

TEST_F(RunCliTest, QuietKeepsOnlyWarningsAndErrors) {
  // A terminal would normally show a redrawn progress line, so an empty err_ proves that --quiet
  // removes it as well as the summary.
  env_.errRedraw = LineRedraw::EraseSequence;  // a terminal
  AddBusiness(http_, "0001");
  http_.AddSearchPage(test::ResultPage("1", {{"0001", "本店"}}));
  EXPECT_EQ(Run({"--origin=https://register.test", "--quiet"}), kExitRowsWritten);
  EXPECT_EQ(err_.str(), "") << "no progress, no summary";

  err_.str("");
  // Business 0002 has no detail pages, so the run ends incomplete and the warning still appears
  // despite --quiet.
  http_.AddSearchPage(test::ResultPage("1", {{"0002", "本店"}}));
  EXPECT_EQ(Run({"--origin=https://register.test", "--quiet"}), kExitIncomplete);
  EXPECT_NE(err_.str().find("detail page(s) could not be fetched"), std::string::npos);

  err_.str("");
  http_.AddSearchPage(test::FailurePage());
  EXPECT_EQ(Run({"--origin=https://register.test", "--quiet"}), kExitSiteFailure);
  EXPECT_NE(err_.str().find("could not be reached"), std::string::npos) << err_.str();
}

// A scheduled run's log still says when a quiet run started and how it ended.
TEST_F(RunCliTest, AQuietRunsLogKeepsItsTimestampedFirstAndLastLines) {
  // A fixed timestamp makes the whole expected log known in advance, so it is compared as one
  // string.
  env_.timestamp = [] { return std::string("2026-12-13 04:15:09"); };
  AddBusiness(http_, "0001");
  http_.AddSearchPage(test::ResultPage("1", {{"0001", "本店"}}));
  EXPECT_EQ(Run({"--origin=https://register.test", "--quiet"}), kExitRowsWritten);
  EXPECT_EQ(err_.str(),
            "2026-12-13 04:15:09 started: マンション管理業者, 1 prefecture(s), writing " +
                (dir_ / "out.csv").string() + "\n2026-12-13 04:15:09 1 row(s) written to " +
                (dir_ / "out.csv").string() + "\n")
      << "no progress, no summary between them";
}

// A name the file system takes but not with the side files beside it is
// told as a name too long, not as a full disk.
TEST_F(RunCliTest, ANameTooLongGetsItsOwnAdvice) {
  // Too long for: the run's side file (".part.criteria"), the run's file
  // (".part"), the output itself (255 bytes is the usual limit of a name).
  for (const std::size_t length : {250, 255, 300}) {
    // Total name length is length bytes: 250 plus ".part.criteria" (14) makes 264, 255 plus
    // ".part" makes 260, and 300 alone exceeds the 255-byte name limit.
    const std::filesystem::path output = dir_ / (std::string(length - 4, 'n') + ".csv");
    err_.str("");
    EXPECT_EQ(RunCli({"--kind", "MS", "--prefectures", "13", "--origin", "https://register.test",
                      "--format", "csv", "--output", output.string()},
                     env_),
              kExitUsage);
    EXPECT_NE(err_.str().find("choose a shorter file name"), std::string::npos)
        << length << ": " << err_.str();
    EXPECT_EQ(err_.str().find("disk space"), std::string::npos) << err_.str();
  }
  // Every length is refused before any request reaches the register.
  EXPECT_TRUE(http_.Requests().empty());
}

TEST_F(RunCliTest, OriginAndCaFileComeFromTheSettingsFileUnlessOverridden) {
  // A relative CAFile is found beside the settings file.
  for (const char* name : {"ca.pem", "mine.pem"}) {
    // Both files hold a minimal PEM block so the CA file checks pass and the run can go on to the
    // search.
    std::ofstream(dir_ / name) << "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n";
  }
  // Section and key are written here in other letter cases than elsewhere in these tests, and the
  // run still reads them; the relative CAFile resolves beside qvn.ini.
  WriteIni(
      "[Config]\r\nName=x\r\n[register]\r\norigin=https://from-ini.test:8443\r\nCAFile=ca.pem\r\n");
  http_.AddSearchPage(test::ResultPage("0", {}));
  EXPECT_EQ(Run({}), kExitNothingFound) << err_.str();
  EXPECT_EQ(settings_.origin, "https://from-ini.test:8443");
  EXPECT_EQ(settings_.caFile, (dir_ / "ca.pem").string());
  // The first request's referrer is built from the settings file's origin, port included.
  EXPECT_EQ(http_.Requests().at(0).referrer, "https://from-ini.test:8443/TAKKEN/mansionKensaku.do");

  http_.AddSearchPage(test::ResultPage("0", {}));
  const std::string mine = (dir_ / "mine.pem").string();
  // Command-line --origin and --ca-file take precedence over the settings file's values.
  EXPECT_EQ(Run({"--origin", "https://cli.test", "--ca-file", mine}), kExitNothingFound);
  EXPECT_EQ(settings_.origin, "https://cli.test");
  EXPECT_EQ(settings_.caFile, mine);
}

TEST_F(RunCliTest, ConfigurationErrorsExitTwoBeforeAnyRequest) {
  // With no settings file and no --origin the run refuses, naming the key to set and the settings
  // file's path.
  EXPECT_EQ(Run({}), kExitUsage) << "no origin anywhere";
  EXPECT_NE(err_.str().find("Origin="), std::string::npos) << err_.str();
  EXPECT_NE(err_.str().find((dir_ / "qvn.ini").string()), std::string::npos);

  // Origins refused before any request: plain http, a path, a port above 65535 and user
  // information.
  for (const char* origin :
       {"http://plain.test", "https://host/path", "https://host:99999", "https://user@host"}) {
    EXPECT_EQ(Run({"--origin", origin}), kExitUsage) << origin;
  }
  err_.str("");
  EXPECT_EQ(Run({"--origin", "https://host:8443/TAKKEN"}), kExitUsage);
  EXPECT_NE(err_.str().find("origin 'https://host:8443/TAKKEN': the origin has a path"),
            std::string::npos)
      << err_.str();

  // A CA file that is missing, a folder, holds no certificate, holds one whose
  // base64 is broken or that has no END line, or is larger than 1 MB.
  const std::filesystem::path notCa = dir_ / "not-ca.pem";
  std::ofstream(notCa) << "no certificate here\n";
  const std::filesystem::path brokenBase64 = dir_ / "broken.pem";
  std::ofstream(brokenBase64)
      << "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n"
      << "-----BEGIN CERTIFICATE-----\nMII*B!==\n-----END CERTIFICATE-----\n";
  const std::filesystem::path unended = dir_ / "unended.pem";
  std::ofstream(unended) << "-----BEGIN CERTIFICATE-----\nAAAA\n";
  const std::filesystem::path huge = dir_ / "huge.pem";
  {
    std::ofstream out(huge);
    const std::string line(64, 'A');
    // (1 << 20) / 64 is 16384 certificate blocks of well over 64 bytes each, so the file far
    // exceeds 1 MB.
    for (int i = 0; i < (1 << 20) / 64; ++i)
      out << "-----BEGIN CERTIFICATE-----\n" << line << "\n-----END CERTIFICATE-----\n";
  }
  for (const std::filesystem::path& caFile :
       {dir_ / "missing.pem", dir_, notCa, brokenBase64, unended, huge}) {
    err_.str("");
    EXPECT_EQ(Run({"--origin", "https://register.test", "--ca-file", caFile.string()}), kExitUsage);
    // Each refusal must name the CA file path as it was given.
    EXPECT_NE(err_.str().find("CA file '" + caFile.string() + "'"), std::string::npos)
        << err_.str();
  }

  std::vector<std::string> args = {"--kind",        "MS",
                                   "--prefectures", "13",
                                   "--origin",      "https://register.test",
                                   "--output",      (dir_ / "no-such-folder" / "out.csv").string()};
  // A missing output folder is also refused with kExitUsage.
  EXPECT_EQ(RunCli(args, env_), kExitUsage);

  // A registration-number range whose ends are reversed finds nothing.
  err_.str("");
  // The numbers compare as values: 0012 is 12, greater than 9, so the range is empty and refused.
  EXPECT_EQ(
      Run({"--origin", "https://register.test", "--license-from", "0012", "--license-to", "9"}),
      kExitUsage);
  EXPECT_NE(err_.str().find("--license-from 0012 is greater than --license-to 9"),
            std::string::npos)
      << err_.str();
  // None of the configuration errors above let a request reach the fake register.
  EXPECT_TRUE(http_.Requests().empty());
}

TEST_F(RunCliTest, ASettingsFileThatCannotBeReadAsWrittenIsNamedForWhatItIs) {
  // Settings saved with a UTF-8 byte-order mark are refused with advice to save them as Shift-JIS.
  WriteIni("\xEF\xBB\xBF[Register]\r\nOrigin=https://register.test\r\n");
  EXPECT_EQ(Run({}), kExitUsage);
  EXPECT_NE(err_.str().find("qvn.ini was saved as UTF-8 with a byte-order mark; save it as "
                            "Shift-JIS (\"ANSI\" in Notepad)"),
            std::string::npos)
      << err_.str();

  std::filesystem::remove(dir_ / "qvn.ini");
  // A folder at qvn.ini is named as such, and the run does not go on to report the origin as
  // missing.
  std::filesystem::create_directory(dir_ / "qvn.ini");
  err_.str("");
  EXPECT_EQ(Run({"--origin", "https://register.test"}), kExitUsage);
  EXPECT_NE(err_.str().find("qvn.ini is a folder, not a file"), std::string::npos) << err_.str();
  EXPECT_EQ(err_.str().find("origin is not set"), std::string::npos) << err_.str();
  EXPECT_TRUE(http_.Requests().empty());
}

// A value that cannot be used and reads as UTF-8 (Notepad's default, without
// a byte-order mark) says how the file was saved; one written in Shift-JIS,
// or given on the command line, does not.
TEST_F(RunCliTest, AFailingSettingsValueSavedAsUtf8SaysSo) {
  // Each case writes settings and possibly extra options; hinted says whether the UTF-8 hint must
  // appear in the messages.
  const std::string hint = "qvn.ini looks saved as UTF-8; save it as Shift-JIS";
  const struct {
    const char* what;
    std::string ini;
    std::vector<std::string> extra;
    bool hinted;
  } cases[] = {
      {"a CA file named in UTF-8",
       "[Register]\r\nOrigin=https://register.test\r\nCAFile=\xE7\x99\xBB\xE9\x8C\xB2.pem\r\n",
       {},
       true},
      {"an origin written in UTF-8",
       "[Register]\r\nOrigin=https://\xE7\x99\xBB\xE9\x8C\xB2.jp\r\n",
       {},
       true},
      {"a CA file named in Shift-JIS",
       "[Register]\r\nOrigin=https://register.test\r\nCAFile=\x93\x6F\x98\x5E.pem\r\n",
       {},
       false},
      {"a CA file given on the command line",
       "[Register]\r\nOrigin=https://register.test\r\n",
       {"--ca-file", (dir_ / "\xE7\x99\xBB\xE9\x8C\xB2.pem").string()},
       false},
  };
  for (const auto& c : cases) {
    WriteIni(c.ini);
    err_.str("");
    EXPECT_EQ(Run(c.extra), kExitUsage) << c.what;
    // Comparing the found flag with hinted checks both that the hint appears where expected and
    // that it is absent otherwise.
    EXPECT_EQ(err_.str().find(hint) != std::string::npos, c.hinted) << c.what << "\n" << err_.str();
  }
  EXPECT_TRUE(http_.Requests().empty());
}

TEST_F(RunCliTest, ARetriesValueThatCannotBeUsedIsToldOnceWithTheValueUsed) {
  // warning is the text expected once in the log; an empty warning means the value must be
  // accepted with no mention of Retries.
  const struct {
    const char* written;
    const char* warning;  // empty: none
  } cases[] = {
      {"-1", "Retries=-1 in "},
      {"abc", "Retries=abc in "},
      {"99", "Retries=99 in "},
      {"3", ""},
      {"0x2", ""},
  };
  // Values used for the three refused cases in order: -1 gives 0, abc gives 2, and 99 gives 10;
  // warned advances only on those, so it indexes this array.
  const char* used[] = {"; 0 is used", "; 2 is used", "; 10 is used"};
  int warned = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    WriteIni(std::string("[Register]\r\nOrigin=https://register.test\r\nRetries=") + c.written +
             "\r\n");
    err_.str("");
    http_.AddSearchPage(test::ResultPage("0", {}));
    EXPECT_EQ(Run({}), kExitNothingFound) << err_.str();
    const std::string log = err_.str();
    if (*c.warning == '\0') {
      EXPECT_EQ(log.find("Retries"), std::string::npos) << log;
      continue;
    }
    const std::size_t at = log.find(c.warning);
    ASSERT_NE(at, std::string::npos) << log;
    // Searching again from just after the first match checks that the warning appears only once.
    EXPECT_EQ(log.find(c.warning, at + 1), std::string::npos) << "once";
    EXPECT_NE(log.find(std::string("is not a number from 0 to 10") + used[warned++]),
              std::string::npos)
        << log;
  }

  // --retries overrides the file, so its value is not in question.
  WriteIni("[Register]\r\nOrigin=https://register.test\r\nRetries=abc\r\n");
  err_.str("");
  http_.AddSearchPage(test::ResultPage("0", {}));
  EXPECT_EQ(Run({"--retries", "1"}), kExitNothingFound);
  EXPECT_EQ(err_.str().find("Retries"), std::string::npos) << err_.str();
}

TEST_F(RunCliTest, AStopRequestExitsWith130) {
  JobFlags flags;
  env_.flags = &flags;
  http_.AddSearchPage(test::ResultPage("2", {{"0001", "本店"}, {"0002", "本店"}}));
  // The first GET, a detail page of business 0001, sets stopRequested, so that business is dropped
  // with none of its rows kept.
  http_.OnRequest([&flags](const FakeTransport::Request& r) {
    if (r.method == "GET") flags.stopRequested = true;
  });
  EXPECT_EQ(Run({"--origin", "https://register.test"}), kExitInterrupted);
  EXPECT_NE(err_.str().find("dropped; 0 whole row(s) kept"), std::string::npos) << err_.str();
  EXPECT_NE(err_.str().find("[1/1] マンション管理業者 - 東京都 : interrupted at 1/2\n"),
            std::string::npos)
      << err_.str();
}

// A schedule passes --resume every time: without a run's file it is a normal run.
TEST_F(RunCliTest, ResumeWithoutARunsFileIsANormalRun) {
  AddBusiness(http_, "0001");
  http_.AddSearchPage(test::ResultPage("1", {{"0001", "本店"}}));
  EXPECT_EQ(Run({"--origin", "https://register.test", "--resume"}), kExitRowsWritten) << err_.str();
  EXPECT_NE(ReadAll(dir_ / "out.csv").find("\"0001\","), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(PartFileOf(dir_ / "out.csv")));
}

// A workbook run keeps CSV rows in its run's file until it ends, so one cut
// short goes on with --resume like any other; the workbook then replaces the
// output, and with --changes the rows stay beside it as the CSV file compared.
TEST_F(RunCliTest, AWorkbookRunCutShortGoesOnWithResume) {
  // A workbook output: the run's file is PartFileOf(out.xlsx), and with --changes a CSV named
  // out.csv appears beside it.
  const std::filesystem::path book = dir_ / "out.xlsx";
  const std::filesystem::path part = PartFileOf(book);
  auto run = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = {
        "--kind",   "MS",          "--prefectures", "13",
        "--output", book.string(), "--origin",      "https://register.test"};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunCli(args, env_);
  };
  AddBusiness(http_, "0001");
  AddBusiness(http_, "0002");
  const auto listed = test::ResultPage("2", {{"0001", "本店"}, {"0002", "本店"}});
  JobFlags flags;
  env_.flags = &flags;
  http_.AddSearchPage(listed);
  // Fetching any page of business 0002 requests a stop, so business 0001 is complete and kept
  // while 0002 is dropped.
  http_.OnRequest([&flags](const FakeTransport::Request& r) {
    if (r.target.find("0002") != std::string::npos) flags.stopRequested = true;
  });
  ASSERT_EQ(run({}), kExitInterrupted) << err_.str();
  EXPECT_FALSE(std::filesystem::exists(book));
  const std::string kept = ReadAll(part);
  EXPECT_EQ(kept.rfind(CsvHeader(RegistryKind::MS) + "\r\n", 0), 0u) << "CSV rows";
  EXPECT_NE(kept.find("\"0001\","), std::string::npos);

  // The stop is cleared and the hook replaced, so the resumed run goes to the end.
  flags.stopRequested = false;
  http_.OnRequest([](const FakeTransport::Request&) {});
  http_.AddSearchPage(listed);
  const std::size_t before = http_.Requests().size();
  ASSERT_EQ(run({"--resume"}), kExitRowsWritten) << err_.str();
  EXPECT_EQ(ReadAll(book).rfind("PK\x03\x04", 0), 0u) << "a zip archive";
  EXPECT_FALSE(std::filesystem::exists(part));
  EXPECT_FALSE(std::filesystem::exists(CriteriaFileOf(part)));
  // Only requests made after the resume began are inspected: none may name 0001, whose row the
  // run's file already held.
  for (std::size_t i = before; i < http_.Requests().size(); ++i)
    EXPECT_EQ(http_.Requests()[i].target.find("0001"), std::string::npos) << "fetched again";
  // Without --changes no CSV is left beside the workbook.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "out.csv"));

  http_.AddSearchPage(listed);
  ASSERT_EQ(run({"--changes"}), kExitRowsWritten) << err_.str();
  EXPECT_EQ(ReadAll(book).rfind("PK\x03\x04", 0), 0u);
  const std::string rows = ReadAll(dir_ / "out.csv");
  EXPECT_NE(rows.find("\"0001\","), std::string::npos);
  EXPECT_NE(rows.find("\"0002\","), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(part));
}

// A value longer than a workbook cell holds no longer fails the workbook: it
// is cut there, told, and the run ends incomplete (4); as CSV it stays whole.
TEST_F(RunCliTest, AValueLongerThanACellIsCutInTheWorkbookOnly) {
  std::string name;
  // 40000 repetitions exceed the 32,767 characters a workbook cell holds.
  for (int i = 0; i < 40000; ++i) name += "長";
  const std::string origin = "https://register.test";
  http_.SetPage(CondominiumSummaryUrl(origin, "0001"),
                test::CondominiumSummaryPage("第1号", name, "ナガイ", "東京都港区１－２－３"));
  http_.SetPage(CondominiumOfficeUrl(origin, "0001"),
                test::OfficePage({{"本店", "〒105-0001<br />東京都港区１", "03-1111-2222"}}));
  const auto listed = test::ResultPage("1", {{"0001", "本店"}});
  // The same business twice, first as a workbook, where the value is cut and the run ends
  // incomplete, then as CSV, where it is kept whole.
  for (const char* output : {"out.xlsx", "out.csv"}) {
    SCOPED_TRACE(output);
    http_.AddSearchPage(listed);
    err_.str("");
    const int code = RunCli({"--kind", "MS", "--prefectures", "13", "--origin", origin, "--output",
                             (dir_ / output).string()},
                            env_);
    // The extension decides the format, so the branch is chosen by the output name.
    if (std::string_view(output) == "out.xlsx") {
      EXPECT_EQ(code, kExitIncomplete) << err_.str();
      EXPECT_NE(err_.str().find("1 cell(s) longer than the 32,767 characters a workbook cell "
                                "holds were cut there and end in \"…［以下省略］\""),
                std::string::npos)
          << err_.str();
      EXPECT_NE(err_.str().find("the workbook does not show some values whole"), std::string::npos)
          << err_.str();
      EXPECT_EQ(ReadAll(dir_ / output).rfind("PK\x03\x04", 0), 0u);
    } else {
      EXPECT_EQ(code, kExitRowsWritten) << err_.str();
      EXPECT_NE(ReadAll(dir_ / output).find(Cp932(name)), std::string::npos) << "kept whole";
    }
  }
}

// A log (not a terminal) opens and closes with a timestamped line, every
// prefecture's line says how it ended, and a run cut short names the command
// that goes on with it, with the output name as this run filled it in.
TEST_F(RunCliTest, ALogTellsWhenHowEachPrefectureEndedAndHowToGoOn) {
  // The timestamp fills {date} and {time} in the output pattern and opens and closes the log.
  env_.timestamp = [] { return std::string("2026-12-13 04:15:09"); };
  AddBusiness(http_, "0001");
  http_.AddSearchPage(test::ResultPage("1", {{"0001", "本店"}}));
  // The searches go 13 gets a result, 14 gets the failure page, and 15 is skipped after the
  // failure, matching the three prefecture lines expected below.
  http_.AddSearchPage(test::FailurePage());
  http_.AddSearchPage(test::ResultPage("1", {{"0001", "本店"}}));
  const std::string pattern = (dir_ / "out-{date}-{time}.csv").string();
  const std::filesystem::path filled = dir_ / "out-2026-12-13-0415.csv";

  EXPECT_EQ(RunCli({"--kind", "MS", "--prefectures", "13-15", "--origin", "https://register.test",
                    "--output", pattern},
                   env_),
            kExitSiteFailure);

  const std::string log = err_.str();
  EXPECT_TRUE(
      log.starts_with("2026-12-13 04:15:09 started: マンション管理業者, 3 prefecture(s), "
                      "writing " +
                      filled.string() + "\n"))
      << log;
  for (const char* line : {
           "\n[1/3] マンション管理業者 - 東京都 : 1/1 done\n",
           "\n[2/3] マンション管理業者 - 神奈川県 : failed (the register did not answer, or "
           "answered with its failure page or a page that is no answer)\n",
           "\n[3/3] マンション管理業者 - 新潟県 : not read after the register's failure\n",
           "\n2026-12-13 04:15:09 the register could not be reached",
       }) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\nin:\n" << log;
  }
  // The resume command repeats the options as given, except that the output pattern is replaced by
  // the name this run filled in.
  EXPECT_TRUE(
      log.ends_with("to go on with this run later: quorvane-cli --kind MS --prefectures "
                    "13-15 --origin https://register.test --output " +
                    filled.string() + " --resume\n"))
      << log;
  EXPECT_TRUE(std::filesystem::exists(PartFileOf(filled)));

  // The same run on a terminal: no timestamps, the progress line is redrawn.
  err_.str("");
  // A terminal redraw mode: no timestamped lines may appear, although the timestamp function is
  // still set.
  env_.errRedraw = LineRedraw::EraseSequence;
  http_.AddSearchPage(test::ResultPage("0", {}));
  EXPECT_EQ(Run({"--origin", "https://register.test"}), kExitNothingFound);
  EXPECT_EQ(err_.str().find("2026-12-13"), std::string::npos) << err_.str();
}

TEST(ScheduledRun, OutputNamesAndTheResumeCommand) {
  // {time} keeps only hours and minutes without the colon; each {date} is replaced, an unknown {x}
  // is left as written, and a name without placeholders stays the same.
  EXPECT_EQ(FillOutputName("ms-{date}_{time}.csv", "2026-12-13 04:15:09"),
            "ms-2026-12-13_0415.csv");
  EXPECT_EQ(FillOutputName("{date}/{date}{x}.csv", "2026-01-02 23:59:00"),
            "2026-01-02/2026-01-02{x}.csv");
  EXPECT_EQ(FillOutputName("plain.csv", "2026-01-02 23:59:00"), "plain.csv");

  // The output value is replaced in both the inline and the separated form, and --resume is added
  // only when the arguments do not already hold it.
  EXPECT_EQ(ResumeCommand({"--kind=CT", "--output={date}.csv", "--quiet"}, "2026-12-13.csv"),
            "quorvane-cli --kind=CT --output=2026-12-13.csv --quiet --resume");
  EXPECT_EQ(ResumeCommand({"--resume", "--output", "a.csv", "--prefectures", "東京"}, "a.csv"),
            "quorvane-cli --resume --output a.csv --prefectures 東京")
      << "--resume only once";
}

}  // namespace
}  // namespace qv::cli
