/*
 * Builds the --help text from fixed English and Japanese pieces. UsageText picks one language by
 * its argument and joins five parts in a set order: the options, the settings help from
 * SettingsHelp, the exit codes, the text from StopHelp, and finally the code precedence together
 * with the `changes` mode. Each piece is a raw string literal held as a string_view, so line
 * breaks and indentation reach the output exactly as written. Blank lines at the start or end of
 * each piece are what separate the parts.
 */
#include "cli/cli_help.h"

#include <string_view>

#include "cli/cli_system.h"

namespace qv::cli {

namespace {

// The options, one "  --option" line each: the bash completion offers exactly
// the options these lines start with.
constexpr std::string_view kEnglishOptions =
    R"(Usage: quorvane-cli --kind MS|CT --prefectures LIST --output FILE [options]
       quorvane-cli changes OLD.csv NEW.csv --output CHANGES.csv

Retrieves the registered businesses of one register for the chosen
prefectures and writes them to one Shift-JIS CSV file.
Options take their value as --option VALUE or --option=VALUE.

  --kind MS|CT            MS: condominium management, CT: rental housing management
                          (ms and ct too)
  --prefectures LIST      comma-separated prefecture codes 1 to 47, ranges and names
                          (e.g. 13,27 or 1-7,東京都,大阪), or all
  --output FILE           the CSV file to write (replaced at the end, see below);
                          {date} and {time} in FILE become the date and time the
                          run started (2026-12-13, 0415)
  --format csv|xlsx       csv (default): the Shift-JIS CSV file; xlsx: an Excel
                          workbook with the rows, a summary per prefecture with a
                          chart and, with --changes, the changes; the default when
                          FILE ends in .xlsx. A FILE without an extension gets the
                          format's; one whose extension says the other format is
                          refused. With --changes the rows are also kept
                          as FILE's name with .csv, which the next run compares with
                          (FILE.part holds CSV rows until the run ends, so --resume
                          goes on with a workbook run too)
  --name TEXT             only businesses whose name contains TEXT (UTF-8)
  --katakana              TEXT is the name in full-width katakana (default: kanji)
  --license-from DIGITS   lowest registration number (at most 7 digits)
  --license-to DIGITS     highest registration number (at most 7 digits)
  --sort 0..7             output order: 0/1 registration number asc/desc, 2/3 name,
                          4/5 representative, 6/7 address (default 0)
  --origin URL            the register's https origin (overrides qvn.ini)
  --ca-file FILE          CA certificates to verify the register with (overrides qvn.ini)
  --retries N             how often a page that got no answer, timed out or was
                          answered 429 or 5xx is tried again, 0 to 10 (default 2;
                          overrides qvn.ini)
  --quiet                 no progress and no closing summary; warnings and errors,
                          and to a log the timestamped first and last lines
  --resume                go on with a run that did not finish: keep the whole rows
                          of FILE.part, search again and fetch only the rows missing;
                          without a FILE.part, a normal run
  --changes               compare with the FILE this run replaces and write what
                          changed to FILE's name with .changes.csv (exit 0 or 4)
  --list-prefectures      show the prefecture codes with their names
  --help                  show this text
  --version               show the version

)";

// The raw string opens with a line break so a blank line separates it from SettingsHelp's text.
// The rule on when FILE.part replaces FILE lives here, and --output in the options part refers to
// it with "see below".
constexpr std::string_view kEnglishExitCodes = R"(
The rows go to FILE.part first, which replaces FILE when the run ends with
exit code 0, 1 or 4. With 3, 5 or 130 FILE is left as it was and FILE.part
keeps the whole rows written so far; the last message gives the command that
goes on with it.

Exit codes:
  0    every row complete
  1    nothing found (the file holds the header only)
  2    usage or configuration error (nothing was requested)
  3    a search got no answer, the register's failure page or a page that is
       no answer to a search; or detail pages of two businesses in a row found
       the register out of reach (refused, not found, untrusted, silent)
  4    incomplete: something the register listed was not retrieved (a detail
       page that still failed, a prefecture cut at 1000, an unreadable count
       or result row)
  5    the output could not be written, or an unexpected error
)";

// This part comes last, after StopHelp's text, and has no leading line break. It ranks the exit
// codes when several apply: for example, an unwritable output during an interrupted run ends with
// 130, not 5. It also describes the `changes` mode, which has no options section of its own.
constexpr std::string_view kEnglishPrecedence =
    R"(When several apply: 130 before 5, 5 before 3, 3 before 4.

changes OLD.csv NEW.csv --output CHANGES.csv compares two files this program
wrote of one kind and writes one row per office row that changed: 新規 (a new
business), 廃止 (a business gone), 事業所追加 / 事業所廃止 (an office added or
gone), 変更 (changed values, the columns named in 変更項目). A business is known
by the identifier in its page address, an office by its name. After a run
with exit code 4, what is missing from a prefecture whose reading was
incomplete is not counted as gone.
)";

// Its option lines begin with the same "  --option" words, in the same order, as those of
// kEnglishOptions. The rule above on what the completion offers therefore holds for this text too.
// Only the descriptions that follow the option words differ.
constexpr std::string_view kJapaneseOptions =
    R"(使い方: quorvane-cli --kind MS|CT --prefectures LIST --output FILE [オプション]
        quorvane-cli changes OLD.csv NEW.csv --output CHANGES.csv

選んだ都道府県について一つの登録簿の業者情報を取得し、一つの Shift-JIS の
CSV ファイルに書き込みます。
オプションの値は --option VALUE または --option=VALUE の形で指定します。

  --kind MS|CT            MS: マンション管理業者、CT: 賃貸住宅管理業者
                          (ms、ct でも可)
  --prefectures LIST      コンマ区切りの都道府県コード 1～47、範囲、都道府県名
                          (例: 13,27 や 1-7,東京都,大阪)、または all
  --output FILE           書き込む CSV ファイル (最後に置き換えます。下記参照)。
                          FILE の {date} と {time} は実行を始めた日付と時刻
                          (2026-12-13、0415) になります
  --format csv|xlsx       csv (既定): Shift-JIS の CSV ファイル、xlsx: 行、都道府県ごとの
                          集計とグラフ、--changes のときは変更を収めた Excel ブック。
                          FILE が .xlsx で終わるときは xlsx が既定です。拡張子のない
                          FILE には形式の拡張子を付け、形式と合わない拡張子は
                          受け付けません。--changes の
                          ときは行を FILE の名前に .csv を付けたファイルにも残し、
                          次の実行はそれと比べます
                          (実行が終わるまで FILE.part は CSV の行を保つので、
                          ブックの実行も --resume で続きを取得できます)
  --name TEXT             商号に TEXT を含む業者だけ (UTF-8)
  --katakana              TEXT は全角カタカナの商号 (既定: 漢字)
  --license-from DIGITS   登録番号の下限 (7 桁以内)
  --license-to DIGITS     登録番号の上限 (7 桁以内)
  --sort 0..7             出力順: 0/1 登録番号の昇順/降順、2/3 商号、
                          4/5 代表者、6/7 所在地 (既定 0)
  --origin URL            登録簿サイトの https の接続先 (qvn.ini より優先)
  --ca-file FILE          登録簿サイトの検証に使う CA 証明書 (qvn.ini より優先)
  --retries N             応答がない、時間切れ、429 や 5xx が返ったページを
                          再試行する回数、0～10 (既定 2、qvn.ini より優先)
  --quiet                 進行状況と最後のまとめを出さず、警告とエラー、ログには
                          日時付きの開始と終了の行だけを書きます
  --resume                終わらなかった実行の続きを取得: FILE.part の完全な行を残し、
                          検索し直して足りない行だけを取得します。
                          FILE.part がなければ通常の実行です
  --changes               この実行で置き換える FILE と比べ、変わったところを
                          FILE の名前に .changes.csv を付けたファイルに書き込みます
                          (終了コード 0 または 4)
  --list-prefectures      都道府県コードと名前を表示
  --help                  この説明を表示
  --version               バージョンを表示

)";

// This is the Japanese counterpart of kEnglishExitCodes, with the same opening line break that
// separates it from SettingsHelp's text.
constexpr std::string_view kJapaneseExitCodes = R"(
行はまず FILE.part に書き込み、終了コードが 0、1、4 のときに FILE を置き換えます。
3、5、130 のときは FILE は元のままで、FILE.part にそれまでに書き込んだ完全な行が
残ります。最後のメッセージに続きを取得するコマンドを示します。

終了コード:
  0    すべての行を取得しました
  1    該当なし (ファイルには見出し行だけ)
  2    使い方または設定の誤り (何も要求していません)
  3    検索に応答がないか、登録簿サイトがエラーページまたは検索結果ではない
       ページを返しました。または続けて 2 業者の詳細ページで登録簿サイトに
       接続できませんでした (拒否、名前解決の失敗、証明書、無応答)
  4    不完全: 登録簿サイトが一覧したものの一部を取得できませんでした (再試行しても
       取得できない詳細ページ、1000 件で打ち切られた都道府県、読み取れない件数や
       検索結果の行)
  5    出力ファイルに書き込めないか、予期しないエラーが起きました
)";

// This is the Japanese counterpart of kEnglishPrecedence, placed last after StopHelp's text.
constexpr std::string_view kJapanesePrecedence =
    R"(複数に当てはまるときは 130、5、3、4 の順に優先します。

changes OLD.csv NEW.csv --output CHANGES.csv は、このプログラムが書いた同じ種類の
二つのファイルを比べ、変わった事業所の行ごとに 1 行を書き込みます: 新規 (新しい
業者)、廃止 (なくなった業者)、事業所追加 / 事業所廃止 (増えた・なくなった事業所)、
変更 (値の変更。変わった列は 変更項目 に示します)。業者はページ URL の識別子で、
事業所はその名前で見分けます。終了コード 4 の実行の後は、読み取りが不完全だった
都道府県で見当たらないものを廃止とは数えません。
)";

}  // namespace

// Any language value other than Japanese, including the English default from the header, selects
// the English pieces.
std::string UsageText(Language language) {
  const bool japanese = language == Language::Japanese;
  // The string is copied from the view because the text is then extended with the other parts; the
  // constexpr pieces themselves are never changed.
  std::string text(japanese ? kJapaneseOptions : kEnglishOptions);
  // The order of these appends is the order the user reads. Moving one would break the blank-line
  // separation, which depends on each piece's leading and trailing line breaks.
  text += SettingsHelp(language);
  text += japanese ? kJapaneseExitCodes : kEnglishExitCodes;
  text += StopHelp(language);
  text += japanese ? kJapanesePrecedence : kEnglishPrecedence;
  return text;
}

}  // namespace qv::cli
