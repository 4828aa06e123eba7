// What the window says when a job ends on a fault, a failed site or lost data:
// the outcome first, the cause and the advice that fits it, then the losses,
// all in Japanese.
#include "window/job_end_text.h"

#include <gtest/gtest.h>

#include "platform/system_error_text.h"

namespace qv {
namespace {

const std::string kAccessFailed =
    "サイトへのアクセスができませんでした。\r\nしばらく時間を置いてから再度実行してください。";
const std::string kWait = "しばらく時間を置いてから再度実行してください。";
const std::string kCheckSettings = "接続先の設定とネットワークの接続を確認してください。";
const std::string kCheckCa = "CA ファイルの指定と接続先のアドレスを確認してください。";
const std::string kFreeSpace =
    "ディスクの空き容量を増やすか、別の保存先を選んでから再度実行してください。";

// Each case pairs a fault kind with a system error code: the outcome line comes first, then the
// output path (never for PageFile), then the cause, the system's own reason and the advice.
// Unexpected is the one case with no advice.
TEST(JobEndText, FaultsOfTheJobsOwnAreToldInJapaneseWithAdvice) {
  const std::filesystem::path output = u8"/データ/一覧.csv";
  struct Case {
    JobError kind;
    std::errc code;
    std::string text;
  };
  // The same kind can give different causes. OutputWriteFailed with no_space_on_device says the
  // disk is full, while with io_error it says only that writing failed. Both end with kFreeSpace.
  const Case cases[] = {
      {JobError::OutputNotCreated, std::errc::permission_denied,
       "出力ファイルを作成できませんでした。\n/データ/一覧.csv\n"
       "保存先のフォルダに書き込めません。{system}\n" +
           kFreeSpace},
      {JobError::OutputWriteFailed, std::errc::no_space_on_device,
       "出力ファイルに書き込めなかったため、取得処理を中止しました。\n/データ/一覧.csv\n"
       "ディスクの空き容量が足りません。{system}\n" +
           kFreeSpace},
      {JobError::OutputWriteFailed, std::errc::io_error,
       "出力ファイルに書き込めなかったため、取得処理を中止しました。\n/データ/一覧.csv\n"
       "出力ファイルへの書き込みに失敗しました。{system}\n" +
           kFreeSpace},
      {JobError::PageFile, std::errc::permission_denied,
       "一時ファイルを作成できなかったため、取得処理を中止しました。\n"
       "一時ファイルを作成または書き込みできませんでした。{system}\n" +
           kFreeSpace},
      {JobError::Unexpected, std::errc(),
       "取得処理を続けられませんでした。\n予期しないエラーが発生しました。{system}"},
  };
  // A report with no error kind set yields no message at all, so callers can tell "nothing to say"
  // from an empty text.
  EXPECT_EQ(JobErrorText(JobReport{}, output), std::nullopt);
  for (const Case& c : cases) {
    JobReport report;
    report.errorKind = c.kind;
    // This English text never appears in any expected string, so the exact comparison below also
    // proves it is left out.
    report.error = "/data/out.csv: Some English reason";  // the engine's own, not shown
    report.errorCode = std::make_error_code(c.code);
    // The system's reason follows the cause where the C library has it in Japanese.
    const std::string reason = JapaneseSystemErrorText(report.errorCode);
    // "{system}" is 8 bytes, hence the 8 in replace. When the C library has no Japanese reason,
    // the placeholder simply vanishes and the cause line runs straight into "\n" and the advice.
    std::string text = c.text;
    text.replace(text.find("{system}"), 8,
                 reason.empty() ? "" : "\nシステムのメッセージ: " + reason);
    EXPECT_EQ(JobErrorText(report, output), text);
  }
}

// A name longer than the system takes is told as that, whatever code the
// system gave for it, with the advice to shorten it.
TEST(JobEndText, ANameTooLongForTheSystemIsToldAsThat) {
  // The file name alone is 304 characters, yet the code given is no_such_file_or_directory. So the
  // length, not the code, must pick the cause.
  const std::filesystem::path output = "/data/" + std::string(300, 'a') + ".csv";
  JobReport report;
  report.errorKind = JobError::OutputNotCreated;
  report.errorCode = std::make_error_code(std::errc::no_such_file_or_directory);
  const std::optional<std::string> text = JobErrorText(report, output);
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("出力ファイルの名前が長すぎます。"), std::string::npos) << *text;
  EXPECT_NE(text->find("短いファイル名にするか"), std::string::npos) << *text;
}

TEST(JobEndText, SiteAccessMessageGivesTheCauseAndTheAdviceThatFitsIt) {
  struct Case {
    TransferFailure kind;
    long status;
    std::string text;
  };
  // Site messages separate lines with "\r\n", while the job fault messages above use "\n".
  const std::string head = "サイトへのアクセスができませんでした。\r\n";
  // The status is read only for HttpStatus. 503 gets the advice to wait, while 404 is called an
  // unexpected reply and gets the advice to check the settings. A kind of None under a SiteFailure
  // outcome is told as an error page from the register.
  const Case cases[] = {
      {TransferFailure::None, 0, head + "登録簿サイトがエラーページを返しました。\r\n" + kWait},
      {TransferFailure::HostNotFound, 0,
       head + "接続先のサーバーが見つかりませんでした。\r\n" + kCheckSettings},
      {TransferFailure::ConnectionRefused, 0,
       head + "接続先のサーバーに接続を拒否されました。\r\n" + kCheckSettings},
      {TransferFailure::TlsVerification, 0,
       head + "接続先のサーバーの証明書を確認できませんでした。\r\n" + kCheckCa},
      {TransferFailure::TimedOut, 0,
       head + "接続先のサーバーから応答がないまま時間切れになりました。\r\n" + kWait},
      {TransferFailure::HttpStatus, 503,
       head + "接続先のサーバーがエラー（503）を返しました。\r\n" + kWait},
      {TransferFailure::HttpStatus, 404,
       head + "接続先のサーバーが想定外の応答（404）を返しました。\r\n" + kCheckSettings},
  };
  for (const Case& c : cases) {
    JobReport report;
    report.outcome = JobOutcome::SiteFailure;
    report.siteFailureKind = c.kind;
    report.siteFailureStatus = c.status;
    report.firstFailure = "connection refused (https://127.0.0.1:9/TAKKEN/mansionKensaku.do)";
    const std::string text = AccessFailedText(report);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(text.find("refused"), std::string::npos) << "the engine's own text is not shown";
  }
}

TEST(JobEndText, LossesFollowTheMessageWithTheirPrefectures) {
  JobReport report;
  // With no losses, the message comes back unchanged, with no heading added.
  EXPECT_EQ(WithLosses("完了", report), "完了");
  // Note takes a kind, a prefecture index and a count. Counts of the same kind add up, so 3 and 1
  // show as 4 pages, and indexes 12 and 26 are named 東京都 and 大阪府.
  report.losses.Note(LossKind::PagesFailed, 12, 3);
  report.losses.Note(LossKind::PagesFailed, 26, 1);
  // Noted last but listed first, so the lines follow the kind, not the order of noting. This
  // kind's count is not shown in its line.
  report.losses.Note(LossKind::CountUnreadable, 0, 1);
  EXPECT_EQ(
      WithLosses("完了", report),
      "完了\n\n次の情報は取得できていません。\n"
      "・該当件数を読み取れなかったため、何も取得していない都道府県: 北海道\n"
      "・再試行しても取得できなかった詳細ページ 4 件（その行の項目は空です）: 東京都、大阪府");
}

// An empty result is called "none found" only when no prefecture's count went unread. Otherwise
// the headline says nothing could be fetched, and the losses follow.
TEST(JobEndText, NothingFoundOnlyWhenTheRegisterSaidSo) {
  JobReport report;
  EXPECT_EQ(NothingFoundText(report), "該当する業者情報は見つかりませんでした。");
  report.losses.Note(LossKind::CountUnreadable, 12, 1);
  EXPECT_EQ(NothingFoundText(report),
            "業者情報を取得できませんでした。\n\n次の情報は取得できていません。\n"
            "・該当件数を読み取れなかったため、何も取得していない都道府県: 東京都");
}

}  // namespace
}  // namespace qv
