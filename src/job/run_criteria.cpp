/*
 * Turns search criteria into a small text of "key=value" lines under a fixed first line, and
 * compares such a saved text with the current criteria. FieldsOf maps criteria to named string
 * fields in a key-sorted map, so the written lines always come out in key order. ParseFields reads
 * them back and rejects text that lacks the exact first line, has a line without '=', or ends
 * without a newline. CriteriaDifference goes through the current fields only, so a key present
 * only in the saved text is ignored. WriteCriteriaFile creates the side file, appends CriteriaText
 * and closes it.
 */
#include "job/run_criteria.h"

#include <map>
#include <vector>

#include "platform/cp932.h"
#include "platform/record_file.h"
#include "register/prefectures.h"

namespace qv {

namespace {

constexpr std::string_view kFirstLine = "quorvane run criteria 1";

using Fields = std::map<std::string, std::string, std::less<>>;

// Two lowercase digits per byte, high nibble first, e.g. byte 0x8a gives "8a".
std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char byte : bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0f];
  }
  return text;
}

// Accepts only lowercase hex, the form Hex writes; an odd length or any other character gives
// nullopt.
std::optional<std::string> Unhex(std::string_view text) {
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  if (text.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = digit(text[i]);
    const int low = digit(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes += static_cast<char>(high * 16 + low);
  }
  return bytes;
}

// The criteria as named fields, in the words a difference is told in.
Fields FieldsOf(const SearchCriteria& criteria) {
  std::string codes;
  for (int position : criteria.prefectures) {
    if (!codes.empty()) codes += ',';
    codes += PrefectureCode(position);
  }
  Fields fields;
  fields["kind"] = criteria.kind == RegistryKind::MS ? "MS" : "CT";
  fields["prefectures"] = codes;
  // A negative sort choice is recorded as 0.
  fields["order"] = std::to_string(criteria.sortChoice < 0 ? 0 : criteria.sortChoice);
  // Hex keeps the name's CP932 bytes as plain ASCII, so no byte of it can end the line early.
  fields["name"] = Hex(criteria.name);
  // The script only matters with a name.
  fields["name-script"] = criteria.name.empty()                         ? ""
                          : criteria.nameScript == NameScript::Katakana ? "katakana"
                                                                        : "kanji";
  fields["license-from"] = criteria.licenseNoFrom;
  fields["license-to"] = criteria.licenseNoTo;
  return fields;
}

// A duplicate key keeps its first value, because emplace does not overwrite.
std::optional<Fields> ParseFields(std::string_view text) {
  Fields fields;
  bool first = true;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) return std::nullopt;  // cut short
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    if (first) {
      if (line != kFirstLine) return std::nullopt;
      first = false;
      continue;
    }
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    fields.emplace(std::string(line.substr(0, equals)), std::string(line.substr(equals + 1)));
  }
  // Empty text has no first line, so it is rejected.
  if (first) return std::nullopt;
  return fields;
}

// A field's value as the user reads it.
std::string Shown(const std::string& key, const std::string& value) {
  if (value.empty()) return "none";
  if (key == "name") {
    const std::optional<std::string> bytes = Unhex(value);
    // A value that is not valid hex is shown as it stands.
    if (!bytes) return value;
    std::string quoted(1, '"');
    quoted += Cp932ToUtf8(*bytes);
    quoted += '"';
    return quoted;
  }
  return value;
}

}  // namespace

std::filesystem::path CriteriaFileOf(const std::filesystem::path& runFile) {
  std::filesystem::path side = runFile;
  side += ".criteria";
  return side;
}

std::string CriteriaText(const SearchCriteria& criteria) {
  std::string text = std::string(kFirstLine) + "\n";
  for (const auto& [key, value] : FieldsOf(criteria)) text += key + "=" + value + "\n";
  return text;
}

std::optional<std::string> CriteriaDifference(std::string_view savedText,
                                              const SearchCriteria& now) {
  const std::optional<Fields> saved = ParseFields(savedText);
  if (!saved) return std::nullopt;
  const Fields current = FieldsOf(now);
  std::string difference;
  for (const auto& [key, value] : current) {
    const auto found = saved->find(key);
    // A key the saved text lacks counts as empty, so it shows as "none" then.
    const std::string then = found != saved->end() ? found->second : "";
    if (then == value) continue;
    if (!difference.empty()) difference += "; ";
    // E.g. a name "ab" then and empty now gives `name: "ab" then, none now`.
    difference += key + ": " + Shown(key, then) + " then, " + Shown(key, value) + " now";
  }
  return difference;
}

bool WriteCriteriaFile(const std::filesystem::path& runFile, const SearchCriteria& criteria,
                       std::string& error, std::error_code* code) {
  std::error_code reason;
  RecordFile side = RecordFile::Create(CriteriaFileOf(runFile), reason);
  // Each step runs only when the one before worked, so `reason` holds the code of the first
  // failure.
  if (side.IsOpen() && side.Append(CriteriaText(criteria), reason) && side.Close(reason)) {
    return true;
  }
  error = reason.message();
  if (code != nullptr) *code = reason;
  return false;
}

}  // namespace qv
