#include "cli/cli_options.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <set>
#include <string_view>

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

// "all", or comma-separated codes 1..47 (leading zeros allowed): positions, ascending.
std::optional<std::vector<int>> ParsePrefectures(std::string_view text, std::string& error) {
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
    auto code = ParseSmallNumber(item);
    if (!code || *code < 1 || *code > kPrefectureCount) {
      error = "--prefectures: '" + std::string(item) + "' is not a prefecture code from 1 to 47";
      return std::nullopt;
    }
    positions.insert(*code - 1);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return std::vector<int>(positions.begin(), positions.end());
}

}  // namespace

std::string UsageText() {
  return R"(Usage: quorvane-cli --kind MS|CT --prefectures CODES --output FILE [options]

Retrieves the registered businesses of one register for the chosen
prefectures and writes them to one Shift-JIS CSV file.

  --kind MS|CT            MS: condominium management, CT: rental housing management
  --prefectures CODES     comma-separated prefecture codes 1 to 47 (e.g. 13,27), or all
  --output FILE           the CSV file to write (created or emptied)
  --name TEXT             only businesses whose name contains TEXT (UTF-8)
  --katakana              TEXT is the name in full-width katakana (default: kanji)
  --license-from DIGITS   lowest registration number (at most 7 digits)
  --license-to DIGITS     highest registration number (at most 7 digits)
  --sort 0..7             output order: 0/1 registration number asc/desc, 2/3 name,
                          4/5 representative, 6/7 address (default 0)
  --origin URL            the register's https origin (overrides qvn.ini)
  --ca-file FILE          CA certificates to verify the register with (overrides qvn.ini)
  --help                  show this text
  --version               show the version

Settings: section [Register], keys Origin and CAFile of qvn.ini beside the program.
Exit codes: 0 rows written, 1 nothing found, 2 usage or configuration error,
3 the register failed or could not be reached, 130 interrupted (rows so far kept).
)";
}

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args) {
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
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      parsed.action = ParsedCommandLine::Action::Help;
      return parsed;
    }
    if (arg == "--version") {
      parsed.action = ParsedCommandLine::Action::Version;
      return parsed;
    }
    if (arg == "--katakana") {
      options.criteria.nameScript = NameScript::Katakana;
      continue;
    }
    static const std::set<std::string_view> kWithValue = {
        "--kind", "--prefectures", "--name",    "--license-from", "--license-to",
        "--sort", "--origin",      "--ca-file", "--output"};
    if (!kWithValue.contains(arg)) return fail("unknown option '" + arg + "'");
    if (i + 1 >= args.size()) return fail(arg + " needs a value");
    const std::string& value = args[++i];

    if (arg == "--kind") {
      if (value == "MS") {
        options.criteria.kind = RegistryKind::MS;
      } else if (value == "CT") {
        options.criteria.kind = RegistryKind::CT;
      } else {
        return fail("--kind must be MS or CT");
      }
      haveKind = true;
    } else if (arg == "--prefectures") {
      auto positions = ParsePrefectures(value, parsed.error);
      if (!positions) return fail(parsed.error);
      options.criteria.prefectures = *positions;
      havePrefectures = true;
    } else if (arg == "--name") {
      Cp932Failure failure;
      auto name = Utf8ToCp932(value, &failure);
      if (!name) {
        return fail("--name: the character '" + failure.character +
                    "' has no Shift-JIS form and cannot be searched for");
      }
      options.criteria.name = *name;
    } else if (arg == "--license-from" || arg == "--license-to") {
      if (value.size() > kMaxLicenseDigits || !AllDigits(value)) {
        return fail(arg + " takes digits only, at most 7");
      }
      (arg == "--license-from" ? options.criteria.licenseNoFrom : options.criteria.licenseNoTo) =
          value;
    } else if (arg == "--sort") {
      auto sort = ParseSmallNumber(value);
      if (!sort || *sort > 7) return fail("--sort must be a number from 0 to 7");
      options.criteria.sortChoice = *sort;
    } else if (arg == "--origin") {
      options.origin = value;
    } else if (arg == "--ca-file") {
      options.caFile = value;
    } else if (arg == "--output") {
      if (value.empty()) return fail("--output needs a file name");
      options.outputPath = value;
    }
  }
  if (!haveKind) return fail("--kind is required (MS or CT)");
  if (!havePrefectures) return fail("--prefectures is required (codes 1 to 47, or all)");
  if (options.outputPath.empty()) return fail("--output is required");
  parsed.action = ParsedCommandLine::Action::Run;
  return parsed;
}

}  // namespace qv::cli
