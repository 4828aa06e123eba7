// The window logic over a scripted view: every path of its state machine and
// every message, with scripted answers, a fake register and no pauses.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "job/output_file.h"
#include "platform/cp932.h"
#include "platform/utf8_path.h"
#include "register/detail_pages.h"
#include "support/register_pages.h"
#include "support/window_jobs.h"
#include "window/csv_path.h"
#include "window_fixture.h"

namespace qv::test {
namespace {

constexpr int kTokyo = 12;

const std::string kPrefectureMissing = "都道府県は１つ以上を選択してください。";
const std::string kCompletion = "業者情報の取得が完了しました。\n保存したファイルを開きますか？";
const std::string kNothingFound = "該当する業者情報は見つかりませんでした。";
const std::string kCancelQuestion = "取得処理を中断します。\nよろしいですか？";
const std::string kCloseQuestion = "取得処理の実行中ですが終了しますか？";
using Texts = std::vector<std::string>;

std::vector<std::string> CsvLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    const std::size_t end = bytes.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(bytes.substr(start));
      break;
    }
    lines.push_back(bytes.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

class FrmMainLogic : public WindowLogicTest {
 protected:
  void SetUp() override {
    WriteOriginIni();
    Create();
  }

  void StartTokyo(const std::filesystem::path& picked) {
    view.controls.area[kTokyo] = true;
    view.saveAnswer = picked;
    logic->btnActionClick();
  }
};

// ---------------------------------------------------------------------------
// Starting

struct Refusal {
  const char* label;
  std::string ini;
  bool checkPrefecture;
  std::string name;
  std::vector<std::string> messageHolds;
};

void PrintTo(const Refusal& value, std::ostream* out) {
  *out << value.label;
}

class Refusals : public FrmMainLogic, public ::testing::WithParamInterface<Refusal> {};

TEST_P(Refusals, AreToldBeforeTheDialogAndStartNothing) {
  const Refusal& refusal = GetParam();
  WriteIni(refusal.ini);
  view.controls.area[kTokyo] = refusal.checkPrefecture;
  view.controls.name = refusal.name;
  view.saveAnswer = PathIn("out.csv");

  logic->btnActionClick();

  ASSERT_EQ(view.shown.size(), 1u);
  const MessageRequest& shown = view.shown.front();
  for (const std::string& part : refusal.messageHolds) {
    EXPECT_NE(shown.text.find(part), std::string::npos) << shown.text;
  }
  EXPECT_EQ(shown.title, "Error");
  EXPECT_EQ(shown.buttons, MessageButtons::Ok);
  EXPECT_EQ(shown.icon, MessageIcon::Information);
  EXPECT_TRUE(view.saveAsked.empty());
  EXPECT_TRUE(view.registerAsked.empty());
  EXPECT_TRUE(LooksIdle());
  EXPECT_FALSE(std::filesystem::exists(PathIn("out.csv")));
}

const std::string kOriginIni = std::string("[Register]\r\nOrigin=") + kTestOrigin + "\r\n";

INSTANTIATE_TEST_SUITE_P(
    Window, Refusals,
    ::testing::Values(
        Refusal{"NoPrefecture", kOriginIni, false, "", {kPrefectureMissing}},
        Refusal{"NameWithoutShiftJisForm", kOriginIni, true, "山田😀商事", {"商号名称", "「😀」"}}),
    [](const auto& info) { return std::string(info.param.label); });

// A settings file saved as UTF-8 with a byte-order mark, or a folder in its
// place, is named for what it is instead of asking for an origin.
TEST_F(FrmMainLogic, ASettingsFileThatCannotBeReadAsWrittenIsNamed) {
  view.controls.area[kTokyo] = true;
  view.saveAnswer = PathIn("out.csv");
  WriteFile(PathIn("qvn.ini"), "\xEF\xBB\xBF" + kOriginIni);
  logic->btnActionClick();
  std::filesystem::remove(PathIn("qvn.ini"));
  std::filesystem::create_directory(PathIn("qvn.ini"));
  logic->btnActionClick();

  ASSERT_EQ(view.shown.size(), 2u);
  EXPECT_NE(view.shown[0].text.find("UTF-8（BOM 付き）"), std::string::npos) << view.shown[0].text;
  EXPECT_NE(view.shown[0].text.find("「ANSI」"), std::string::npos);
  EXPECT_NE(view.shown[1].text.find("フォルダになっています"), std::string::npos)
      << view.shown[1].text;
  EXPECT_TRUE(view.registerAsked.empty()) << "not asked as if the origin were missing";
  EXPECT_TRUE(view.saveAsked.empty());
  EXPECT_TRUE(LooksIdle());
}

// A stored CA file that cannot serve is told before anything is requested,
// in the connection dialog, which the user may cancel.
TEST_F(FrmMainLogic, StoredCaFileThatCannotServeIsToldBeforeAnyRequest) {
  WriteFile(PathIn("empty.pem"), "");
  int transports = 0;
  pages = [&](FakeTransport&) { ++transports; };
  view.controls.area[kTokyo] = true;
  view.saveAnswer = PathIn("out.csv");
  for (const std::string caFile : {"missing.pem", "empty.pem"}) {
    view.registerAsked.clear();
    WriteIni(kOriginIni + "CAFile=" + caFile + "\r\n");

    logic->btnActionClick();

    ASSERT_EQ(view.registerAsked.size(), 1u) << caFile;
    EXPECT_NE(view.registerAsked.front().explanation.find("CA ファイル"), std::string::npos)
        << view.registerAsked.front().explanation;
    EXPECT_EQ(view.registerAsked.front().caFile, caFile);
    EXPECT_TRUE(view.saveAsked.empty());
    EXPECT_EQ(transports, 0);
    EXPECT_TRUE(LooksIdle());
  }

  // Put right in the dialog, the job goes on to the save dialog.
  WriteFile(PathIn("ca.pem"), "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n");
  view.registerAnswers = {RegisterEntry{kTestOrigin, "ca.pem"}};
  view.saveAnswer.reset();
  view.registerAsked.clear();
  logic->btnActionClick();
  EXPECT_EQ(view.registerAsked.size(), 1u);
  EXPECT_EQ(view.saveAsked.size(), 1u);
  EXPECT_NE(ReadFile(PathIn("qvn.ini")).find("CAFile=ca.pem"), std::string::npos);
}

// A CA file in a folder with a Japanese name, entered in the connection
// dialog, is found as the job will find it.
TEST_F(FrmMainLogic, CaFileInAFolderWithAJapaneseName) {
  const std::filesystem::path japanese = PathIn("") / Utf8Path("山田");
  std::filesystem::create_directory(japanese);
  const std::filesystem::path caFile = japanese / "ca.pem";
  WriteFile(caFile, "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n");
  WriteIni("");
  view.controls.area[kTokyo] = true;
  view.registerAnswers = {RegisterEntry{kTestOrigin, PathUtf8(caFile)}};

  logic->btnActionClick();

  EXPECT_EQ(view.registerAsked.size(), 1u) << "asked again: the file was not found";
  EXPECT_EQ(view.saveAsked.size(), 1u);
  EXPECT_NE(ReadFile(PathIn("qvn.ini")).find("CAFile=" + Cp932(PathUtf8(caFile))),
            std::string::npos);
}

// A stored value that cannot serve and reads as UTF-8 (Notepad's default)
// says how the file looks saved, in the connection dialog.
TEST_F(FrmMainLogic, AStoredValueSavedAsUtf8IsToldSo) {
  view.controls.area[kTokyo] = true;
  for (const auto& [caFile, hinted] :
       {std::pair<std::string, bool>{"\xE7\x99\xBB\xE9\x8C\xB2.pem", true},
        std::pair<std::string, bool>{"\x93\x6F\x98\x5E.pem", false}}) {
    view.registerAsked.clear();
    WriteFile(PathIn("qvn.ini"), kOriginIni + "CAFile=" + caFile + "\r\n");  // bytes as given
    logic->btnActionClick();
    ASSERT_EQ(view.registerAsked.size(), 1u);
    const std::string& text = view.registerAsked.front().explanation;
    EXPECT_EQ(text.find("UTF-8 で保存されているようです") != std::string::npos, hinted) << text;
    EXPECT_EQ(text.find("「ANSI」") != std::string::npos, hinted) << text;
  }
}

// The menu item opens the connection dialog with what is stored, whether or
// not it is usable; an entry is checked and stored, a cancel changes nothing.
TEST_F(FrmMainLogic, TheMenuItemChangesTheConnectionAtAnyTime) {
  WriteIni(kOriginIni + "Retries=5\r\n");
  logic->mnuRegisterClick();
  ASSERT_EQ(view.registerAsked.size(), 1u);
  EXPECT_EQ(view.registerAsked.front().origin, kTestOrigin);
  EXPECT_EQ(view.registerAsked.front().title, "接続先の設定");
  EXPECT_NE(
      view.registerAsked.front().explanation.find("設定ファイル: " + PathUtf8(PathIn("qvn.ini"))),
      std::string::npos)
      << view.registerAsked.front().explanation;
  EXPECT_EQ(ReadFile(PathIn("qvn.ini")), kOriginIni + "Retries=5\r\n") << "cancelled";

  // A wrong origin is asked again with its fault; a right one is stored,
  // the other keys stay.
  view.registerAsked.clear();
  view.registerAnswers = {RegisterEntry{"http://moved.test", ""},
                          RegisterEntry{"https://moved.test", ""}};
  logic->mnuRegisterClick();
  ASSERT_EQ(view.registerAsked.size(), 2u);
  EXPECT_NE(view.registerAsked[1].explanation.find("https:// で始めて"), std::string::npos)
      << view.registerAsked[1].explanation;
  const std::string stored = ReadFile(PathIn("qvn.ini"));
  EXPECT_NE(stored.find("Origin=https://moved.test\r\n"), std::string::npos) << stored;
  EXPECT_NE(stored.find("Retries=5"), std::string::npos) << stored;
  EXPECT_TRUE(view.shown.empty());

  // A file that cannot be read as written is named, not overwritten.
  view.registerAsked.clear();
  WriteFile(PathIn("qvn.ini"), "\xEF\xBB\xBF" + kOriginIni);
  logic->mnuRegisterClick();
  EXPECT_TRUE(view.registerAsked.empty());
  ASSERT_EQ(view.shown.size(), 1u);
  EXPECT_NE(view.shown[0].text.find("UTF-8（BOM 付き）"), std::string::npos);
}

TEST_F(FrmMainLogic, CancelledDialogStartsNothing) {
  for (const bool rental : {false, true}) {
    view.saveAsked.clear();
    view.controls.rental = rental;
    view.controls.area[kTokyo] = true;
    view.saveAnswer.reset();

    logic->btnActionClick();

    ASSERT_EQ(view.saveAsked.size(), 1u);
    const SaveFileRequest& asked = view.saveAsked.front();
    const std::string proposed = rental ? "賃貸住宅管理業者一覧.csv" : "マンション管理業者一覧.csv";
    EXPECT_EQ(asked.title, "取得情報の保存先を指定してください");
    EXPECT_EQ(asked.filterName, "CSVファイル (*.csv)");
    EXPECT_EQ(asked.filterPattern, "*.csv");
    EXPECT_EQ(asked.proposedName, proposed);
    EXPECT_EQ(logic->OutputPath(), Utf8Path(proposed));
    EXPECT_TRUE(view.shown.empty());
    EXPECT_TRUE(LooksIdle());
  }
}

TEST(CsvPath, AppendsCsvUnlessTheNameEndsInIt) {
  const std::pair<const char*, const char*> cases[] = {
      {"/data/list.Csv", "/data/list.Csv"},   {"/data/list.CSV", "/data/list.CSV"},
      {"/data/list", "/data/list.csv"},       {"/data/list.txt", "/data/list.txt.csv"},
      {"/data.v2/list", "/data.v2/list.csv"}, {"/data/.csv", "/data/.csv"},
      {"/data/listcsv", "/data/listcsv.csv"}, {"/data/list.csvx", "/data/list.csvx.csv"},
  };
  for (const auto& [picked, used] : cases) {
    EXPECT_EQ(WithCsvExtension(picked), std::filesystem::path(used)) << picked;
  }
}

// The dialog offers the workbook as a second file type; the type chosen, or a
// name ending in ".xlsx", decides what is written, and the window finishes
// the workbook at the job's end.
TEST_F(FrmMainLogic, WorkbookChosenInTheSaveDialog) {
  struct Case {
    const char* picked;
    bool secondType;
    const char* written;
    bool workbook;
  };
  const Case cases[] = {
      {"list.csv", true, "list.xlsx", true},  // the proposed name, the type switched
      {"list", true, "list.xlsx", true},
      {"list.XLSX", false, "list.XLSX", true},
      {"list", false, "list.csv", false},
  };
  pages = TokyoPages(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.picked);
    view.ClearRecords();
    view.answers = {MessageAnswer::No};
    view.saveSecondType = c.secondType;
    // Each case starts without a previous file to compare with.
    std::filesystem::remove(PathIn(c.written));
    std::filesystem::remove(PathIn("list.csv"));

    StartTokyo(PathIn(c.picked));
    ASSERT_TRUE(WaitUntilSettled());

    ASSERT_EQ(view.saveAsked.size(), 1u);
    EXPECT_EQ(view.saveAsked.front().secondFilterName, "Excel ブック (*.xlsx)");
    EXPECT_EQ(view.saveAsked.front().secondFilterPattern, "*.xlsx");
    EXPECT_EQ(logic->OutputPath(), PathIn(c.written));
    EXPECT_EQ(view.Texts(), Texts{kCompletion});
    const std::string written = ReadFile(PathIn(c.written));
    // A workbook is a zip archive; its content is checked with the command line's.
    EXPECT_EQ(written.rfind(c.workbook ? "PK\x03\x04" : CsvHeader(RegistryKind::MS), 0), 0u);
    // The rows the workbook was made of are gone once it is there.
    std::filesystem::path rows = PathIn(c.written);
    rows += ".part";
    EXPECT_FALSE(std::filesystem::exists(rows));
  }
}

// An existing file is replaced only when the user has agreed to it.
TEST_F(FrmMainLogic, ExistingFileAtTheFinalPath) {
  struct Case {
    const char* picked;
    std::vector<MessageAnswer> answers;
    bool started;
  };
  const Case cases[] = {
      {"old.csv", {}, true},                // confirmed in the dialog
      {"old", {MessageAnswer::Yes}, true},  // .csv appended, then asked
      {"old", {MessageAnswer::No}, false},
  };
  pages = TokyoPages(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.picked) + " " + std::to_string(c.answers.size()));
    view.shown.clear();
    WriteFile(PathIn("old.csv"), "previous content\r\n");
    view.answers.assign(c.answers.begin(), c.answers.end());

    StartTokyo(PathIn(c.picked));

    EXPECT_EQ(logic->OutputPath(), PathIn("old.csv"));
    ASSERT_EQ(view.shown.size(), c.answers.size());
    if (!c.answers.empty()) {
      EXPECT_NE(view.shown.front().text.find("old.csv"), std::string::npos);
      EXPECT_EQ(view.shown.front().buttons, MessageButtons::YesNo);
      EXPECT_TRUE(view.shown.front().noIsDefault);
    }
    if (!c.started) {
      EXPECT_TRUE(LooksIdle());
      EXPECT_EQ(ReadFile(PathIn("old.csv")), "previous content\r\n");
      continue;
    }
    EXPECT_TRUE(LooksRunning());
    ASSERT_TRUE(WaitUntilSettled());
    EXPECT_EQ(view.shown.back().text, kNothingFound);
    EXPECT_EQ(ReadFile(PathIn("old.csv")).rfind(CsvHeader(RegistryKind::MS), 0), 0u);
  }
}

TEST_F(FrmMainLogic, FileThatCannotBeRemovedStopsTheStart) {
  std::filesystem::create_directories(PathIn("busy.csv") / "inside");
  StartTokyo(PathIn("busy.csv"));
  EXPECT_EQ(view.Texts(), Texts{"選択されたファイルが他のアプリケーションで使用中の為\n開くことがで"
                                "きませんでした。\n" +
                                PathUtf8(PathIn("busy.csv"))})
      << "the text, then the file's name on a line of its own";
  EXPECT_EQ(view.shown.front().title, "Error");
  EXPECT_TRUE(LooksIdle());
}

// A stored bound longer than the fields' typing limit is searched whole.
TEST_F(FrmMainLogic, LongStoredRegistrationNumbersAreSearchedAsStored) {
  logic.reset();
  WriteIni(kOriginIni + "[Config]\r\nLicneseNo1=0123456789\r\nLicneseNo2=99999999\r\n");
  Create();
  std::vector<std::string> bodies;
  std::mutex bodiesMutex;
  pages = [&](FakeTransport& transport) {
    TokyoPages(0)(transport);
    transport.OnRequest([&](const FakeTransport::Request& request) {
      std::lock_guard lock(bodiesMutex);
      bodies.push_back(request.body);
    });
  };
  StartTokyo(PathIn("out.csv"));
  ASSERT_TRUE(WaitUntilSettled());
  std::lock_guard lock(bodiesMutex);
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_NE(bodies.front().find("&licenseNoFrom=0123456789&"), std::string::npos) << bodies.front();
  EXPECT_NE(bodies.front().find("&licenseNoTo=99999999"), std::string::npos) << bodies.front();
}

// ---------------------------------------------------------------------------
// The end of a job

TEST_F(FrmMainLogic, CompletedJob) {
  struct Case {
    MessageAnswer answer;
    bool removeFileFirst;
    Texts texts;
    bool opened;
  };
  const Case cases[] = {
      {MessageAnswer::No, false, {kCompletion}, false},
      {MessageAnswer::Yes, false, {kCompletion}, true},
      {MessageAnswer::Yes, true, {kCompletion, "該当するファイルが見つかりませんでした。"}, false},
  };
  pages = TokyoPages(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.answer) * 10 + c.removeFileFirst);
    view.ClearRecords();
    view.answers = {c.answer};
    const std::filesystem::path output = PathIn("out.csv");
    std::filesystem::remove(output);  // nothing to compare with
    // While the question is open, the window still shows the job's last state.
    std::string statusDuringQuestion;
    std::string toolTipDuringQuestion;
    int progressDuringQuestion = -1;
    bool runningLookDuringQuestion = false;
    view.whileShown = [&](const MessageRequest& request) {
      if (request.text != kCompletion) return;
      statusDuringQuestion = view.status;
      toolTipDuringQuestion = view.statusToolTip;
      progressDuringQuestion = view.progressPosition;
      runningLookDuringQuestion = !view.criteriaEnabled;
      if (c.removeFileFirst) std::filesystem::remove(output);
    };

    StartTokyo(output);
    EXPECT_TRUE(LooksRunning());
    EXPECT_EQ(view.progressPosition, 0);
    EXPECT_EQ(view.status, "ページ情報を取得中です。しばらくお待ちください。");
    EXPECT_GE(view.repaints, 1);
    ASSERT_TRUE(WaitUntilSettled());

    EXPECT_EQ(view.Texts(), c.texts);
    const MessageRequest& question = view.shown.front();
    EXPECT_EQ(question.title, "処理確認");
    EXPECT_EQ(question.buttons, MessageButtons::YesNo);
    EXPECT_EQ(question.icon, MessageIcon::Question);
    EXPECT_TRUE(question.noIsDefault);
    if (c.removeFileFirst) {
      EXPECT_EQ(view.shown.back().title, "Error");
    }
    EXPECT_EQ(view.questionSounds, 1);
    EXPECT_EQ(view.flashes, 1);
    EXPECT_EQ(view.opened, c.opened ? std::vector<std::filesystem::path>{output}
                                    : std::vector<std::filesystem::path>{});

    EXPECT_EQ(statusDuringQuestion, "マンション管理業者 - 東京都 : 2/2 件 取得中...");
    // The line keeps its text; the figures behind it go to its tooltip. The
    // elapsed time is the machine's, the rest is known.
    EXPECT_TRUE(toolTipDuringQuestion.starts_with("経過 0:")) << toolTipDuringQuestion;
    EXPECT_TRUE(toolTipDuringQuestion.ends_with("、計 2 件、残り約 0:00:00"))
        << toolTipDuringQuestion;
    EXPECT_EQ(progressDuringQuestion, 1);
    EXPECT_TRUE(runningLookDuringQuestion);
    EXPECT_EQ(view.taskbarValues, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{1, 1}}));
    EXPECT_EQ(view.taskbarClears, 1);
    EXPECT_EQ(view.progressPosition, 0);
    EXPECT_EQ(view.status, "");
    EXPECT_EQ(view.statusToolTip, "") << "no figures stay behind an empty line";

    if (!c.removeFileFirst) {
      const std::vector<std::string> lines = CsvLines(ReadFile(output));
      ASSERT_EQ(lines.size(), 3u);
      EXPECT_EQ(lines.front(), CsvHeader(RegistryKind::MS));
    }
  }
}

TEST_F(FrmMainLogic, JobEndMessages) {
  struct Case {
    const char* label;
    std::function<void(FakeTransport&)> pages;
    std::string text;
    std::string title;
    std::string statusDuringMessage;
  };
  const std::string losses = "\n\n次の情報は取得できていません。\n・";
  const Case cases[] = {
      {"nothing found", TokyoPages(0), kNothingFound, "検索終了",
       "マンション管理業者 - 東京都 : 0/0 件 取得中..."},
      {"count unreadable", TokyoPages(1, true, "abc"),
       "業者情報を取得できませんでした。" + losses +
           "該当件数を読み取れなかったため、何も取得していない都道府県: 東京都",
       "検索終了", "マンション管理業者 - 東京都 : 0/? 件 取得中..."},
      {"pages lost", TokyoPages(2, false),
       kCompletion + losses +
           "再試行しても取得できなかった詳細ページ 4 件（その行の項目は空です）: 東京都",
       "処理確認", "マンション管理業者 - 東京都 : 2/2 件 取得中..."},
      {"more than one page of matches", TokyoPages(1, true, "1500"),
       kCompletion + losses +
           "1 つの登録番号に 1 回の検索で一覧できる件数を超える該当があり、残りを取得していない"
           "都道府県: 東京都",
       "処理確認", "マンション管理業者 - 東京都 : 1/1500 件 取得中..."},
      {"site failure", [](FakeTransport& t) { t.AddSearchPage(FailurePage()); },
       "サイトへのアクセスができませんでした。\r\n登録簿サイトがエラーページを返しました。\r\n"
       "しばらく時間を置いてから再度実行してください。" +
           losses +
           "検索に応答がないか、登録簿サイトがエラーページを返したため、何も取得していない都道府県:"
           " "
           "東京都",
       "Error", "マンション管理業者 - 東京都 : 0/0 件 取得中..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    view.shown.clear();
    pages = c.pages;
    view.answers = {MessageAnswer::No};
    std::filesystem::remove(PathIn("out.csv"));  // nothing to compare with
    // One registration number: a page cut short cannot be split any further.
    view.controls.licenseFrom = view.controls.licenseTo = "5";
    std::string statusDuringMessage;
    view.whileShown = [&](const MessageRequest&) { statusDuringMessage = view.status; };

    StartTokyo(PathIn("out.csv"));
    ASSERT_TRUE(WaitUntilSettled());

    EXPECT_EQ(view.Texts(), Texts{c.text});
    EXPECT_EQ(view.shown.front().title, c.title);
    EXPECT_EQ(statusDuringMessage, c.statusDuringMessage);
  }
}

// A search that gets no answer is a site failure; the message says why in
// Japanese, with the advice that fits, and without the engine's own text.
TEST_F(FrmMainLogic, SiteFailureNamesTheCauseOfTheFailure) {
  WriteIni(kOriginIni + "Retries=0\r\n");
  pages = [](FakeTransport& transport) {
    TokyoPages(0)(transport);
    transport.FailRequestWith(
        1, TransferResult{false, 0, TransferFailure::ConnectionRefused, "Connection refused", {}});
  };
  StartTokyo(PathIn("out.csv"));
  ASSERT_TRUE(WaitUntilSettled());
  ASSERT_EQ(view.shown.size(), 1u);
  const std::string& text = view.shown.front().text;
  EXPECT_EQ(text.rfind(
                "サイトへのアクセスができませんでした。\r\n接続先のサーバーに接続を拒否されました。"
                "\r\n接続先の設定とネットワークの接続を確認してください。",
                0),
            0u)
      << text;
  EXPECT_EQ(text.find("refused"), std::string::npos) << text;
  EXPECT_EQ(text.find("しばらく"), std::string::npos) << "waiting cannot help: " << text;
  EXPECT_EQ(view.shown.front().title, "Error");
}

TEST_F(FrmMainLogic, OutputFileThatCannotBeCreated) {
  const std::filesystem::path output = PathIn("missing-folder") / "out.csv";
  StartTokyo(output);
  ASSERT_TRUE(WaitUntilSettled());
  ASSERT_EQ(view.shown.size(), 1u);
  EXPECT_EQ(view.shown.front().title, "Error");
  EXPECT_EQ(
      view.shown.front().text.rfind("出力ファイルを作成できませんでした。\n" + output.string(), 0),
      0u)
      << view.shown.front().text;
}

// ---------------------------------------------------------------------------
// What changed since the file a job replaces

const std::string kSincePrevious = "前回の取得から: ";

// A finished file of this program: an MS header and a row of `business`.
std::string PreviousRows(const std::string& business) {
  CompanyRecord row(kCondominiumFieldCount);
  row[ms_field::kCompanyId] = business;
  row[ms_field::kOfficeName] = Cp932("本店");
  row[ms_field::kAddress] = Cp932("東京都千代田区１－１");
  row[ms_field::kPageUrl] = CondominiumSummaryUrl(kTestOrigin, business);
  return CsvHeader(RegistryKind::MS) + "\r\n" + FormatCsvLine(row) + "\r\n";
}

// Three jobs on one file, as a user repeats a search month by month: the
// second tells what it found new, the third, whose 東京都 was read
// incompletely, reports nothing of it gone.
TEST_F(FrmMainLogic, LaterJobsTellWhatChangedSinceTheFileTheyReplace) {
  for (const char* name : {"list.csv", "list.xlsx"}) {
    SCOPED_TRACE(name);
    const std::filesystem::path changesFile = PathIn("list.changes.csv");
    const auto run = [&](std::function<void(FakeTransport&)> tokyo) {
      view.ClearRecords();
      view.answers = {MessageAnswer::No};
      pages = std::move(tokyo);
      StartTokyo(PathIn(name));
      EXPECT_TRUE(WaitUntilSettled());
      return view.shown.empty() ? std::string() : view.shown.front().text;
    };

    EXPECT_EQ(run(TokyoPages(2)), kCompletion) << "nothing to compare with yet";
    EXPECT_FALSE(std::filesystem::exists(changesFile));

    EXPECT_EQ(run(TokyoPages(3)),
              "業者情報の取得が完了しました。\n" + kSincePrevious +
                  "新規 1 社、廃止 0 社、変更 0 社（変更一覧: list.changes.csv）\n"
                  "保存したファイルを開きますか？");
    const std::vector<std::string> rows = CsvLines(ReadFile(changesFile));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].rfind(Cp932(R"("新規","","B1003")"), 0), 0u) << Cp932ToUtf8(rows[1]);

    // One registration number: a page cut short cannot be split any further.
    view.controls.licenseFrom = view.controls.licenseTo = "5";
    const std::string incomplete = run(TokyoPages(1, true, "1500"));
    view.controls.licenseFrom = view.controls.licenseTo = "";
    EXPECT_NE(incomplete.find(kSincePrevious + "新規 0 社、廃止 0 社、変更 0 社"),
              std::string::npos)
        << incomplete;
    EXPECT_NE(incomplete.find("次の情報は取得できていません。"), std::string::npos);
    EXPECT_EQ(ReadFile(PathIn(name)).empty(), false);
    std::filesystem::remove(changesFile);
    std::filesystem::remove(PathIn("list.csv"));  // the CSV file, or the workbook's rows
  }
}

// Nothing is compared, and nothing is said, without a previous file of this
// program of the same kind, after a job that wrote no row, failed or was
// cancelled, or when the settings switch the comparison off. The file is
// replaced all the same.
TEST_F(FrmMainLogic, NothingIsComparedOrSaidWithoutSomethingToCompare) {
  struct Case {
    const char* label;
    std::string previous;
    std::function<void(FakeTransport&)> pages;
    std::string ini;
    bool cancel = false;
  };
  const Case cases[] = {
      {"not ours", "previous content\r\n", TokyoPages(2), kOriginIni},
      {"the other kind", CsvHeader(RegistryKind::CT) + "\r\n", TokyoPages(2), kOriginIni},
      {"switched off", PreviousRows("B1009"), TokyoPages(2),
       kOriginIni + "[Config]\r\nCompareWithPrevious=0\r\n"},
      {"empty job", PreviousRows("B1009"), TokyoPages(0), kOriginIni},
      {"site failure", PreviousRows("B1009"),
       [](FakeTransport& t) { t.AddSearchPage(FailurePage()); }, kOriginIni},
      {"cancelled", PreviousRows("B1009"), nullptr, kOriginIni, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    view.ClearRecords();
    WriteIni(c.ini);
    WriteFile(PathIn("out.csv"), c.previous);
    auto gate = std::make_shared<Gate>();
    pages = c.cancel ? GatedTokyoPages(gate) : c.pages;
    view.answers = {MessageAnswer::Yes, MessageAnswer::No};
    if (!c.cancel) view.answers.pop_front();

    StartTokyo(PathIn("out.csv"));
    if (c.cancel) {
      ASSERT_TRUE(view.PumpUntil([&] { return gate->Reached(); }));
      logic->btnCancelClick();
      gate->Open();
    }
    ASSERT_TRUE(WaitUntilSettled());

    EXPECT_FALSE(std::filesystem::exists(PathIn("out.changes.csv")));
    for (const std::string& text : view.Texts()) {
      EXPECT_EQ(text.find(kSincePrevious), std::string::npos) << text;
    }
    EXPECT_EQ(ReadFile(PathIn("out.csv")).rfind(CsvHeader(RegistryKind::MS), 0), 0u);
  }
}

// A workbook that cannot be made is told as the job's fault and leaves no
// part of it under the chosen name; the rows stay in the run's file.
TEST_F(FrmMainLogic, AWorkbookThatCannotBeMadeLeavesNothingHalfWritten) {
  std::filesystem::create_directories(PathIn("out.xlsx.new") / "inside");
  pages = TokyoPages(2);
  StartTokyo(PathIn("out.xlsx"));
  ASSERT_TRUE(WaitUntilSettled());

  ASSERT_EQ(view.shown.size(), 1u);
  EXPECT_EQ(view.shown.front().title, "Error");
  EXPECT_EQ(view.shown.front().text.rfind("出力ファイルに書き込めなかった", 0), 0u)
      << view.shown.front().text;
  EXPECT_FALSE(std::filesystem::exists(PathIn("out.xlsx")));
  EXPECT_EQ(CsvLines(ReadFile(PathIn("out.xlsx.part"))).size(), 3u);
}

// The changes file cannot be written: the rows still take the previous
// file's place, which went when the job started, and the question says so.
TEST_F(FrmMainLogic, ChangesThatCannotBeWrittenAreSaidInTheQuestion) {
  WriteFile(PathIn("out.csv"), PreviousRows("B1009"));
  std::filesystem::create_directories(PathIn("out.changes.csv") / "inside");
  pages = TokyoPages(2);
  view.answers = {MessageAnswer::No};
  StartTokyo(PathIn("out.csv"));
  ASSERT_TRUE(WaitUntilSettled());

  EXPECT_EQ(view.Texts(),
            Texts{"業者情報の取得が完了しました。\n変更一覧を書き込めませんでした: " +
                  PathIn("out.changes.csv").string() + "\n保存したファイルを開きますか？"});
  EXPECT_EQ(CsvLines(ReadFile(PathIn("out.csv"))).size(), 3u);
  EXPECT_FALSE(std::filesystem::exists(PathIn("out.csv.part")));
}

// ---------------------------------------------------------------------------
// Cancel and close

TEST_F(FrmMainLogic, CancelDuringJob) {
  for (const MessageAnswer answer : {MessageAnswer::No, MessageAnswer::Yes}) {
    SCOPED_TRACE(answer == MessageAnswer::Yes ? "Yes" : "No");
    view.shown.clear();
    view.taskbarClears = 0;
    auto gate = std::make_shared<Gate>();
    pages = GatedTokyoPages(gate);
    view.answers = {answer, MessageAnswer::No};
    StartTokyo(PathIn("out.csv"));
    ASSERT_TRUE(view.PumpUntil([&] { return gate->Reached(); }));

    logic->btnCancelClick();

    const MessageRequest& question = view.shown.front();
    EXPECT_EQ(question.text, kCancelQuestion);
    EXPECT_EQ(question.title, "中断確認");
    EXPECT_EQ(question.buttons, MessageButtons::YesNo);
    EXPECT_FALSE(question.noIsDefault);
    EXPECT_TRUE(LooksRunning());  // also after Yes, until the worker has stopped
    EXPECT_EQ(logic->CurrentEndReason(),
              answer == MessageAnswer::Yes ? EndReason::Cancelled : EndReason::Completed);
    gate->Open();
    ASSERT_TRUE(WaitUntilSettled());
    const Texts expected =
        answer == MessageAnswer::Yes ? Texts{kCancelQuestion} : Texts{kCancelQuestion, kCompletion};
    EXPECT_EQ(view.Texts(), expected);
    EXPECT_EQ(view.taskbarClears, 1);
    EXPECT_EQ(ReadFile(PathIn("out.csv")).rfind(CsvHeader(RegistryKind::MS), 0), 0u);
  }
}

// A cancelled job's rows still become the workbook, so what was retrieved
// opens like any other workbook.
TEST_F(FrmMainLogic, CancelledWorkbookJobStillMakesTheWorkbook) {
  auto gate = std::make_shared<Gate>();
  pages = GatedTokyoPages(gate);
  view.answers = {MessageAnswer::Yes};
  StartTokyo(PathIn("out.xlsx"));
  ASSERT_TRUE(view.PumpUntil([&] { return gate->Reached(); }));
  logic->btnCancelClick();
  gate->Open();
  ASSERT_TRUE(WaitUntilSettled());
  EXPECT_EQ(logic->CurrentEndReason(), EndReason::Cancelled);
  EXPECT_EQ(view.Texts(), Texts{kCancelQuestion});
  EXPECT_EQ(ReadFile(PathIn("out.xlsx")).rfind("PK\x03\x04", 0), 0u);
  EXPECT_FALSE(std::filesystem::exists(PathIn("out.xlsx.part")));
}

// A further Cancel returns to idle at once; the old worker still ends, and
// no new job starts before it has.
TEST_F(FrmMainLogic, SecondCancelClickWhileStopping) {
  auto gate = std::make_shared<Gate>();
  pages = GatedTokyoPages(gate);
  view.answers = {MessageAnswer::Yes};
  StartTokyo(PathIn("out.csv"));
  ASSERT_TRUE(view.PumpUntil([&] { return gate->Reached(); }));

  logic->btnCancelClick();
  EXPECT_TRUE(LooksRunning());
  logic->btnCancelClick();
  EXPECT_TRUE(LooksIdle());
  EXPECT_EQ(view.Texts(), Texts{kCancelQuestion});
  EXPECT_TRUE(logic->HasEndingWorkers());

  logic->btnActionClick();
  ASSERT_EQ(view.shown.size(), 2u);
  EXPECT_EQ(view.shown.back().text.rfind("前回の取得処理を終了しています。", 0), 0u);
  EXPECT_EQ(view.saveAsked.size(), 1u);

  gate->Open();
  ASSERT_TRUE(view.PumpUntil([&] { return !logic->HasEndingWorkers(); }));
  EXPECT_EQ(view.shown.size(), 2u);  // the late end says nothing
  EXPECT_TRUE(LooksIdle());
  // Its rows still take the output's place once it has ended.
  EXPECT_EQ(ReadFile(PathIn("out.csv")).rfind(CsvHeader(RegistryKind::MS), 0), 0u);
  EXPECT_FALSE(std::filesystem::exists(PathIn("out.csv.part")));

  pages = TokyoPages(1);
  view.answers = {MessageAnswer::No};
  std::filesystem::remove(PathIn("out.csv"));  // nothing to compare with
  logic->btnActionClick();
  EXPECT_TRUE(LooksRunning());
  ASSERT_TRUE(WaitUntilSettled());
  EXPECT_EQ(view.shown.back().text, kCompletion);
}

TEST_F(FrmMainLogic, CloseWhenIdleWritesTheSettingsAndCloses) {
  EXPECT_TRUE(logic->FormCloseQuery());
  EXPECT_TRUE(view.shown.empty());
  EXPECT_NE(ReadFile(PathIn("qvn.ini")).find("[Config]"), std::string::npos);
}

TEST_F(FrmMainLogic, CloseDuringJobAnsweredNo) {
  auto gate = std::make_shared<Gate>();
  pages = GatedTokyoPages(gate);
  view.answers = {MessageAnswer::No, MessageAnswer::No};
  StartTokyo(PathIn("out.csv"));

  EXPECT_FALSE(logic->FormCloseQuery());

  const MessageRequest& question = view.shown.front();
  EXPECT_EQ(question.text, kCloseQuestion);
  EXPECT_EQ(question.title, "終了確認");
  EXPECT_EQ(question.buttons, MessageButtons::YesNo);
  EXPECT_TRUE(LooksRunning());
  gate->Open();
  ASSERT_TRUE(WaitUntilSettled());
  EXPECT_EQ(view.Texts(), (Texts{kCloseQuestion, kCompletion}));
  EXPECT_FALSE(view.closeRequested);
  EXPECT_EQ(ReadFile(PathIn("qvn.ini")).find("[Config]"), std::string::npos);
}

TEST_F(FrmMainLogic, CloseDuringJobAnsweredYesEndsOnceTheWorkerHasStopped) {
  auto gate = std::make_shared<Gate>();
  pages = GatedTokyoPages(gate);
  view.answers = {MessageAnswer::Yes};
  StartTokyo(PathIn("out.csv"));
  ASSERT_TRUE(view.PumpUntil([&] { return gate->Reached(); }));

  EXPECT_FALSE(logic->FormCloseQuery());
  EXPECT_EQ(logic->CurrentEndReason(), EndReason::CloseConfirmed);
  EXPECT_TRUE(LooksRunning());
  EXPECT_FALSE(view.closeRequested);

  gate->Open();
  ASSERT_TRUE(view.PumpUntil([&] { return view.closeRequested; }));
  EXPECT_EQ(view.Texts(), Texts{kCloseQuestion});
  EXPECT_FALSE(view.cancelEnabled);
  EXPECT_FALSE(view.busyCursor);
  EXPECT_TRUE(logic->FormCloseQuery());  // the close that follows is not asked about
  EXPECT_EQ(view.shown.size(), 1u);
  const std::string ini = ReadFile(PathIn("qvn.ini"));
  std::string area(47, '0');
  area[kTokyo] = '1';
  EXPECT_NE(ini.find("Area=" + area + "\r\n"), std::string::npos);
  EXPECT_NE(ini.find(std::string("Origin=") + kTestOrigin), std::string::npos);  // the rest stays
}

// Cancel after a confirmed close ends the program at once; the worker still
// closes its file before the program is gone, with whole rows only.
TEST_F(FrmMainLogic, CancelAfterConfirmedClose) {
  auto gate = std::make_shared<Gate>();
  pages = GatedTokyoPages(gate);
  view.answers = {MessageAnswer::Yes};
  const std::filesystem::path output = PathIn("out.csv");
  StartTokyo(output);
  ASSERT_TRUE(view.PumpUntil([&] { return gate->Reached(); }));

  EXPECT_FALSE(logic->FormCloseQuery());
  EXPECT_EQ(logic->CurrentEndReason(), EndReason::CloseConfirmed);
  logic->btnCancelClick();
  EXPECT_TRUE(view.closeRequested);
  EXPECT_NE(ReadFile(PathIn("qvn.ini")).find("[Config]"), std::string::npos);

  std::thread opener([gate] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    gate->Open();
  });
  logic.reset();  // what the program does once its event loop has ended
  opener.join();

  const std::string bytes = ReadFile(output);
  EXPECT_EQ(bytes.rfind(CsvHeader(RegistryKind::MS) + "\r\n", 0), 0u);
  EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
  for (const std::string& line : CsvLines(bytes)) {
    EXPECT_EQ(std::count(line.begin(), line.end(), ',') + 1, 16) << line;
  }
  EXPECT_EQ(view.Texts(), Texts{kCloseQuestion});
}

// ---------------------------------------------------------------------------
// Clear and the prefecture list

TEST_F(FrmMainLogic, ClearCriteria) {
  const std::string iniBefore = ReadFile(PathIn("qvn.ini"));
  CriteriaControls set;
  set.rental = true;
  set.name = "テスト";
  set.katakana = true;
  set.licenseFrom = "123";
  set.licenseTo = "456";
  set.sort = 5;
  set.area.fill(true);
  set.selectAll = true;
  view.controls = set;
  view.status = "前の表示";

  view.answers = {MessageAnswer::No};
  logic->btnClearClick();
  EXPECT_EQ(view.controls, set);

  view.answers = {MessageAnswer::Yes};
  logic->btnClearClick();
  EXPECT_EQ(view.shown.back().text, "設定した条件を初期化します。\nよろしいですか？");
  EXPECT_EQ(view.shown.back().title, "変更確認");
  EXPECT_EQ(view.controls, CriteriaControls{});
  EXPECT_EQ(view.highlighted, 0);
  EXPECT_EQ(view.focus, FocusTarget::Name);
  EXPECT_EQ(view.status, "");
  EXPECT_EQ(ReadFile(PathIn("qvn.ini")), iniBefore);
}

TEST_F(FrmMainLogic, SelectAllAndListStayInStep) {
  view.controls.area[3] = true;
  view.controls.selectAll = true;
  logic->chkAreaClick();
  EXPECT_EQ(std::count(view.controls.area.begin(), view.controls.area.end(), true), 47);
  EXPECT_EQ(view.focus, FocusTarget::PrefectureList);

  view.controls.area[5] = false;  // the user unchecks 山形県
  logic->lstAreaClickCheck();
  EXPECT_FALSE(view.controls.selectAll);
  EXPECT_EQ(std::count(view.controls.area.begin(), view.controls.area.end(), true), 46);

  view.controls.area[5] = true;  // and checks it again
  logic->lstAreaClickCheck();
  EXPECT_TRUE(view.controls.selectAll);
  EXPECT_EQ(std::count(view.controls.area.begin(), view.controls.area.end(), true), 47);

  view.controls.selectAll = false;
  logic->chkAreaClick();
  EXPECT_EQ(std::count(view.controls.area.begin(), view.controls.area.end(), true), 0);
}

}  // namespace
}  // namespace qv::test
