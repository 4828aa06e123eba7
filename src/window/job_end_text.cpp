/*
 * Builds the Japanese texts the window shows when a retrieval job ends: an error message with its
 * cause, system reason and advice, an access-failure message, a nothing-found message, and lines
 * about changes since the previous run. The error, access-failure and incomplete nothing-found
 * texts all end by passing through WithLosses. WithLosses appends a headed, bulleted list of what
 * the job failed to retrieve, with up to five unlisted offices under their loss. The functions
 * keep no state of their own.
 */
#include "window/job_end_text.h"

#include <vector>

#include "job/job_words.h"
#include "job/run_finish.h"
#include "platform/system_error_text.h"
#include "platform/utf8_path.h"

namespace qv {
namespace {

constexpr std::string_view kAccessFailed = "サイトへのアクセスができませんでした。";
constexpr std::string_view kNothingFound = "該当する業者情報は見つかりませんでした。";
constexpr std::string_view kNothingRetrieved = "業者情報を取得できませんでした。";
constexpr std::string_view kOutputNotCreated = "出力ファイルを作成できませんでした。";
constexpr std::string_view kOutputNotWritten =
    "出力ファイルに書き込めなかったため、取得処理を中止しました。";
constexpr std::string_view kPageFileFailed =
    "一時ファイルを作成できなかったため、取得処理を中止しました。";
constexpr std::string_view kJobBroken = "取得処理を続けられませんでした。";
constexpr std::string_view kSystemText = "システムのメッセージ: ";
constexpr std::string_view kLossesHead = "次の情報は取得できていません。";
constexpr std::string_view kBullet = "・";
constexpr std::string_view kSincePrevious = "前回の取得から: ";
constexpr std::string_view kChangesNotWritten = "変更一覧を書き込めませんでした: ";

// Chooses the message's first line from the error kind; None, Unexpected and any unlisted value
// fall through to the general kJobBroken text.
std::string_view ErrorHead(JobError kind) {
  switch (kind) {
    case JobError::OutputNotCreated:
      return kOutputNotCreated;
    case JobError::OutputWriteFailed:
      return kOutputNotWritten;
    case JobError::PageFile:
      return kPageFileFailed;
    case JobError::None:
    case JobError::Unexpected:
      break;
  }
  return kJobBroken;
}

}  // namespace

std::optional<std::string> JobErrorText(const JobReport& report,
                                        const std::filesystem::path& outputPath) {
  // The result is empty only when there is neither an error kind nor an error string; kind None
  // with a non-empty error still yields a message, headed by kJobBroken and with cause Unexpected.
  if (report.errorKind == JobError::None && report.error.empty()) return std::nullopt;
  std::string text(ErrorHead(report.errorKind));
  // Only the two output-file failures put the output path on the line after the head.
  if (report.errorKind == JobError::OutputNotCreated ||
      report.errorKind == JobError::OutputWriteFailed) {
    text += "\n" + PathUtf8(outputPath);
  }
  // The job writes the run's file beside the output: its name is the longest.
  const Cause cause = report.errorKind == JobError::None
                          ? Cause::Unexpected
                          : JobErrorCause(report, PartFileOf(outputPath));
  text += "\n" + std::string(CauseWords(cause).japanese);
  // The system's reason where the C library has it in Japanese; its English
  // text is not for the window.
  if (const std::string reason = JapaneseSystemErrorText(report.errorCode); !reason.empty()) {
    text += "\n" + std::string(kSystemText) + reason;
  }
  if (const std::string_view advice = AdviceWords(AdviceFor(cause)).japanese; !advice.empty()) {
    text += "\n" + std::string(advice);
  }
  return WithLosses(text, report);
}

std::string AccessFailedText(const JobReport& report) {
  const std::string text =
      std::string(kAccessFailed) + "\r\n" + SiteFailureLines(report, true, "\r\n");
  return WithLosses(text, report);
}

std::string NothingFoundText(const JobReport& report) {
  // Told as "nothing found" only when the register said so for every prefecture.
  if (report.Incomplete()) return WithLosses(kNothingRetrieved, report);
  return std::string(kNothingFound);
}

namespace {

// The offices not on their office page, a few of them on lines of their own.
std::string UnlistedOfficeLines(const JobReport& report) {
  constexpr std::size_t kShown = 5;
  std::string lines;
  const std::vector<UnlistedOffice>& offices = report.unlistedOffices;
  for (std::size_t i = 0; i < offices.size() && i < kShown; ++i) {
    lines += "\n　" + DescribeUnlistedOffice(offices[i], UnlistedOfficeWords(), true);
  }
  if (offices.size() > kShown) {
    // With 8 offices, for example, 5 are listed and this adds "ほか 3 件"; every line is indented by
    // a full-width space.
    lines += "\n　ほか " + std::to_string(offices.size() - kShown) + " 件";
  }
  return lines;
}

}  // namespace

std::string WithLosses(std::string_view text, const JobReport& report) {
  std::string told(text);
  // When there are losses, the list is preceded by a blank line and the head, and each loss gets
  // one bulleted line.
  if (report.losses.Empty()) return told;
  told += "\n\n";
  told += kLossesHead;
  for (const Loss& loss : report.losses.All()) {
    told += "\n";
    told += kBullet;
    told += DescribeLoss(loss, true);
    if (loss.kind == LossKind::OfficesNotListed) told += UnlistedOfficeLines(report);
  }
  return told;
}

std::string WithLineAboveQuestion(std::string_view question, std::string_view line) {
  // Example: "A\nB?" gives last 1 and at 2, so the result is "A\n" + line + "\nB?"; without any
  // newline, at is 0 and the line comes first.
  const std::size_t last = question.rfind('\n');
  const std::size_t at = last == std::string_view::npos ? 0 : last + 1;
  std::string text(question.substr(0, at));
  text += line;
  text += '\n';
  text += question.substr(at);
  return text;
}

std::string ChangesLine(const ChangeCounts& totals, const std::filesystem::path& changesFile) {
  return std::string(kSincePrevious) + "新規 " + std::to_string(totals.newBusinesses) +
         " 社、廃止 " + std::to_string(totals.goneBusinesses) + " 社、変更 " +
         std::to_string(totals.changedBusinesses) + " 社（変更一覧: " + PathUtf8(changesFile) +
         "）";
}

std::string ChangesNotWrittenLine(const std::filesystem::path& changesFile) {
  return std::string(kChangesNotWritten) + PathUtf8(changesFile);
}

}  // namespace qv
