/*
 * Holds every command-line message in one constexpr table, with one row per Message value giving
 * an English and a Japanese pattern. Two static_asserts check at compile time that the table has
 * exactly one row per enum value and that rows stand in enum order. Because of that, Say indexes
 * the table directly by the enum's value. LanguageOf chooses the language from locale variables,
 * and LanguageFromEnvironment feeds it the process environment. Say then fills the chosen
 * pattern's "{}" placeholders through FillIn.
 */
#include "cli/cli_messages.h"

#include <array>
#include <cstdlib>
#include <vector>

#include "job/job_words.h"

namespace qv::cli {

namespace {

// One row of the table. `message` is never used to look a row up; InOrder reads it to prove that
// each row sits at its enum's index. Both views refer to string literals, which live for the whole
// program.
struct Texts {
  Message message;
  std::string_view english;
  std::string_view japanese;
};

// To add a message, add an enumerator before Count in the header and a row at the same position
// here. Leaving out either fails the static_asserts below. Say fills the "{}" of either language
// with the values in the order the caller passes them, so a Japanese pattern takes them in the
// English order too.
constexpr std::array kTable = {
    Texts{Message::TryHelp, "Try 'quorvane-cli --help'.",
          "使い方は 'quorvane-cli --help' で表示されます。"},
    Texts{Message::UnknownOption, "unknown option '{}'", "不明なオプション '{}' です"},
    Texts{Message::NeedsValue, "{} needs a value", "{} には値が必要です"},
    Texts{Message::TakesNoValue, "{} takes no value", "{} は値を取りません"},
    Texts{Message::KindInvalid, "--kind must be MS or CT",
          "--kind には MS か CT を指定してください"},
    Texts{Message::PrefectureInvalid,
          "--prefectures: '{}' is not a prefecture code from 1 to 47, a range such as 1-7 or a "
          "prefecture name (東京都 or 東京)",
          "--prefectures: '{}' は 1 から 47 の都道府県コード、1-7 のような範囲、都道府県名の"
          "いずれでもありません"},
    Texts{Message::PrefectureAmbiguous, "--prefectures: '{}' fits more than one prefecture: {}",
          "--prefectures: '{}' に当てはまる都道府県が複数あります: {}"},
    Texts{Message::NameWithoutCp932,
          "--name: the character '{}' has no Shift-JIS form and cannot be searched for",
          "--name: 文字 '{}' は Shift-JIS で表せないため検索できません"},
    Texts{Message::LicenseDigits, "{} takes digits only, at most 7",
          "{} には 7 桁以内の数字を指定してください"},
    Texts{Message::SortInvalid, "--sort must be a number from 0 to 7",
          "--sort には 0 から 7 の数字を指定してください"},
    Texts{Message::RetriesInvalid, "--retries must be a number from 0 to 10",
          "--retries には 0 から 10 の数字を指定してください"},
    Texts{Message::FormatInvalid, "--format must be csv or xlsx",
          "--format には csv か xlsx を指定してください"},
    Texts{Message::OutputEmpty, "--output needs a file name", "--output にはファイル名が必要です"},
    Texts{Message::KindRequired, "--kind is required (MS or CT)",
          "--kind を指定してください（MS または CT）"},
    Texts{Message::PrefecturesRequired, "--prefectures is required (codes 1 to 47, or all)",
          "--prefectures を指定してください（1 から 47 のコード、または all）"},
    Texts{Message::OutputRequired, "--output is required", "--output を指定してください"},
    Texts{Message::SettingsFolder, "the settings file {} is a folder, not a file",
          "設定ファイル {} はファイルではなくフォルダです"},
    Texts{Message::SettingsBom,
          "the settings file {} was saved as UTF-8 with a byte-order mark; save it as Shift-JIS "
          "(\"ANSI\" in Notepad)",
          "設定ファイル {} は UTF-8 (BOM 付き) で保存されています。Shift-JIS "
          "(メモ帳では「ANSI」) で保存し直してください"},
    Texts{Message::SettingsNotRegular,
          "the settings file {} is not a regular file (a FIFO, a device or a socket); it is "
          "not read. Put a settings file there, or remove what is there",
          "設定ファイル {} は通常のファイルではありません (FIFO、デバイスまたはソケット)。"
          "読み込みません。設定ファイルを置くか、そこにあるものを削除してください"},
    Texts{Message::RetriesAdjusted,
          "[Register] Retries={} in {} is not a number from 0 to 10; {} is used",
          "[Register] の Retries={} は 0 から 10 の数ではありません (設定ファイル {})。{} "
          "を使います"},
    Texts{Message::OriginNotSet,
          "the register's origin is not set. Pass --origin https://host, or set\n"
          "  [Register]\n  Origin=https://host\nin {}",
          "登録簿サイトの接続先が設定されていません。--origin https://ホスト名 を指定するか、\n"
          "{}\nに\n  [Register]\n  Origin=https://ホスト名\nと書いてください。"},
    Texts{Message::OriginInvalid, "origin '{}': {}", "接続先 '{}' が正しくありません。{}"},
    Texts{Message::CaFileInvalid, "CA file '{}': {}", "CA ファイル '{}' を使えません。{}"},
    Texts{Message::NoTempFolder, "cannot make a temporary folder for the page file",
          "ページファイル用の一時フォルダを作成できませんでした"},
    Texts{Message::CannotResume, "cannot resume: {}", "続きを取得できません: {}"},
    Texts{Message::OutputNotCreated, "cannot create the output file {}",
          "出力ファイルを作成できませんでした: {}"},
    Texts{Message::OutputNotWritten, "cannot write the output file {}",
          "出力ファイルに書き込めませんでした: {}"},
    Texts{Message::UnexpectedError, "the run ended early on an unexpected error: {}",
          "予期しないエラーで取得処理が途中で終わりました。"},
    Texts{Message::OutputNotReplaced, "cannot replace {} with {}: {}",
          "{} を {} で置き換えられませんでした。{}"},
    Texts{Message::SystemText, "{}", "システムのメッセージ: {}"},
    Texts{Message::PrefectureDone, "{} : {}/{} done", "{} : {}/{} 件 完了"},
    Texts{Message::PrefectureFailed,
          "{} : failed (the register did not answer, or answered with its failure page or a "
          "page that is no answer)",
          "{} : 失敗 (登録簿サイトが応答しないか、エラーページまたは想定外のページを返しました)"},
    Texts{Message::PrefectureInterrupted, "{} : interrupted at {}/{}", "{} : {}/{} 件で中断"},
    Texts{Message::PrefectureNotRead, "{} : not read after the register's failure",
          "{} : 登録簿サイトのエラーの後のため読んでいません"},
    Texts{Message::Started, "started: {}, {} prefecture(s), writing {}",
          "開始: {}、{} 都道府県、出力先 {}"},
    Texts{Message::ResumeWith, "to go on with this run later: {}",
          "続きを取得するには次のコマンドを実行してください: {}"},
    Texts{Message::SplitPrefectures,
          "{} prefecture(s) had more matches than one search lists and were read in "
          "registration-number ranges",
          "{} 都道府県は 1 回の検索で一覧できる件数を超えたため、登録番号の範囲ごとに"
          "取得しました"},
    Texts{Message::SplitRowOrder,
          "; their rows come range by range, each range in the chosen order",
          "。その行は範囲ごとに、範囲の中で指定の順に並びます"},
    Texts{Message::FirstFailure, "first failure: {}", "最初の失敗: {}"},
    Texts{Message::RowsKept, "{} whole row(s) kept in {}; {} was left as it was",
          "{} 件の完全な行を {} に残しました。{} は元のままです"},
    Texts{Message::RowsWritten, "{} row(s) written to {}", "{} 件を {} に書き込みました"},
    Texts{Message::NothingFound, "no business found; {} holds the header only",
          "該当する業者情報は見つかりませんでした。{} には見出し行だけがあります"},
    Texts{Message::Incomplete,
          "incomplete: {} row(s) written to {}, but some of what the register listed was not "
          "retrieved (see the warnings)",
          "不完全: {} 件を {} に書き込みましたが、登録簿サイトが一覧したものの一部を取得できません"
          "でした（警告を参照）"},
    Texts{Message::NotShownWhole,
          "incomplete: {} row(s) written to {}, but the workbook does not show some values "
          "whole (see the warnings)",
          "不完全: {} 件を {} に書き込みましたが、ブックでは一部の値をそのまま表示できません"
          "でした（警告を参照）"},
    Texts{Message::SiteFailure,
          "the register could not be reached or answered with its failure page; ",
          "登録簿サイトにアクセスできないか、エラーページが返されました。"},
    Texts{Message::Interrupted, "interrupted: the business being fetched was dropped; ",
          "中断しました。取得中だった業者は書き込んでいません。"},
    Texts{Message::Warning, "warning: ", "警告: "},
    Texts{Message::Note, "note: ", "注意: "},
    Texts{Message::Progress, "{} : {}/{}, elapsed {}, {} row(s) done, about {} left",
          "{} : {}/{} 件、経過 {}、計 {} 件、残り約 {}"},
    Texts{Message::ProgressNoEstimate, "{} : {}/{}, elapsed {}, {} row(s) done",
          "{} : {}/{} 件、経過 {}、計 {} 件"},
    Texts{Message::ChangesUsage, "usage: quorvane-cli changes OLD.csv NEW.csv --output CHANGES.csv",
          "使い方: quorvane-cli changes 前回.csv 今回.csv --output 変更.csv"},
    Texts{Message::ChangesOverInput, "--output {} is one of the files compared",
          "--output {} は比較するファイルの一方です"},
    Texts{Message::ChangesFileMissing, "{} does not exist", "{} がありません"},
    Texts{Message::ChangesFileUnreadable, "cannot read {}", "{} を読み込めません"},
    Texts{Message::ChangesFileNotOurs, "{} is not a finished file of this program (line {})",
          "{} はこのプログラムが書き終えたファイルではありません（{} 行目）"},
    Texts{Message::ChangesKindsDiffer, "{} holds kind {} and {} kind {}; only one kind compares",
          "{} は {}、{} は {} の一覧です。同じ種類どうししか比較できません"},
    Texts{Message::ChangesCannotCompare,
          "--changes cannot compare with the file to be replaced: {}",
          "--changes: 置き換えるファイルと比較できません: {}"},
    Texts{Message::ChangesPreviousKind, "{} holds the other kind than {}",
          "{} は {} ではない種類の一覧です"},
    Texts{Message::ChangesNotWritten, "cannot write the changes file {}",
          "変更ファイル {} に書き込めませんでした"},
    Texts{Message::ChangesSummary,
          "new {} businesses, gone {} businesses, changed {} businesses, offices added {}, offices "
          "gone {}",
          "新規 {} 社、廃止 {} 社、変更 {} 社、事業所追加 {}、事業所廃止 {}"},
    Texts{Message::ChangesHeldBack,
          "the reading of {} was incomplete: what this run did not find there is not counted as "
          "gone ({} businesses, {} offices)",
          "{} は読み取りが不完全だったため、今回見つからなかったものを廃止に数えていません（{} 社、"
          "{} 事業所）"},
    Texts{Message::ChangesWritten, "changes written to {}", "変更を {} に書き込みました"},
    Texts{Message::ChangesNothingToCompare,
          "no changes file: {} did not exist before this run, so there was nothing to compare with",
          "{} は今回の取得の前にはなかったため、比較するものがなく変更ファイルは書いていません"},
    Texts{Message::ByPrefecture, "by prefecture:", "都道府県別:"},
    Texts{Message::PrefectureLine, "  {}: {} businesses, {} office rows, {} not retrieved",
          "  {}: 業者 {} 社、事業所 {} 行、未取得 {} 件"},
    Texts{Message::PrefectureChanges, "; new {}, gone {}, changed {}",
          "、新規 {} 社、廃止 {} 社、変更 {} 社"},
    Texts{Message::FormatClashesWithName,
          "--format {} does not match the output name {}: name it with {} or leave --format out",
          "--format {} と出力ファイル名 {} の拡張子が合いません。拡張子を {} にするか、--format "
          "を省いてください"},
    Texts{Message::OutputHeldOpen,
          "{} is open in another program (such as Excel), so this run could not replace it; "
          "close it there, then run it again",
          "{} は他のプログラム（Excel など）で開かれているため置き換えられません。閉じてから"
          "再度実行してください"},
    Texts{Message::SettingsLookUtf8,
          "the settings file {} looks saved as UTF-8; save it as Shift-JIS (\"ANSI\" in Notepad)",
          "設定ファイル {} は UTF-8 で保存されているようです。Shift-JIS (メモ帳では「ANSI」) で"
          "保存し直してください"},
};
// The enumerators have no explicit values, so Count equals the number of real messages. A missing
// or extra row stops the build here.
static_assert(kTable.size() == static_cast<std::size_t>(Message::Count));

// This is evaluated at compile time. It compares each row's enumerator with the row's position.
// For example, if the rows for SortInvalid (9) and RetriesInvalid (10) were swapped, row 9 would
// hold 10 and the check would fail.
constexpr bool InOrder() {
  for (std::size_t i = 0; i < kTable.size(); ++i) {
    if (static_cast<std::size_t>(kTable[i].message) != i) return false;
  }
  return true;
}
// The size check alone would accept a table with two rows swapped, and Say would then print the
// wrong message. This check catches that.
static_assert(InOrder(), "the table lists the messages in their order");

}  // namespace

// Only the first variable that is set and not empty decides, even when a later one says "ja". For
// example, LC_ALL="C" with LANG="ja_JP.UTF-8" gives English, while LC_ALL="" with the same LANG
// gives Japanese. The prefix test is case-sensitive, so "JA_JP" gives English.
Language LanguageOf(const char* lcAll, const char* lcMessages, const char* lang) {
  for (const char* value : {lcAll, lcMessages, lang}) {
    // An empty value counts as unset, so the next variable is consulted.
    if (value == nullptr || *value == '\0') continue;
    return std::string_view(value).starts_with("ja") ? Language::Japanese : Language::English;
  }
  // With all three unset or empty, the messages are in English.
  return Language::English;
}

Language LanguageFromEnvironment() {
  // getenv returns null for an unset variable, which LanguageOf treats as not set. The precedence
  // order matches the parameter order: LC_ALL, then LC_MESSAGES, then LANG.
  return LanguageOf(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
}

// `message` must be one of the real messages; Count has no row in the table.
std::string Say(Language language, Message message,
                std::initializer_list<std::string_view> values) {
  // This indexes by the enum's value, which the static_asserts above tie to the row position.
  const Texts& texts = kTable[static_cast<std::size_t>(message)];
  const std::string_view pattern = language == Language::Japanese ? texts.japanese : texts.english;
  // The views are copied into strings because FillIn takes a vector of strings. The caller's
  // values may be temporaries, and they only need to live until this call returns.
  return FillIn(pattern, std::vector<std::string>(values.begin(), values.end()));
}

}  // namespace qv::cli
