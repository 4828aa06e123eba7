// Two retrievals of the sample register, the second from a later state of it
// derived by editing its data: the changes file must name exactly the edits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

#include "cli/cli_changes.h"
#include "cli/cli_options.h"
#include "cli/cli_run.h"
#include "job/output_file.h"
#include "platform/cp932.h"
#include "platform/https/https_transport.h"
#include "register/detail_pages.h"
#include "support/csv_rows.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

namespace qv::cli {
namespace {

// Both server processes run this script; only the second is given the derived data file.
constexpr const char* kSampleRegister = "tools/sample-register/sample_register.py";

// Reads in binary so that CP932 bytes and CR LF line ends reach the CSV parser unchanged.
std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Splits at every tab and keeps empty fields, so "a\t\tb" gives "a", "", "b"; a line with no tab
// gives one part.
std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
    parts.push_back(line.substr(start, tab - start));
  }
  parts.push_back(line.substr(start));
  return parts;
}

// What the edits must give, read from the deriving script's list.
struct Expected {
  std::string kind, prefecture, change, id, office, columns;
  // Joins change, columns, identifier and office with spaces, so expected and written rows compare
  // as single strings in a multiset.
  std::string Text() const { return change + " " + columns + " " + id + " " + office; }
};

class SampleRegisterChangesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InitializeHttp(); }
  void SetUp() override {
    dir_ = test::MakeTempDir("sample-changes");
    // Runs the deriving script with the project's Python to write the later register data and the
    // expected list; a nonzero exit stops the test before any server starts.
    const std::string command =
        std::string(QV_PYTHON) +
        " " QV_SOURCE_DIR "/tests/cli/derive_changed_register.py " QV_SOURCE_DIR
        "/tools/sample-register/data/businesses.json " +
        (dir_ / "later.json").string() + " " + (dir_ / "expected.tsv").string();
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::istringstream lines(ReadAll(dir_ / "expected.tsv"));
    for (std::string line; std::getline(lines, line);) {
      const auto parts = SplitTabs(line);
      // A line tagged row carries kind, prefecture, change, identifier, office and columns. Any
      // other tag is read as a held-back business with only kind, prefecture and identifier.
      if (parts[0] == "row") {
        rows_.push_back({parts[1], parts[2], parts[3], parts[4], parts[5], parts[6]});
      } else {
        held_.push_back({parts[1], parts[2], "", parts[3], "", ""});
      }
    }
    env_.settingsFile = dir_ / "qvn.ini";
    // Uses the real HTTPS transport against the local server, and the pause hook returns at once,
    // so any wait the run asks for costs no time.
    env_.makeTransport = [](const TransportSettings& settings) {
      return MakeHttpsTransport(settings);
    };
    env_.pause = [](std::chrono::milliseconds) {};
    env_.out = &out_;
    env_.err = &err_;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  int Retrieve(const test::ServerProcess& server, const std::string& kind,
               const std::string& prefectures, const std::filesystem::path& output, bool changes) {
    // Clears the error stream so that each run's messages are checked alone.
    err_.str({});
    std::vector<std::string> args = {
        "--kind",        kind,        "--prefectures",          prefectures, "--origin",
        server.Origin(), "--ca-file", server.CaFile().string(), "--output",  output.string()};
    // Only the second retrieval, over the same output path, asks for a changes file.
    if (changes) args.push_back("--changes");
    return RunCli(args, env_);
  }

  std::filesystem::path dir_;
  std::vector<Expected> rows_, held_;
  CliEnvironment env_;
  std::ostringstream out_, err_;
};

// Where each (identifier, office) of a file's rows first stands.
std::map<std::pair<std::string, std::string>, std::size_t> Positions(const std::string& csv,
                                                                     RegistryKind kind) {
  const DetailProfile& profile = DetailProfileOf(kind);
  std::map<std::pair<std::string, std::string>, std::size_t> positions;
  const auto rows = test::ParseCsv(csv).rows;
  // Row 0 is the header. try_emplace keeps the first index when a key repeats. The office name is
  // decoded from CP932, while the identifier is compared as raw bytes.
  for (std::size_t i = 1; i < rows.size(); ++i) {
    positions.try_emplace(
        {rows[i][profile.companyIdField], Cp932ToUtf8(rows[i][profile.officeNameField])}, i);
  }
  return positions;
}

TEST_F(SampleRegisterChangesTest, TheChangesFileNamesExactlyWhatWasEdited) {
  test::ServerProcess before(kSampleRegister);
  test::ServerProcess after(kSampleRegister, {"--data", (dir_ / "later.json").string()});
  struct Run {
    std::string kind;
    RegistryKind registryKind;
    std::string prefectures;
    int code;  // 01 always ends incomplete: its count announces more than it lists
  };
  // Only the runs that include prefecture 1 expect kExitIncomplete. withHokkaido is derived from
  // that code, so it decides both whether edits in 01 are wanted and whether the held-back note
  // must appear.
  const Run runs[] = {
      {"MS", RegistryKind::MS, "13,14,27,40,47", kExitRowsWritten},
      {"MS", RegistryKind::MS, "1,13,14,27,40,47", kExitIncomplete},
      {"CT", RegistryKind::CT, "13,23,27,47", kExitRowsWritten},
      {"CT", RegistryKind::CT, "1,13,23,27,47", kExitIncomplete},
  };
  for (const Run& run : runs) {
    SCOPED_TRACE(run.kind + " " + run.prefectures);
    const bool withHokkaido = run.code == kExitIncomplete;
    const std::filesystem::path output = dir_ / (run.kind + ".csv");
    // Removes any earlier output so that the first retrieval starts without the previous run's
    // file.
    std::filesystem::remove(output);
    ASSERT_EQ(Retrieve(before, run.kind, run.prefectures, output, false), run.code) << err_.str();
    const std::string oldCsv = ReadAll(output);
    ASSERT_EQ(Retrieve(after, run.kind, run.prefectures, output, true), run.code) << err_.str();
    const std::string newCsv = ReadAll(output);

    std::multiset<std::string> wanted;
    std::set<std::string> added, gone, changed;
    int officesAdded = 0, officesGone = 0;
    for (const Expected& e : rows_) {
      // Edits in 01 count only when that prefecture was read; the MS run over 13,14,27,40,47, for
      // instance, skips them.
      if (e.kind != run.kind || (e.prefecture == "01" && !withHokkaido)) continue;
      wanted.insert(e.Text());
      if (e.change == "新規") added.insert(e.id);
      if (e.change == "廃止") gone.insert(e.id);
      if (e.change == "変更") changed.insert(e.id);
      // A bool adds as 0 or 1, so these count office rows one by one.
      officesAdded += e.change == "事業所追加";
      officesGone += e.change == "事業所廃止";
    }
    // Held-back businesses are counted per kind, whatever their prefecture.
    const auto held = std::count_if(held_.begin(), held_.end(),
                                    [&](const Expected& e) { return e.kind == run.kind; });

    const auto changes = test::ParseCsv(ReadAll(ChangesFileOf(output)));
    ASSERT_TRUE(changes.whole);
    ASSERT_FALSE(changes.rows.empty());
    EXPECT_EQ(FormatCsvLine(changes.rows[0]), ChangesHeader(run.registryKind));
    const DetailProfile& profile = DetailProfileOf(run.registryKind);
    std::multiset<std::string> got;
    for (std::size_t i = 1; i < changes.rows.size(); ++i) {
      const auto& row = changes.rows[i];
      // A changes row holds the change kind and the changed columns first, then the detail row's
      // fields, hence the offset of 2 on each field index.
      got.insert(Cp932ToUtf8(row[0]) + " " + Cp932ToUtf8(row[1]) + " " +
                 row[2 + profile.companyIdField] + " " +
                 Cp932ToUtf8(row[2 + profile.officeNameField]));
    }
    EXPECT_EQ(got, wanted);

    // The new file's rows in its order, then the gone ones in the old file's.
    const auto newAt = Positions(newCsv, run.registryKind);
    const auto oldAt = Positions(oldCsv, run.registryKind);
    // Rows from the new file must ascend by their position there. At the first gone row, last
    // resets to 0, and every row after it must also be gone and ascend by its position in the old
    // file.
    bool inGone = false;
    std::size_t last = 0;
    for (std::size_t i = 1; i < changes.rows.size(); ++i) {
      const auto& row = changes.rows[i];
      const std::string kind = Cp932ToUtf8(row[0]);
      const bool isGone = kind == "廃止" || kind == "事業所廃止";
      const auto key = std::make_pair(row[2 + profile.companyIdField],
                                      Cp932ToUtf8(row[2 + profile.officeNameField]));
      const auto& positions = isGone ? oldAt : newAt;
      // ASSERT leaves the whole test here, since the lookups with at below would throw on a
      // missing key.
      ASSERT_TRUE(positions.contains(key)) << key.first;
      if (isGone && !inGone) {
        inGone = true;
        last = 0;
      }
      EXPECT_FALSE(inGone && !isGone) << "a new file's row after the gone ones: " << key.first;
      EXPECT_GT(positions.at(key), last) << key.first;
      last = positions.at(key);
    }

    // New, gone and changed count distinct businesses, while office additions and removals count
    // rows.
    std::ostringstream summary;
    summary << "new " << added.size() << " businesses, gone " << gone.size()
            << " businesses, changed " << changed.size() << " businesses, offices added "
            << officesAdded << ", offices gone " << officesGone << "\n";
    EXPECT_NE(err_.str().find(summary.str()), std::string::npos) << err_.str();
    // The note must appear exactly when 01 was read, and it counts every held business of this
    // kind, with 0 offices.
    const std::string heldNote =
        "note: the reading of 北海道 was incomplete: what this run did "
        "not find there is not counted as gone (" +
        std::to_string(held) + " businesses, 0 offices)";
    EXPECT_EQ(err_.str().find(heldNote) != std::string::npos, withHokkaido) << err_.str();
  }
}

}  // namespace
}  // namespace qv::cli
