/*
 * Turns job results into words: each loss kind, failure cause, piece of advice and setup problem
 * maps to a Japanese and an English text, some with "{}" holes that FillIn fills. A failure goes
 * from a JobReport through SiteCause or JobErrorCause to a Cause. CauseLines words that cause and
 * appends the advice AdviceFor picks for it. DescribeLoss joins a loss's text, its count and the
 * names of its prefectures. Texts from the register arrive as CP932 and are converted to UTF-8
 * before they are placed in a text.
 */
#include "job/job_words.h"

#include <cerrno>

#include "platform/cp932.h"
#include "platform/files.h"
#include "platform/record_file.h"
#include "register/prefectures.h"

namespace qv {

// Counted kinds carry one "{}" for the count. The four prefecture kinds have none, so FillIn drops
// the count DescribeLoss passes for them.
Words LossWords(LossKind kind) {
  switch (kind) {
    case LossKind::PrefectureFailed:
      return {
          "検索に応答がないか、登録簿サイトがエラーページを返したため、何も取得していない都道府県",
          "the search got no answer or the register's failure page; nothing was retrieved"};
    case LossKind::NotReadAfterFailure:
      return {"登録簿サイトのエラーの後で、結果を読んでいない都道府県",
              "not read after the register's failure"};
    case LossKind::CountUnreadable:
      return {"該当件数を読み取れなかったため、何も取得していない都道府県",
              "the match count could not be read; nothing was retrieved"};
    case LossKind::PrefectureCut:
      return {
          "1 つの登録番号に 1 回の検索で一覧できる件数を超える該当があり、残りを取得していない"
          "都道府県",
          "more matches for one registration number than the register lists in one search; "
          "the rest were not retrieved"};
    case LossKind::RowsNotListed:
      return {"登録番号の範囲ごとの検索のどれにも現れず、取得していない {} 件",
              "{} row(s) the register announced were listed by none of the registration-number "
              "range searches; they were not retrieved"};
    case LossKind::RowsWithoutIdentifier:
      return {"業者の識別子を読み取れず、取得していない検索結果の行 {} 件",
              "{} result row(s) without a readable business identifier were not retrieved"};
    case LossKind::PagesFailed:
      return {"再試行しても取得できなかった詳細ページ {} 件（その行の項目は空です）",
              "{} detail page(s) could not be fetched; their rows have empty fields"};
    case LossKind::OfficesNotListed:
      return {"事務所一覧に載っておらず、その事務所の連絡先を取得していない行 {} 件",
              "{} row(s) whose office the business's office page does not list; they hold no "
              "contacts of that office"};
    case LossKind::BytesReplaced:
      return {"Shift-JIS の文字でないため「?」として書き込んだバイト {} 件",
              "{} byte(s) that are no Shift-JIS character were written as \"?\""};
    case LossKind::CellsCut:
      return {
          "1 つのセルに入る 32,767 文字を超えるため、ブックでは途中までとし"
          "「…［以下省略］」と記したセル {} 件（CSV 形式で保存すれば全文が残ります）",
          "{} cell(s) longer than the 32,767 characters a workbook cell holds were cut there "
          "and end in \"…［以下省略］\" (saved as CSV, the whole text is kept)"};
    case LossKind::CharactersNotShown:
      return {
          "Shift-JIS で文字が割り当てられていないため、ブックでは「?」としたバイトの組 {} 件"
          "（CSV 形式で保存すればそのまま残ります）",
          "{} byte pair(s) that Shift-JIS assigns no character are \"?\" in the workbook "
          "(saved as CSV, the bytes are kept)"};
  }
  // Reached only for a value outside the enumerators, as every case returns; both texts are then
  // empty.
  return {"", ""};
}

// True for exactly the seven kinds whose words hold a "{}" and whose Loss::count counts rows,
// pages, bytes or cells. For the other four kinds the count is of prefectures.
bool LossHasCount(LossKind kind) {
  return kind == LossKind::RowsNotListed || kind == LossKind::RowsWithoutIdentifier ||
         kind == LossKind::PagesFailed || kind == LossKind::OfficesNotListed ||
         kind == LossKind::BytesReplaced || kind == LossKind::CellsCut ||
         kind == LossKind::CharactersNotShown;
}

std::string DescribeLoss(const Loss& loss, bool japanese) {
  const Words words = LossWords(loss.kind);
  // Positions below 0 are skipped, so a loss met only in rows without a prefecture gets no place
  // list and no colon.
  const std::string where = PrefectureNames(loss.prefectures, japanese ? "、" : ", ");
  // Example: PagesFailed with count 3 in two prefectures, in English, gives "3 detail page(s)
  // could not be fetched; their rows have empty fields: " followed by the two names joined by ",
  // ". The colon is ASCII in both languages.
  return FillIn(japanese ? words.japanese : words.english, {std::to_string(loss.count)}) +
         (where.empty() ? "" : ": " + where);
}

Words UnlistedOfficeWords() {
  // The holes are, in order, business identifier, trade name and office name, as
  // DescribeUnlistedOffice fills them.
  return {"業者 {} {} の事務所「{}」", "business {} {}, office \"{}\""};
}

std::string DescribeUnlistedOffice(const UnlistedOffice& office, const Words& words,
                                   bool japanese) {
  // The three fields are CP932 bytes from the register and are converted to UTF-8 first. The
  // pattern comes from the caller, so any Words with the same three holes can be used.
  return FillIn(japanese ? words.japanese : words.english,
                {Cp932ToUtf8(office.businessId), Cp932ToUtf8(office.tradeName),
                 Cp932ToUtf8(office.officeName)});
}

// Only UnrecognisedPage (page title), ServerError and OtherStatus (status number) have a "{}" for
// the detail. None falls through to the empty texts at the end.
Words CauseWords(Cause cause) {
  switch (cause) {
    case Cause::None:
      break;
    case Cause::FailurePage:
      return {"登録簿サイトがエラーページを返しました。",
              "the register answered with its failure page"};
    case Cause::UnrecognisedPage:
      return {"登録簿サイトが検索結果ではないページ（{}）を返しました。",
              "the register answered a search with a page that is not a result page ({})"};
    case Cause::HostNotFound:
      return {"接続先のサーバーが見つかりませんでした。", "the register's host was not found"};
    case Cause::ConnectionRefused:
      return {"接続先のサーバーに接続を拒否されました。", "the register refused the connection"};
    case Cause::ConnectionLost:
      return {"接続が途中で切れたか、応答がありませんでした。",
              "the connection was cut off or brought no answer"};
    case Cause::CertificateRefused:
      return {"接続先のサーバーの証明書を確認できませんでした。",
              "the register's certificate could not be verified"};
    case Cause::TimedOut:
      return {"接続先のサーバーから応答がないまま時間切れになりました。",
              "the register did not answer in time"};
    case Cause::ServerError:
      return {"接続先のサーバーがエラー（{}）を返しました。",
              "the register answered with an error status ({})"};
    case Cause::OtherStatus:
      return {"接続先のサーバーが想定外の応答（{}）を返しました。",
              "the register answered with an unexpected status ({})"};
    case Cause::PageTooLarge:
      return {"受け取ったページが大きすぎました。", "a page was too large"};
    case Cause::TransferFailed:
      return {"通信に失敗しました。", "a transfer failed"};
    case Cause::OutputNotCreated:
      return {"保存先のフォルダに書き込めません。", "the output folder cannot be written to"};
    case Cause::OutputHeldByRun:
      return {"別の実行がこの出力ファイルを使用中です。", "another run is using this output file"};
    case Cause::OutputNotAFile:
      return {
          "出力ファイルの名前の場所に、このプログラムが書き込まないもの（リンク、フォルダー、"
          "デバイス、ほかの名前も持つファイルなど）があります。",
          "what is at the output file's name is not written by this program (a link, a "
          "folder, a device, a file that has other names)"};
    case Cause::DiskFull:
      return {"ディスクの空き容量が足りません。", "the disk is full"};
    case Cause::OutputNotWritten:
      return {"出力ファイルへの書き込みに失敗しました。", "writing the output file failed"};
    case Cause::OutputInUse:
      return {"出力ファイルが他のプログラムで開かれています。",
              "the output file is open in another program"};
    case Cause::NameTooLong:
      return {"出力ファイルの名前が長すぎます。", "the output file's name is too long"};
    case Cause::PageFile:
      return {"一時ファイルを作成または書き込みできませんでした。",
              "the page file could not be created or written"};
    case Cause::Unexpected:
      return {"予期しないエラーが発生しました。", "an unexpected error occurred"};
    case Cause::OriginNotSet:
      return {"登録簿サイトの接続先が設定されていません。", "the register's origin is not set"};
    case Cause::OriginInvalid:
      return {"登録簿サイトの接続先の設定が正しくありません。", "the register's origin is invalid"};
    case Cause::CaFileInvalid:
      return {"CA ファイルの指定が正しくありません。", "the CA file cannot be used"};
  }
  return {"", ""};
}

// Groups causes by the step the user is told to take. None and Unexpected fall through to
// Advice::None, whose words are empty, so CauseLines adds no advice line for them.
Advice AdviceFor(Cause cause) {
  switch (cause) {
    case Cause::FailurePage:
    case Cause::ConnectionLost:
    case Cause::TimedOut:
    case Cause::ServerError:
    case Cause::PageTooLarge:
      // A 429 status arrives here as well, since SiteCause maps it to ServerError.
      return Advice::WaitAndRetry;
    case Cause::UnrecognisedPage:
      return Advice::WaitOrReport;
    case Cause::HostNotFound:
    case Cause::ConnectionRefused:
    case Cause::OtherStatus:
    case Cause::TransferFailed:
    case Cause::OriginNotSet:
    case Cause::OriginInvalid:
      return Advice::CheckConnectionSettings;
    case Cause::CertificateRefused:
      return Advice::CheckCaFileOrAddress;
    case Cause::OutputNotCreated:
    case Cause::DiskFull:
    case Cause::OutputNotWritten:
    case Cause::PageFile:
      // A failed page file is grouped with the output write failures and gets the same disk-space
      // advice.
      return Advice::FreeSpaceOrOtherFolder;
    case Cause::OutputHeldByRun:
      return Advice::WaitOrOtherName;
    case Cause::OutputNotAFile:
      return Advice::RemoveOrOtherName;
    case Cause::OutputInUse:
      return Advice::CloseHoldingProgram;
    case Cause::NameTooLong:
      return Advice::ShortenName;
    case Cause::CaFileInvalid:
      return Advice::CheckCaFile;
    case Cause::None:
    case Cause::Unexpected:
      break;
  }
  return Advice::None;
}

Words AdviceWords(Advice advice) {
  switch (advice) {
    case Advice::None:
      break;
    case Advice::WaitAndRetry:
      return {"しばらく時間を置いてから再度実行してください。", "wait a while and run it again"};
    case Advice::WaitOrReport:
      return {
          "しばらく時間を置いてから再度実行してください。続く場合は、このページの題名を添えて"
          "お問い合わせください。",
          "wait a while and run it again; if it goes on, report the page's title"};
    case Advice::CheckConnectionSettings:
      return {"接続先の設定とネットワークの接続を確認してください。",
              "check the register's origin and the network connection"};
    case Advice::CheckCaFileOrAddress:
      return {"CA ファイルの指定と接続先のアドレスを確認してください。",
              "check the CA file and the register's address"};
    case Advice::FreeSpaceOrOtherFolder:
      return {"ディスクの空き容量を増やすか、別の保存先を選んでから再度実行してください。",
              "free some disk space or choose another folder, then run it again"};
    case Advice::WaitOrOtherName:
      return {"その実行が終わるのを待つか、別のファイル名を指定してください。",
              "wait until that run has ended, or choose another file name"};
    case Advice::RemoveOrOtherName:
      return {"それを取り除くか、別のファイル名を指定してから再度実行してください。",
              "remove it or choose another file name, then run it again"};
    case Advice::CheckCaFile:
      return {"CA ファイル（PEM 形式の証明書）を確認してください。",
              "check the CA file (PEM certificates)"};
    case Advice::CloseHoldingProgram:
      return {"出力ファイルを開いているプログラム（Excel など）で閉じてから再度実行してください。",
              "close it in the program that has it open (such as Excel), then run it again"};
    case Advice::ShortenName:
      return {"短いファイル名にするか、浅いフォルダを保存先に選んでから再度実行してください。",
              "choose a shorter file name or a folder nearer the top of the drive, then run it "
              "again"};
  }
  // Advice::None and values outside the enumerators give empty texts, which CauseLines takes as no
  // advice.
  return {"", ""};
}

std::string CauseLines(Cause cause, long status, bool japanese, std::string_view lineEnd) {
  // The status goes in as decimal text; a cause whose text has no hole ignores it.
  return CauseLines(cause, std::to_string(status), japanese, lineEnd);
}

std::string CauseLines(Cause cause, std::string_view detail, bool japanese,
                       std::string_view lineEnd) {
  const Words words = CauseWords(cause);
  // Example: ServerError with detail "503", in English, gives "the register answered with an error
  // status (503)". With lineEnd "\n", the advice "wait a while and run it again" follows on its
  // own line.
  std::string text = FillIn(japanese ? words.japanese : words.english, {std::string(detail)});
  const Words advice = AdviceWords(AdviceFor(cause));
  const std::string_view told = japanese ? advice.japanese : advice.english;
  // The line end goes only between the two texts, so a cause without advice ends without one.
  if (!told.empty()) text += std::string(lineEnd) + std::string(told);
  return text;
}

Cause SiteCause(const JobReport& report) {
  // A recorded page title wins over any transfer failure kind.
  if (!report.siteFailurePage.empty()) return Cause::UnrecognisedPage;
  switch (report.siteFailureKind) {
    case TransferFailure::None:
    case TransferFailure::Stopped:
      // With no transfer failure recorded, or a stopped transfer, the register's answer itself is
      // taken as its failure page.
      return Cause::FailurePage;
    case TransferFailure::TimedOut:
      return Cause::TimedOut;
    case TransferFailure::HostNotFound:
      return Cause::HostNotFound;
    case TransferFailure::ConnectionRefused:
      return Cause::ConnectionRefused;
    case TransferFailure::ConnectionLost:
      return Cause::ConnectionLost;
    case TransferFailure::TlsVerification:
      return Cause::CertificateRefused;
    case TransferFailure::HttpStatus:
      // Statuses of 500 or more, and 429, count as server errors, which advise waiting. Any other
      // status, such as 404, is OtherStatus, which advises checking the settings.
      return report.siteFailureStatus >= 500 || report.siteFailureStatus == 429
                 ? Cause::ServerError
                 : Cause::OtherStatus;
    case TransferFailure::TooLarge:
      return Cause::PageTooLarge;
    case TransferFailure::PageFile:
      return Cause::PageFile;
    case TransferFailure::DamagedPage:
    case TransferFailure::RedirectLoop:
    case TransferFailure::ForeignRedirect:
    case TransferFailure::Redirect:
    case TransferFailure::SinkRefused:
    case TransferFailure::Other:
      break;
  }
  // Kinds without a case of their own, from damaged pages to redirect and sink failures, end here
  // as a failed transfer.
  return Cause::TransferFailed;
}

std::string SiteFailureLines(const JobReport& report, bool japanese, std::string_view lineEnd) {
  const Cause cause = SiteCause(report);
  if (cause == Cause::UnrecognisedPage) {
    // Only this cause fills its hole with the page title. The others get the status number, which
    // only ServerError and OtherStatus show.
    return CauseLines(cause, report.siteFailurePage, japanese, lineEnd);
  }
  return CauseLines(cause, report.siteFailureStatus, japanese, lineEnd);
}

Cause JobErrorCause(const JobReport& report, const std::filesystem::path& file) {
  // These flags are computed once for the two output kinds below. The name also counts as too long
  // when NameTooLongForSystem holds for a non-empty file path.
  const bool full = report.errorCode == std::errc::no_space_on_device;
  const bool longName = report.errorCode == std::errc::filename_too_long ||
                        (!file.empty() && NameTooLongForSystem(file));
  switch (report.errorKind) {
    case JobError::None:
      break;
    case JobError::OutputNotCreated:
      // Order matters: a too-long name wins over the other codes, an in-use refusal over the rest
      // of its category, and a full disk is checked last.
      if (longName) return Cause::NameTooLong;
      if (report.errorCode == FileRefusal::InUse) return Cause::OutputHeldByRun;
      // Any other code of the FileRefusal category means the name is taken by something this
      // program does not write to.
      if (report.errorCode.category() == FileRefusalCategory()) return Cause::OutputNotAFile;
      return full ? Cause::DiskFull : Cause::OutputNotCreated;
    case JobError::OutputWriteFailed:
      if (longName) return Cause::NameTooLong;
      return full ? Cause::DiskFull : Cause::OutputNotWritten;
    // Page file and unexpected errors ignore the error code.
    case JobError::PageFile:
      return Cause::PageFile;
    case JobError::Unexpected:
      return Cause::Unexpected;
  }
  // JobError::None, and any value outside the enumerators, gives Cause::None.
  return Cause::None;
}

Words OriginProblemWords(OriginProblem problem) {
  // The English text comes from DescribeOriginProblem for every problem, None included; only the
  // Japanese is chosen here.
  const std::string_view english = DescribeOriginProblem(problem);
  switch (problem) {
    case OriginProblem::None:
      break;
    case OriginProblem::NotHttps:
      return {"接続先は https:// で始めてください。", english};
    case OriginProblem::HasPath:
      return {
          "接続先にパスを含めないでください（https://ホスト名 または "
          "https://ホスト名:ポート番号）。",
          english};
    case OriginProblem::OpenBracket:
      return {"接続先の IPv6 アドレスに閉じ括弧「]」がありません。", english};
    case OriginProblem::NotHostPort:
      return {
          "接続先は https://ホスト名 または https://ホスト名:ポート番号 の形で、ユーザー名や"
          "使えない文字を含めないでください。",
          english};
    case OriginProblem::NoHost:
      return {"接続先にホスト名がありません。", english};
    case OriginProblem::BadPort:
      return {"接続先のポート番号は 1 から 65535 の数字にしてください。", english};
  }
  // Reached for None and for values outside the enumerators; the Japanese text is then empty.
  return {"", english};
}

Words CaFileProblemWords(CaFileProblem problem) {
  // As in OriginProblemWords, the English always comes from DescribeCaFileProblem.
  const std::string_view english = DescribeCaFileProblem(problem);
  switch (problem) {
    case CaFileProblem::None:
      break;
    case CaFileProblem::Missing:
      return {"CA ファイルが見つかりません。", english};
    case CaFileProblem::NotAFile:
      return {"CA ファイルとして指定されたものがファイルではありません。", english};
    case CaFileProblem::Unreadable:
      return {"CA ファイルを読み込めません。", english};
    case CaFileProblem::NoCertificate:
      return {"CA ファイルに PEM 形式の証明書がありません。", english};
    case CaFileProblem::TooLarge:
      return {"CA ファイルが 1 MB を超えています。", english};
    case CaFileProblem::Unended:
      return {"CA ファイルの証明書に END 行がありません。", english};
    case CaFileProblem::BrokenBase64:
      return {"CA ファイルの証明書が壊れています（base64 として読めません）。", english};
  }
  return {"", english};
}

std::string PrefectureNames(const std::vector<int>& positions, std::string_view separator) {
  std::string names;
  for (int position : positions) {
    if (position < 0) continue;  // a row whose address names no prefecture
    // The separator goes only between names written, so {-1, 0, 5} gives two names and one
    // separator.
    if (!names.empty()) names += separator;
    // The name is CP932 and is converted to UTF-8 here.
    names += Cp932ToUtf8(PrefectureName(position));
  }
  return names;
}

std::string SummaryLineName(int position, bool japanese) {
  // A non-negative position must index PrefectureNamesUtf8(), whose names are already UTF-8. Any
  // negative position gets the no-prefecture label.
  if (position >= 0) return std::string(PrefectureNamesUtf8()[static_cast<std::size_t>(position)]);
  return japanese ? "（所在地に都道府県名なし）" : "(no prefecture in the address)";
}

// Fills each "{}" of the pattern, left to right, with the next value. Holes past the last value
// become empty, and values past the last hole are ignored.
std::string FillIn(std::string_view pattern, const std::vector<std::string>& values) {
  std::string text;
  auto value = values.begin();
  std::size_t start = 0;
  // Only the pattern is searched, from just past the last hole, so a value that itself contains
  // "{}" is copied as it is.
  for (std::size_t hole = pattern.find("{}"); hole != std::string_view::npos;
       hole = pattern.find("{}", start)) {
    text += pattern.substr(start, hole - start);
    // Example: "{} of {}" with {"2"} gives "2 of ".
    if (value != values.end()) text += *value++;
    start = hole + 2;
  }
  // Appends the text after the last hole, or the whole pattern when it has no hole.
  text += pattern.substr(start);
  return text;
}

}  // namespace qv
