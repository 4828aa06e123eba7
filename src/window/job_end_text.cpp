#include "window/job_end_text.h"

namespace qv {
namespace {

constexpr std::string_view kAccessFailed =
    "サイトへのアクセスができませんでした。\r\nしばらく時間を置いてから再度実行してください。";
constexpr std::string_view kFirstFailure = "原因: ";
constexpr std::string_view kOutputNotCreated = "出力ファイルを作成できませんでした。";
constexpr std::string_view kOutputNotWritten =
    "出力ファイルに書き込めなかったため、取得処理を中止しました。";
constexpr std::string_view kPageFileFailed =
    "一時ファイルを作成できなかったため、取得処理を中止しました。";
constexpr std::string_view kJobBroken = "取得処理を続けられませんでした。";

// The kind of the first failure in the window's words; the engine's own text
// (host, address, the library's wording) follows it in brackets.
std::string_view FailureKindText(TransferFailure kind) {
  switch (kind) {
    case TransferFailure::TimedOut:
      return "応答がないまま時間切れになりました";
    case TransferFailure::HostNotFound:
      return "サーバー名が見つかりませんでした";
    case TransferFailure::ConnectionRefused:
      return "接続を拒否されました";
    case TransferFailure::ConnectionLost:
      return "接続が途中で切れたか、応答が空でした";
    case TransferFailure::TlsVerification:
      return "サーバーの証明書を確認できませんでした";
    case TransferFailure::HttpStatus:
      return "サーバーがエラーを返しました";
    case TransferFailure::TooLarge:
      return "ページが大きすぎました";
    case TransferFailure::None:
    case TransferFailure::Stopped:
    case TransferFailure::PageFile:
    case TransferFailure::Other:
      break;
  }
  return "通信に失敗しました";
}

std::string Utf8Of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// One extra line about data the job could not get; empty when nothing was lost.
std::string LostDataLine(const JobReport& report) {
  std::string line;
  if (report.failedPages > 0) {
    line += "取得できなかったページ: " + std::to_string(report.failedPages) + " 件";
  }
  if (report.truncatedPrefectures > 0) {
    if (!line.empty()) line += "、";
    line += "1000件を超えたため一部のみ取得した都道府県: " +
            std::to_string(report.truncatedPrefectures) + " 件";
  }
  if (report.rowsNotRetrieved > 0) {
    if (!line.empty()) line += "、";
    line +=
        "検索結果に載らず取得できなかった件数: " + std::to_string(report.rowsNotRetrieved) + " 件";
  }
  return line;
}

}  // namespace

std::optional<std::string> JobErrorText(const JobReport& report,
                                        const std::filesystem::path& outputPath) {
  switch (report.errorKind) {
    case JobError::None:
      if (report.error.empty()) return std::nullopt;
      return std::string(kJobBroken) + "\n" + report.error;
    case JobError::OutputNotCreated:
      return std::string(kOutputNotCreated) + "\n" + Utf8Of(outputPath) + "\n" + report.error;
    case JobError::OutputWriteFailed:
      // The job's text names the file and the system's reason.
      return std::string(kOutputNotWritten) + "\n" + report.error;
    case JobError::PageFile:
      // Not the register's fault: the job's text names the page file.
      return std::string(kPageFileFailed) + "\n" + report.error;
    case JobError::Unexpected:
      return std::string(kJobBroken) + "\n" + report.error;
  }
  return std::string(kJobBroken) + "\n" + report.error;
}

std::string AccessFailedText(const JobReport& report) {
  std::string text(kAccessFailed);
  if (!report.firstFailure.empty()) {
    text += "\r\n" + std::string(kFirstFailure) +
            std::string(FailureKindText(report.firstFailureKind)) + " (" + report.firstFailure +
            ")";
  }
  return text;
}

std::string WithLostDataLine(std::string_view text, const JobReport& report) {
  const std::string line = LostDataLine(report);
  return line.empty() ? std::string(text) : std::string(text) + "\n" + line;
}

}  // namespace qv
