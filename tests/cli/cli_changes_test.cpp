// What changed since the last run: the changes mode over two files, and
// --changes around a retrieval from an in-memory register.
#include "cli/cli_changes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "cli/cli_fixture.h"
#include "cli/cli_options.h"
#include "cli/cli_run.h"
#include "job/output_file.h"
#include "platform/cp932.h"
#include "register/detail_pages.h"
#include "support/csv_rows.h"
#include "support/fake_transport.h"
#include "support/register_pages.h"
#include "support/temp_dir.h"

namespace qv::cli {
namespace {

// Passed as --origin and used to build the fake pages' URLs, so the job's requests hit the pages
// set with SetPage.
constexpr const char* kOrigin = "https://register.test";

// Binary mode, so CP932 bytes and "\r\n" come back unchanged for exact comparison.
std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The temporary stream closes at the end of the statement, so the file is complete before the next
// run reads it.
void WriteAll(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The changes file's rows as "変更区分 変更項目 会社ID 事業所名" (UTF-8),
// after checking its header.
std::vector<std::string> ChangeLines(const std::filesystem::path& path, RegistryKind kind) {
  const test::CsvRows csv = test::ParseCsv(ReadAll(path));
  EXPECT_TRUE(csv.whole);
  std::vector<std::string> lines;
  // An empty changes file gives no lines and skips the header check.
  if (csv.rows.empty()) return lines;
  EXPECT_EQ(FormatCsvLine(csv.rows.front()), ChangesHeader(kind));
  // Columns 0 to 2 hold the change kind, the changed item and the company ID; the output row's
  // fields follow, so the office name sits at 2 plus its field index. An empty item gives a double
  // space, as in "新規  0004 本店".
  const std::size_t office = 2 + DetailProfileOf(kind).officeNameField;
  for (std::size_t i = 1; i < csv.rows.size(); ++i) {
    const auto& row = csv.rows[i];
    // The company ID is left as it is, since IDs here are ASCII digits.
    lines.push_back(Cp932ToUtf8(row[0]) + " " + Cp932ToUtf8(row[1]) + " " + row[2] + " " +
                    Cp932ToUtf8(row[office]));
  }
  return lines;
}

class ChangesCliTest : public test_support::InProcessCli {
 protected:
  ChangesCliTest() : InProcessCli("cli-changes") {}

  // A condominium business of 東京都 (13) or 神奈川県 (14) with its head office.
  void Business(const std::string& id, const std::string& name, const std::string& address) {
    // Calling this again for an ID sets its pages anew, which is how the second run sees 0001
    // renamed.
    http_.SetPage(CondominiumSummaryUrl(kOrigin, id),
                  test::CondominiumSummaryPage("第" + id + "号", name, "ミホン", address));
    http_.SetPage(CondominiumOfficeUrl(kOrigin, id),
                  test::OfficePage({{"本店", "〒100-0001<br />" + address, "03-0000-" + id}}));
  }

  int Retrieve(const std::string& prefectures, std::vector<std::string> extra = {}) {
    // Cleared so each find() looks only at this run's messages.
    err_.str({});
    std::vector<std::string> args = {"--kind",   "MS",    "--prefectures", prefectures,
                                     "--origin", kOrigin, "--output",      Output().string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunCli(args, env_);
  }

  int Changes(std::vector<std::string> args) {
    err_.str({});
    // The mode word comes first, ahead of the file arguments.
    args.insert(args.begin(), "changes");
    return RunCli(args, env_);
  }

  std::filesystem::path Output() const { return dir_ / "out.csv"; }
  // The name ChangesFileOf(Output()) yields, as the last test checks.
  std::filesystem::path ChangesFile() const { return dir_ / "out.changes.csv"; }
};

TEST_F(ChangesCliTest, ARunComparesWithTheFileItReplaces) {
  Business("0001", "株式会社一", "東京都港区１");
  Business("0002", "株式会社二", "東京都港区２");
  Business("0003", "株式会社三", "神奈川県横浜市３");
  // One search page for each prefecture, 13 first, then 14; the first argument is the count the
  // page states.
  http_.AddSearchPage(test::ResultPage("2", {{"0001", "本店"}, {"0002", "本店"}}));
  http_.AddSearchPage(test::ResultPage("1", {{"0003", "本店"}}));
  // The first run has no earlier output, so it writes no changes file and says why.
  ASSERT_EQ(Retrieve("13,14", {"--changes"}), kExitRowsWritten) << err_.str();
  EXPECT_FALSE(std::filesystem::exists(ChangesFile())) << "nothing to compare with";
  EXPECT_NE(err_.str().find("nothing to compare with"), std::string::npos) << err_.str();

  // Today: 0002 is gone, 0001 renamed, 0004 new.
  Business("0001", "株式会社一号", "東京都港区１");
  Business("0004", "株式会社四", "東京都港区４");
  http_.AddSearchPage(test::ResultPage("2", {{"0004", "本店"}, {"0001", "本店"}}));
  http_.AddSearchPage(test::ResultPage("1", {{"0003", "本店"}}));
  // This run compares against out.csv from the first run, which it then replaces.
  ASSERT_EQ(Retrieve("13,14", {"--changes"}), kExitRowsWritten) << err_.str();
  // Rows come new, changed, gone; the rename shows up as a 商号名 change of 0001.
  EXPECT_EQ(
      ChangeLines(ChangesFile(), RegistryKind::MS),
      (std::vector<std::string>{"新規  0004 本店", "変更 商号名 0001 本店", "廃止  0002 本店"}));
  // 東京都 now has 0004 and 0001, hence 2 businesses, with 0004 new, 0002 gone and 0001 changed.
  EXPECT_NE(err_.str().find("by prefecture:\n"
                            "  東京都: 2 businesses, 2 office rows, 0 not retrieved; new 1, gone "
                            "1, changed 1\n"
                            "  神奈川県: 1 businesses, 1 office rows, 0 not retrieved; new 0, gone "
                            "0, changed 0\n"),
            std::string::npos)
      << err_.str();
  EXPECT_NE(err_.str().find("new 1 businesses, gone 1 businesses, changed 1 businesses, offices "
                            "added 0, offices gone 0\nchanges written to " +
                            ChangesFile().string()),
            std::string::npos)
      << err_.str();
}

TEST_F(ChangesCliTest, OnlyRunsEndingWithZeroOrFourCompareAndTheExitCodeStays) {
  // A finished output row: the ID first, 本店 at index 9, the CP932 address at 11 and the summary
  // URL last.
  const auto row = [](const std::string& id, const std::string& address) {
    return FormatCsvLine({id, "", "", "", "", "", "", "", "", Cp932("本店"), "", Cp932(address), "",
                          "", "", CondominiumSummaryUrl(kOrigin, id)}) +
           "\r\n";
  };
  // Yesterday's file holds 0009 in 東京都 and 0008 in 神奈川県; neither is in today's register.
  const std::string yesterday = CsvHeader(RegistryKind::MS) + "\r\n" + row("0009", "東京都港区９") +
                                row("0008", "神奈川県横浜市８");
  struct Case {
    const char* what;
    std::function<void(test::FakeTransport&)> arrange;
    int code;
    std::vector<std::string> changes;  // empty: no changes file
  };
  const Case cases[] = {
      {"complete: both gone businesses are reported",
       [](test::FakeTransport& http) {
         http.AddSearchPage(test::ResultPage("1", {{"0001", "本店"}}));
         http.AddSearchPage(test::ResultPage("1", {{"0003", "本店"}}));
       },
       kExitRowsWritten,
       {"新規  0001 本店", "新規  0003 本店", "廃止  0009 本店", "廃止  0008 本店"}},
      {"incomplete in 神奈川県: its business is not reported gone",
       [](test::FakeTransport& http) {
         http.AddSearchPage(test::ResultPage("1", {{"0001", "本店"}}));
         // A count that is not a number leaves 神奈川県 incomplete, so 0008 is not reported gone while
         // 0009 is.
         http.AddSearchPage(test::ResultPage("abc", {{"0003", "本店"}}));
       },
       kExitIncomplete,
       {"新規  0001 本店", "廃止  0009 本店"}},
      {"site failure",
       [](test::FakeTransport& http) { http.AddSearchPage(test::FailurePage()); },
       kExitSiteFailure,
       {}},
      {"nothing found",
       [](test::FakeTransport& http) {
         http.AddSearchPage(test::ResultPage("0", {}));
         http.AddSearchPage(test::ResultPage("0", {}));
       },
       kExitNothingFound,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh transport for each case, so no page or request carries over; the businesses are set
    // up again after it.
    http_ = test::FakeTransport();
    Business("0001", "株式会社一", "東京都港区１");
    Business("0003", "株式会社三", "神奈川県横浜市３");
    c.arrange(http_);
    // Restored for each case, because a run that wrote rows has replaced out.csv.
    WriteAll(Output(), yesterday);
    // Removed so the existence checks see only this case's run.
    std::filesystem::remove(ChangesFile());
    EXPECT_EQ(Retrieve("13,14", {"--changes"}), c.code) << err_.str();
    if (c.changes.empty()) {
      EXPECT_FALSE(std::filesystem::exists(ChangesFile()));
      continue;
    }
    EXPECT_EQ(ChangeLines(ChangesFile(), RegistryKind::MS), c.changes);
    // The note on the incomplete prefecture is expected exactly when the run ends incomplete.
    const bool held = c.code == kExitIncomplete;
    EXPECT_EQ(err_.str().find("the reading of 神奈川県 was incomplete") != std::string::npos, held)
        << err_.str();
  }
}

TEST_F(ChangesCliTest, AnInterruptedRunComparesNothing) {
  Business("0001", "株式会社一", "東京都港区１");
  http_.AddSearchPage(test::ResultPage("1", {{"0001", "本店"}}));
  // Without --changes, so this run only leaves a previous file to compare with.
  ASSERT_EQ(Retrieve("13"), kExitRowsWritten);
  JobFlags flags;
  env_.flags = &flags;
  http_.AddSearchPage(test::ResultPage("1", {{"0001", "本店"}}));
  // The first request of the next run asks the job to stop, so the run ends interrupted.
  http_.OnRequest([&flags](const test::FakeTransport::Request&) { flags.stopRequested = true; });
  EXPECT_EQ(Retrieve("13", {"--changes"}), kExitInterrupted);
  EXPECT_FALSE(std::filesystem::exists(ChangesFile()));
}

// The changes are written before the output moves on: when they cannot be,
// the run ends with 5 and its rows kept, and the next try still compares
// with the same previous file.
TEST_F(ChangesCliTest, ChangesThatCannotBeWrittenLeaveThePreviousOutputInPlace) {
  Business("0001", "株式会社一", "東京都港区１");
  http_.AddSearchPage(test::ResultPage("1", {{"0001", "本店"}}));
  ASSERT_EQ(Retrieve("13"), kExitRowsWritten);
  const std::string previous = ReadAll(Output());
  Business("0002", "株式会社二", "東京都港区２");
  // A non-empty directory takes the changes file's place, so writing it fails.
  std::filesystem::create_directories(ChangesFile() / "inside");
  http_.AddSearchPage(test::ResultPage("2", {{"0001", "本店"}, {"0002", "本店"}}));

  // The run fails on the changes file and names it.
  EXPECT_EQ(Retrieve("13", {"--changes"}), kExitOutputFailed);
  EXPECT_NE(err_.str().find(ChangesFile().string()), std::string::npos) << err_.str();
  // out.csv is not replaced, and the new rows stay in the part file.
  EXPECT_EQ(ReadAll(Output()), previous);
  EXPECT_TRUE(std::filesystem::exists(PartFileOf(Output())));

  // remove_all, because the directory is not empty.
  std::filesystem::remove_all(ChangesFile());
  http_.AddSearchPage(test::ResultPage("2", {{"0001", "本店"}, {"0002", "本店"}}));
  EXPECT_EQ(Retrieve("13", {"--changes"}), kExitRowsWritten) << err_.str();
  // Still compared with the first run's file: only 0002 is new.
  EXPECT_EQ(ChangeLines(ChangesFile(), RegistryKind::MS),
            std::vector<std::string>{"新規  0002 本店"});
}

TEST_F(ChangesCliTest, AFileThatCannotBeComparedIsAUsageErrorBeforeAnyRequest) {
  // One file that is not this program's CSV and one header of another kind; both must be refused.
  for (const std::string& previous :
       {std::string("yesterday\r\n"), CsvHeader(RegistryKind::CT) + "\r\n"}) {
    WriteAll(Output(), previous);
    EXPECT_EQ(Retrieve("13", {"--changes"}), kExitUsage);
    EXPECT_NE(err_.str().find("--changes cannot compare"), std::string::npos) << err_.str();
    // Refused before any request reaches the transport.
    EXPECT_TRUE(http_.Requests().empty());
    EXPECT_EQ(ReadAll(Output()), previous);
  }
}

TEST_F(ChangesCliTest, TheChangesModeComparesTwoFilesOfOneKind) {
  const auto row = [](const std::string& id, const std::string& office, const std::string& phone,
                      const std::string& origin) {
    return FormatCsvLine({id, "", "", "", "", "", "", "", "", Cp932(office), "", "", phone, "", "",
                          CondominiumSummaryUrl(origin, id)}) +
           "\r\n";
  };
  const std::string header = CsvHeader(RegistryKind::MS) + "\r\n";
  const auto old = dir_ / "old.csv", now = dir_ / "new.csv", other = dir_ / "other.csv",
             cut = dir_ / "cut.csv", out = dir_ / "changes.csv";
  // The old file lists company 1 with two offices, 本店 (phone 03) and 支店 (phone 06).
  WriteAll(old, header + row("1", "本店", "03", kOrigin) + row("1", "支店", "06", kOrigin));
  // Read from another origin: only what the register changed counts.
  WriteAll(now, header + row("1", "本店", "04", "https://mirror.test:8443"));
  WriteAll(other, CsvHeader(RegistryKind::CT) + "\r\n");
  // Only the header and the first 12 bytes of a row, with no line end.
  WriteAll(cut, header + row("1", "本店", "03", kOrigin).substr(0, 12));

  env_.language = Language::Japanese;
  ASSERT_EQ(Changes({old.string(), now.string(), "--output", out.string()}), kExitRowsWritten)
      << err_.str();
  // Expected: the phone change and the closed office; the different origin of the URL adds
  // nothing.
  EXPECT_EQ(ChangeLines(out, RegistryKind::MS),
            (std::vector<std::string>{"変更 電話番号 1 本店", "事業所廃止  1 支店"}));
  EXPECT_EQ(err_.str(), "新規 0 社、廃止 0 社、変更 1 社、事業所追加 0、事業所廃止 1\n変更を " +
                            out.string() + " に書き込みました\n");

  env_.language = Language::English;
  // Each wrong call must exit with the usage code, name its problem and write no output.
  const struct {
    std::vector<std::string> args;
    std::string mentions;
  } wrong[] = {
      {{old.string(), now.string()}, "usage: quorvane-cli changes"},
      {{old.string(), "--output", out.string()}, "usage: quorvane-cli changes"},
      {{old.string(), now.string(), "--output"}, "--output needs a value"},
      {{old.string(), now.string(), "--output", out.string(), "--quiet"}, "unknown option"},
      {{(dir_ / "none.csv").string(), now.string(), "--output", out.string()}, "does not exist"},
      {{old.string(), cut.string(), "--output", out.string()},
       "is not a finished file of this program (line 2)"},
      {{old.string(), other.string(), "--output", out.string()},
       "holds kind MS and " + other.string() + " kind CT"},
      {{old.string(), now.string(), "--output", old.string()}, "is one of the files compared"},
  };
  for (const auto& c : wrong) {
    SCOPED_TRACE(c.mentions);
    // Removed so the existence check below sees this case only.
    std::filesystem::remove(out);
    EXPECT_EQ(Changes(c.args), kExitUsage);
    EXPECT_NE(err_.str().find(c.mentions), std::string::npos) << err_.str();
    EXPECT_FALSE(std::filesystem::exists(out));
  }
  // Still holds 支店's "06" after every case, even the one that named old.csv as the output.
  EXPECT_NE(ReadAll(old).find("\"06\""), std::string::npos) << "the old file stays";
}

TEST(ChangesFileOf, SitsBesideTheOutputWithTheOutputsStem) {
  // The output's last extension gives way to ".changes.csv"; a name without one just gets it
  // appended.
  EXPECT_EQ(ChangesFileOf("dir/out.csv"), std::filesystem::path("dir/out.changes.csv"));
  EXPECT_EQ(ChangesFileOf("out"), std::filesystem::path("out.changes.csv"));
  EXPECT_EQ(ChangesFileOf("a.b.csv"), std::filesystem::path("a.b.changes.csv"));
}

}  // namespace
}  // namespace qv::cli
