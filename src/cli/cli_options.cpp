/*
 * Turns the command-line arguments of a retrieval run into CliOptions, or into a Help, Version,
 * ListPrefectures or Error action. ParseCommandLine walks the arguments once. Flags set fields
 * directly, while options with a value take it inline after "=" or from the next argument and
 * check it at once. The first failure stops parsing with a message in the chosen language.
 * Prefecture lists pass through ParsePrefectures, AddPrefectureItem and PrefecturesNamed, and
 * become ascending zero-based positions without duplicates. After the loop, the required options
 * are checked and the output name and format are made to agree, which may append an extension to
 * the output path.
 */
#include "cli/cli_options.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <set>
#include <string_view>
#include <system_error>

#include "cli/cli_messages.h"
#include "common/register_settings.h"
#include "platform/cp932.h"
#include "platform/utf8_path.h"
#include "register/prefectures.h"

namespace qv::cli {

namespace {

// This is the most digits --license-from and --license-to accept.
constexpr std::size_t kMaxLicenseDigits = 7;

// std::all_of is true for empty text, so empty text counts as all digits. ParseSmallNumber refuses
// empty text itself. The cast to unsigned char keeps isdigit defined for UTF-8 bytes above 127.
bool AllDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

// Allowing at most three digits keeps from_chars far from int overflow, so its result is left
// unchecked. "007" gives 7, "1000" is refused before any range check, and a sign such as "-1" or
// "+5" fails AllDigits.
std::optional<int> ParseSmallNumber(std::string_view text) {
  int value = 0;
  if (text.empty() || text.size() > 3 || !AllDigits(text)) return std::nullopt;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// The code the user gives starts at 1, while the position returned starts at 0. For example, "13"
// gives 12 and "0" gives nullopt.
std::optional<int> ParsePrefectureCode(std::string_view text) {
  auto code = ParseSmallNumber(text);
  if (!code || *code < 1 || *code > kPrefectureCount) return std::nullopt;
  return *code - 1;
}

// The prefectures whose name is `text` or starts with it at a character
// boundary ("東京" for 東京都): the whole name alone when it is one.
std::vector<int> PrefecturesNamed(std::string_view text) {
  // PrefectureNamesUtf8 is indexed by position, the same numbering as ParsePrefectureCode returns.
  const auto& names = PrefectureNamesUtf8();
  std::vector<int> found;
  if (text.empty()) return found;
  for (int position = 0; position < kPrefectureCount; ++position) {
    const std::string_view name = names[position];
    // An exact name returns at once, alone. The whole name is therefore never ambiguous, even when
    // another name starts with it.
    if (name == text) return {position};
    // A byte of the form 10xxxxxx in UTF-8 continues a character. If the name's byte just past the
    // text is one, the text ends inside a character and is not a prefix at a character boundary.
    // The size test keeps name[text.size()] in range.
    const bool continuationByte =
        name.size() > text.size() && (static_cast<unsigned char>(name[text.size()]) & 0xC0) == 0x80;
    if (name.starts_with(text) && !continuationByte) found.push_back(position);
  }
  return found;
}

// One item of a prefecture list: a code, a range of codes "1-7", or a name,
// whole or without its end ("東京都", "東京"). Adds its positions; false with
// `error` set when the item names none or more than one.
bool AddPrefectureItem(std::string_view item, std::set<int>& positions, Language language,
                       std::string& error) {
  // The forms are tried in order: code, then range, then name. "1-7" is not all digits, so it
  // fails as a code and is then read as a range.
  if (auto position = ParsePrefectureCode(item)) {
    positions.insert(*position);
    return true;
  }
  // A range whose halves are not codes, or that runs backwards such as "7-1", falls through to
  // name matching. There it is reported as invalid unless a name starts with it.
  if (auto dash = item.find('-'); dash != std::string_view::npos) {
    auto first = ParsePrefectureCode(item.substr(0, dash));
    auto last = ParsePrefectureCode(item.substr(dash + 1));
    if (first && last && *first <= *last) {
      for (int position = *first; position <= *last; ++position) positions.insert(position);
      return true;
    }
  }
  // An empty item, from "13,,27" or a trailing comma, matches no name and is reported as invalid
  // with empty quotes.
  const std::vector<int> named = PrefecturesNamed(item);
  if (named.size() == 1) {
    positions.insert(named.front());
    return true;
  }
  if (named.empty()) {
    error = Say(language, Message::PrefectureInvalid, {item});
    return false;
  }
  // The candidates are listed in position order, separated by ", ", so the user can pick the whole
  // name.
  std::string choices;
  for (int position : named) {
    if (!choices.empty()) choices += ", ";
    choices += PrefectureNamesUtf8()[position];
  }
  error = Say(language, Message::PrefectureAmbiguous, {item, choices});
  return false;
}

// "all", or a comma-separated list of codes, ranges and names: positions, ascending.
std::optional<std::vector<int>> ParsePrefectures(std::string_view text, Language language,
                                                 std::string& error) {
  // The set drops duplicates and keeps positions ascending. For example, "13,1-20" gives positions
  // 0 to 19, each once.
  std::set<int> positions;
  if (text == "all") {
    for (int i = 0; i < kPrefectureCount; ++i) positions.insert(i);
    return std::vector<int>(positions.begin(), positions.end());
  }
  std::size_t start = 0;
  // The test `start <= text.size()` lets a trailing comma produce a final empty item, which then
  // fails. An empty --prefectures value is one empty item and fails the same way.
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    // When there is no further comma, npos takes the rest of the text as the last item.
    std::string_view item = text.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    if (!AddPrefectureItem(item, positions, language, error)) return std::nullopt;
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return std::vector<int>(positions.begin(), positions.end());
}

// The extension of the output's file name, from its last dot on ("" when
// it has none), in lower case.
std::string ExtensionOfName(const std::string& outputPath) {
  // Only the file name is examined, so a dot in a folder name such as "out.d/result" gives no
  // extension. Only the last dot counts: "a.tar.gz" gives ".gz". Lower-casing makes ".XLSX"
  // compare equal to ".xlsx".
  const std::string name = PathUtf8(Utf8Path(outputPath).filename());
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return {};
  std::string extension = name.substr(dot);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

// Whether the name is one of something that is no file (a device, a folder):
// it stays as given, to be refused as what it is.
bool NamesOtherThanAFile(const std::string& outputPath) {
  // The error_code overload does not throw. Any type other than not found or regular counts, such
  // as an existing folder or a device.
  std::error_code error;
  const auto type = std::filesystem::status(Utf8Path(outputPath), error).type();
  return type != std::filesystem::file_type::not_found &&
         type != std::filesystem::file_type::regular;
}

// Makes the output's name and the format agree: a file name without an
// extension gets the format's, and without --format the name's extension
// decides. A name whose extension says another format than --format is
// refused: a workbook is named ".xlsx", and a CSV file anything but that.
std::optional<std::string> AgreeNameWithFormat(CliOptions& options, Language language) {
  // The extension is taken from the name as the user gave it, before anything is appended to it.
  const std::string extension = ExtensionOfName(options.outputPath);
  // When --format was absent, FormatOfName decides the format from the output path.
  if (!options.format) options.format = FormatOfName(Utf8Path(options.outputPath));
  const bool workbook = options.format == OutputFormat::Xlsx;
  const std::string wanted = workbook ? ".xlsx" : ".csv";
  // A name without an extension gets the format's: "report" becomes "report.csv", or "report.xlsx"
  // with xlsx. A name that denotes an existing folder or device is left unchanged, so a later step
  // refuses it as what it is.
  if (extension.empty()) {
    if (NamesOtherThanAFile(options.outputPath)) return std::nullopt;
    options.outputPath += wanted;
    return std::nullopt;
  }
  // A workbook needs exactly ".xlsx", while CSV accepts any extension except ".xlsx". So
  // "data.txt" passes as CSV, "data.csv" with --format xlsx clashes, and "data.xlsx" with --format
  // csv clashes.
  if (workbook ? extension == wanted : extension != ".xlsx") return std::nullopt;
  return Say(language, Message::FormatClashesWithName,
             {workbook ? "xlsx" : "csv", options.outputPath, wanted});
}

}  // namespace

// This is the text of --list-prefectures: one line per prefecture, with its code from
// PrefectureCode, a space and its name.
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
  // The lambda sets the Error action and returns a copy of `parsed`. Each `return fail(...)`
  // therefore also carries the options read so far.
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
    // Only arguments starting with "--" are split, and only at the first "=": "--name=a=b" gets
    // the value "a=b". "-h=x" is not split and later fails as an unknown option.
    if (auto equals = arg.find('='); arg.starts_with("--") && equals != std::string::npos) {
      inlineValue = arg.substr(equals + 1);
      arg.resize(equals);
    }
    static const std::set<std::string_view> kFlags = {
        "--help",   "-h",       "--version", "--quiet", "--katakana", "--list-prefectures",
        "--resume", "--changes"};
    // A flag given with "=value" is refused rather than having its value ignored.
    if (inlineValue && kFlags.contains(arg))
      return fail(Say(language, Message::TakesNoValue, {arg}));
    // Help, version and the prefecture list return at once, without looking at later arguments or
    // checking the required options. An error in an earlier argument still ends parsing first.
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
        "--kind",   "--prefectures", "--name",   "--license-from", "--license-to", "--sort",
        "--origin", "--ca-file",     "--output", "--retries",      "--format"};
    if (!kWithValue.contains(arg)) return fail(Say(language, Message::UnknownOption, {arg}));
    // A value taken from the next argument is used as it stands. "--output --quiet" writes to a
    // file named "--quiet".
    if (!inlineValue && i + 1 >= args.size())
      return fail(Say(language, Message::NeedsValue, {arg}));
    // An option that appears more than once keeps its last value, since each occurrence overwrites
    // the field.
    const std::string value = inlineValue ? *inlineValue : args[++i];

    if (arg == "--kind") {
      if (value == "MS" || value == "ms") {
        options.criteria.kind = RegistryKind::MS;
      } else if (value == "CT" || value == "ct") {
        options.criteria.kind = RegistryKind::CT;
      } else {
        return fail(Say(language, Message::KindInvalid));
      }
      haveKind = true;
    } else if (arg == "--prefectures") {
      // ParsePrefectures writes its message into parsed.error, and fail then stores that message
      // again as the result.
      auto positions = ParsePrefectures(value, language, parsed.error);
      if (!positions) return fail(parsed.error);
      options.criteria.prefectures = *positions;
      havePrefectures = true;
    } else if (arg == "--name") {
      Cp932Failure failure;
      // The name is converted to CP932 here, so a character with no Shift-JIS form is reported by
      // that character before anything is requested.
      auto name = Utf8ToCp932(value, &failure);
      if (!name) {
        return fail(Say(language, Message::NameWithoutCp932, {failure.character}));
      }
      options.criteria.name = *name;
    } else if (arg == "--license-from" || arg == "--license-to") {
      // The bounds are kept as text, so leading zeros survive. An empty value passes these checks,
      // because AllDigits accepts empty text.
      if (value.size() > kMaxLicenseDigits || !AllDigits(value)) {
        return fail(Say(language, Message::LicenseDigits, {arg}));
      }
      (arg == "--license-from" ? options.criteria.licenseNoFrom : options.criteria.licenseNoTo) =
          value;
    } else if (arg == "--sort") {
      auto sort = ParseSmallNumber(value);
      // ParseSmallNumber never yields a negative number, so only the upper bound needs checking.
      if (!sort || *sort > 7) return fail(Say(language, Message::SortInvalid));
      options.criteria.sortChoice = *sort;
    } else if (arg == "--origin") {
      options.origin = value;
    } else if (arg == "--ca-file") {
      options.caFile = value;
    } else if (arg == "--retries") {
      auto retries = ParseSmallNumber(value);
      // The limit kMaxRetries comes from the register settings, so these checks and the settings
      // file agree on it.
      if (!retries || *retries > kMaxRetries) return fail(Say(language, Message::RetriesInvalid));
      options.retries = *retries;
    } else if (arg == "--format") {
      if (value == "csv") {
        options.format = OutputFormat::Csv;
      } else if (value == "xlsx") {
        options.format = OutputFormat::Xlsx;
      } else {
        return fail(Say(language, Message::FormatInvalid));
      }
    } else if (arg == "--output") {
      // An empty value is refused here, while an absent --output is caught after the loop.
      if (value.empty()) return fail(Say(language, Message::OutputEmpty));
      options.outputPath = value;
    }
  }
  // The required options are checked in a fixed order, kind, then prefectures, then output, so
  // only the first one missing is reported.
  if (!haveKind) return fail(Say(language, Message::KindRequired));
  if (!havePrefectures) return fail(Say(language, Message::PrefecturesRequired));
  if (options.outputPath.empty()) return fail(Say(language, Message::OutputRequired));
  // This runs last because it needs the final output path and format, and it may append an
  // extension to outputPath.
  if (auto clash = AgreeNameWithFormat(options, language)) return fail(*clash);
  parsed.action = ParsedCommandLine::Action::Run;
  return parsed;
}

}  // namespace qv::cli
