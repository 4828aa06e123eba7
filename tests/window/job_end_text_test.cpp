// What the window says when a job ends on a fault, a failed site or lost data.
#include "window/job_end_text.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

const std::string kAccessFailed =
    "サイトへのアクセスができませんでした。\r\nしばらく時間を置いてから再度実行してください。";

JobReport Report(JobError kind, std::string error) {
  JobReport report;
  report.errorKind = kind;
  report.error = std::move(error);
  return report;
}

TEST(JobEndText, FaultsOfTheJobsOwnAreToldWithWhatTheJobSays) {
  const std::filesystem::path output = u8"/data/一覧.csv";
  struct Case {
    JobReport report;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {JobReport{}, std::nullopt},
      {Report(JobError::OutputNotCreated, "Permission denied"),
       "出力ファイルを作成できませんでした。\n/data/一覧.csv\nPermission denied"},
      {Report(JobError::OutputWriteFailed, "/data/一覧.csv: No space left on device"),
       "出力ファイルに書き込めなかったため、取得処理を中止しました。\n/data/一覧.csv: No space "
       "left "
       "on device"},
      {Report(JobError::PageFile, "/prog/tmp.dat: Permission denied"),
       "一時ファイルを作成できなかったため、取得処理を中止しました。\n/prog/tmp.dat: Permission "
       "denied"},
      {Report(JobError::Unexpected, "std::bad_alloc"),
       "取得処理を続けられませんでした。\nstd::bad_alloc"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JobErrorText(c.report, output), c.text);
  }
}

TEST(JobEndText, SiteAccessMessageNamesTheFirstFailureOnALineOfItsOwn) {
  JobReport report;
  EXPECT_EQ(AccessFailedText(report), kAccessFailed);
  report.firstFailure = "connection refused (https://127.0.0.1:9/TAKKEN/mansionKensaku.do)";
  report.firstFailureKind = TransferFailure::ConnectionRefused;
  EXPECT_EQ(AccessFailedText(report),
            kAccessFailed +
                "\r\n原因: 接続を拒否されました (connection refused (https://127.0.0.1:9/TAKKEN/"
                "mansionKensaku.do))");
  report.firstFailure = "HTTP status 503 (search /TAKKEN/mansionKensaku.do)";
  report.firstFailureKind = TransferFailure::HttpStatus;
  EXPECT_EQ(AccessFailedText(report),
            kAccessFailed +
                "\r\n原因: サーバーがエラーを返しました (HTTP status 503 (search "
                "/TAKKEN/mansionKensaku.do))");
}

TEST(JobEndText, LostDataLine) {
  JobReport report;
  EXPECT_EQ(WithLostDataLine("完了", report), "完了");
  report.failedPages = 3;
  report.truncatedPrefectures = 2;
  EXPECT_EQ(WithLostDataLine("完了", report),
            "完了\n取得できなかったページ: 3 件、1000件を超えたため一部のみ取得した都道府県: 2 件");
  report.rowsNotRetrieved = 5;
  EXPECT_EQ(WithLostDataLine("完了", report),
            "完了\n取得できなかったページ: 3 件、1000件を超えたため一部のみ取得した都道府県: 2 "
            "件、検索結果に載らず取得できなかった件数: 5 件");
}

}  // namespace
}  // namespace qv
