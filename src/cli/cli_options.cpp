#include "cli/cli_options.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <set>
#include <string_view>

#include "cli/cli_messages.h"
#include "common/register_settings.h"
#include "platform/cp932.h"
#include "register/prefectures.h"

namespace qv::cli {

namespace {

constexpr std::size_t kMaxLicenseDigits = 7;

bool AllDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

std::optional<int> ParseSmallNumber(std::string_view text) {
  int value = 0;
  if (text.empty() || text.size() > 3 || !AllDigits(text)) return std::nullopt;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

std::optional<int> ParsePrefectureCode(std::string_view text) {
  auto code = ParseSmallNumber(text);
  if (!code || *code < 1 || *code > kPrefectureCount) return std::nullopt;
  return *code - 1;
}

// One item of a prefecture list: a code, a range of codes "1-7", or a name
// ("東京都"). Adds its positions.
bool AddPrefectureItem(std::string_view item, std::set<int>& positions) {
  if (auto position = ParsePrefectureCode(item)) {
    positions.insert(*position);
    return true;
  }
  if (auto dash = item.find('-'); dash != std::string_view::npos) {
    auto first = ParsePrefectureCode(item.substr(0, dash));
    auto last = ParsePrefectureCode(item.substr(dash + 1));
    if (!first || !last || *first > *last) return false;
    for (int position = *first; position <= *last; ++position) positions.insert(position);
    return true;
  }
  const auto& names = PrefectureNamesUtf8();
  auto name = std::find(names.begin(), names.end(), item);
  if (name == names.end()) return false;
  positions.insert(static_cast<int>(name - names.begin()));
  return true;
}

// "all", or a comma-separated list of codes, ranges and names: positions, ascending.
std::optional<std::vector<int>> ParsePrefectures(std::string_view text, Language language,
                                                 std::string& error) {
  std::set<int> positions;
  if (text == "all") {
    for (int i = 0; i < kPrefectureCount; ++i) positions.insert(i);
    return std::vector<int>(positions.begin(), positions.end());
  }
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    std::string_view item = text.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    if (!AddPrefectureItem(item, positions)) {
      error = Say(language, Message::PrefectureInvalid, {item});
      return std::nullopt;
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return std::vector<int>(positions.begin(), positions.end());
}

}  // namespace

std::string UsageText() {
  return R"(Usage: quorvane-cli --kind MS|CT --prefectures LIST --output FILE [options]
       quorvane-cli changes OLD.csv NEW.csv --output CHANGES.csv

Retrieves the registered businesses of one register for the chosen
prefectures and writes them to one Shift-JIS CSV file.
Options take their value as --option VALUE or --option=VALUE.

  --kind MS|CT            MS: condominium management, CT: rental housing management
  --prefectures LIST      comma-separated prefecture codes 1 to 47, ranges and names
                          (e.g. 13,27 or 1-7,東京都), or all
  --output FILE           the CSV file to write (replaced at the end, see below)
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
  --quiet                 no progress and no closing summary; warnings and errors only
  --resume                go on with a run that did not finish: keep the whole rows
                          of FILE.part, search again and fetch only the rows missing
  --changes               compare with the FILE this run replaces and write what
                          changed to FILE's name with .changes.csv (exit 0 or 4)
  --list-prefectures      show the prefecture codes with their names
  --help                  show this text
  --version               show the version

Settings: section [Register], keys Origin, CAFile and Retries of qvn.ini: the one
beside the program when there is one or the program's folder is writable,
otherwise $XDG_CONFIG_HOME/quorvane/qvn.ini (~/.config/quorvane/qvn.ini).

The rows go to FILE.part first, which replaces FILE when the run ends with
exit code 0, 1 or 4. With 3, 5 or 130 FILE is left as it was and FILE.part
keeps the whole rows written so far.

Exit codes:
  0    every row complete
  1    nothing found (the file holds the header only)
  2    usage or configuration error (nothing was requested)
  3    a search got no answer or the register's failure page
  4    incomplete: something the register listed was not retrieved (a detail
       page that still failed, a prefecture cut at 1000, an unreadable count
       or result row)
  5    the output could not be written, or an unexpected error
  130  interrupted by SIGINT, SIGTERM or SIGHUP: the business being fetched is
       dropped, the rows already written stay
When several apply: 130 before 5, 5 before 3, 3 before 4.

changes OLD.csv NEW.csv --output CHANGES.csv compares two files this program
wrote of one kind and writes one row per office row that changed: 新規 (a new
business), 廃止 (a business gone), 事業所追加 / 事業所廃止 (an office added or
gone), 変更 (changed values, the columns named in 変更項目). A business is known
by the identifier in its page address, an office by its name. After a run
with exit code 4, what is missing from a prefecture whose reading was
incomplete is not counted as gone.
)";
}

std::string PrefectureListText() {
  std::string text;
  for (int position = 0; position < kPrefectureCount; ++position) {
    text += PrefectureCode(position) + " " + std::string(PrefectureNamesUtf8()[position]) + "\n";
  }
  return text;
}

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args, Language language) {
  ParsedCommandLine parsed;
  CliOptions& options = parsed.options;
  auto fail = [&parsed](std::string message) {
    parsed.action = ParsedCommandLine::Action::Error;
    parsed.error = std::move(message);
    return parsed;
  };
  bool haveKind = false;
  bool havePrefectures = false;

  for (std::size_t i = 0; i < args.size(); ++i) {
    // "--option=value" is the same as "--option value".
    std::string arg = args[i];
    std::optional<std::string> inlineValue;
    if (auto equals = arg.find('='); arg.starts_with("--") && equals != std::string::npos) {
      inlineValue = arg.substr(equals + 1);
      arg.resize(equals);
    }
    static const std::set<std::string_view> kFlags = {
        "--help",   "-h",       "--version", "--quiet", "--katakana", "--list-prefectures",
        "--resume", "--changes"};
    if (inlineValue && kFlags.contains(arg))
      return fail(Say(language, Message::TakesNoValue, {arg}));
    if (arg == "--help" || arg == "-h") {
      parsed.action = ParsedCommandLine::Action::Help;
      return parsed;
    }
    if (arg == "--version") {
      parsed.action = ParsedCommandLine::Action::Version;
      return parsed;
    }
    if (arg == "--list-prefectures") {
      parsed.action = ParsedCommandLine::Action::ListPrefectures;
      return parsed;
    }
    if (arg == "--quiet") {
      options.quiet = true;
      continue;
    }
    if (arg == "--resume") {
      options.resume = true;
      continue;
    }
    if (arg == "--changes") {
      options.changes = true;
      continue;
    }
    if (arg == "--katakana") {
      options.criteria.nameScript = NameScript::Katakana;
      continue;
    }
    static const std::set<std::string_view> kWithValue = {
        "--kind", "--prefectures", "--name",    "--license-from", "--license-to",
        "--sort", "--origin",      "--ca-file", "--output",       "--retries"};
    if (!kWithValue.contains(arg)) return fail(Say(language, Message::UnknownOption, {arg}));
    if (!inlineValue && i + 1 >= args.size())
      return fail(Say(language, Message::NeedsValue, {arg}));
    const std::string value = inlineValue ? *inlineValue : args[++i];

    if (arg == "--kind") {
      if (value == "MS") {
        options.criteria.kind = RegistryKind::MS;
      } else if (value == "CT") {
        options.criteria.kind = RegistryKind::CT;
      } else {
        return fail(Say(language, Message::KindInvalid));
      }
      haveKind = true;
    } else if (arg == "--prefectures") {
      auto positions = ParsePrefectures(value, language, parsed.error);
      if (!positions) return fail(parsed.error);
      options.criteria.prefectures = *positions;
      havePrefectures = true;
    } else if (arg == "--name") {
      Cp932Failure failure;
      auto name = Utf8ToCp932(value, &failure);
      if (!name) {
        return fail(Say(language, Message::NameWithoutCp932, {failure.character}));
      }
      options.criteria.name = *name;
    } else if (arg == "--license-from" || arg == "--license-to") {
      if (value.size() > kMaxLicenseDigits || !AllDigits(value)) {
        return fail(Say(language, Message::LicenseDigits, {arg}));
      }
      (arg == "--license-from" ? options.criteria.licenseNoFrom : options.criteria.licenseNoTo) =
          value;
    } else if (arg == "--sort") {
      auto sort = ParseSmallNumber(value);
      if (!sort || *sort > 7) return fail(Say(language, Message::SortInvalid));
      options.criteria.sortChoice = *sort;
    } else if (arg == "--origin") {
      options.origin = value;
    } else if (arg == "--ca-file") {
      options.caFile = value;
    } else if (arg == "--retries") {
      auto retries = ParseSmallNumber(value);
      if (!retries || *retries > kMaxRetries) return fail(Say(language, Message::RetriesInvalid));
      options.retries = *retries;
    } else if (arg == "--output") {
      if (value.empty()) return fail(Say(language, Message::OutputEmpty));
      options.outputPath = value;
    }
  }
  if (!haveKind) return fail(Say(language, Message::KindRequired));
  if (!havePrefectures) return fail(Say(language, Message::PrefecturesRequired));
  if (options.outputPath.empty()) return fail(Say(language, Message::OutputRequired));
  parsed.action = ParsedCommandLine::Action::Run;
  return parsed;
}

}  // namespace qv::cli
