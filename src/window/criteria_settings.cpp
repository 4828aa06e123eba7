/*
 * Converts between the criteria controls and the keys of the Config section: texts are read as
 * CP932 and shown as UTF-8, and on writing they are trimmed and converted back. ToCp932ForFile
 * converts the whole value first and, only if that fails, one UTF-8 sequence at a time, so each
 * piece that fails becomes a single "?".
 */
#include "window/criteria_settings.h"

#include <algorithm>
#include <cstddef>

#include "platform/cp932.h"

namespace qv {
namespace {

constexpr std::string_view kName = "Name";
constexpr std::string_view kLicenseFrom = "LicneseNo1";
constexpr std::string_view kLicenseTo = "LicneseNo2";
constexpr std::string_view kSort = "Sort";
constexpr std::string_view kRental = "SelCheck";
constexpr std::string_view kKatakana = "NameCheck";
constexpr std::string_view kArea = "Area";
constexpr std::string_view kCompare = "CompareWithPrevious";
// The eight entries of cmbSort; a stored Sort of 8, or the -1 written when no entry was chosen,
// reads back as -1.
constexpr int kSortEntries = 8;

// Length of the UTF-8 sequence that starts with `lead` (1 for a stray byte).
std::size_t SequenceLength(unsigned char lead) {
  // 0xF0–0xF7 start four bytes, 0xE0–0xEF three and 0xC0–0xDF two; 0xF8 and above, continuation
  // bytes and ASCII count as one. For example, 0xE3 gives 3 and 0xFF gives 1.
  if (lead >= 0xF0 && lead < 0xF8) return 4;
  if (lead >= 0xE0) return lead < 0xF0 ? 3 : 1;
  if (lead >= 0xC0) return 2;
  return 1;
}

// CP932 for the file, character by character where needed, so one character
// without a CP932 form does not lose the rest of the value.
std::string ToCp932ForFile(std::string_view utf8) {
  if (auto bytes = Utf8ToCp932(utf8)) return *bytes;
  std::string result;
  for (std::size_t at = 0; at < utf8.size();) {
    // Clamped to what is left, so for a value whose last byte is a lone 0xE3 the piece is one byte
    // long and substr stays inside the value.
    const std::size_t length =
        std::min(SequenceLength(static_cast<unsigned char>(utf8[at])), utf8.size() - at);
    auto bytes = Utf8ToCp932(utf8.substr(at, length));
    result += bytes ? *bytes : std::string("?");
    at += length;
  }
  return result;
}

}  // namespace

std::string TrimBlanks(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 0x20) --end;
  return std::string(text.substr(begin, end - begin));
}

CriteriaControls ApplyStoredCriteria(const ProfileFile& file, CriteriaControls controls) {
  controls.name = Cp932ToUtf8(file.ReadString(kConfigSection, kName, ""));
  controls.licenseFrom = Cp932ToUtf8(file.ReadString(kConfigSection, kLicenseFrom, ""));
  controls.licenseTo = Cp932ToUtf8(file.ReadString(kConfigSection, kLicenseTo, ""));
  const int sort = file.ReadInteger(kConfigSection, kSort, 0);
  controls.sort = sort >= 0 && sort < kSortEntries ? sort : -1;
  if (file.ReadInteger(kConfigSection, kRental, 0) != 0) controls.rental = true;
  if (file.ReadInteger(kConfigSection, kKatakana, 0) != 0) controls.katakana = true;
  const std::string area = file.ReadString(kConfigSection, kArea, "");
  // Stops at the shorter of the two: extra characters in Area are ignored, entries past its end
  // keep their state, and any character but '1' changes nothing.
  for (std::size_t i = 0; i < controls.area.size() && i < area.size(); ++i) {
    if (area[i] == '1') controls.area[i] = true;
  }
  return controls;
}

bool ComparesWithPrevious(const ProfileFile& file) {
  // A missing key reads as 1, so the comparison is on.
  return file.ReadInteger(kConfigSection, kCompare, 1) != 0;
}

bool StoreCriteria(ProfileFile& file, const CriteriaControls& controls) {
  std::string area;
  for (const bool checked : controls.area) area += checked ? '1' : '0';
  // The writes short-circuit: after a failed write, the keys before it hold the new values and the
  // keys after it keep their old ones.
  return file.WriteString(kConfigSection, kName, ToCp932ForFile(TrimBlanks(controls.name))) &&
         file.WriteString(kConfigSection, kLicenseFrom,
                          ToCp932ForFile(TrimBlanks(controls.licenseFrom))) &&
         file.WriteString(kConfigSection, kLicenseTo,
                          ToCp932ForFile(TrimBlanks(controls.licenseTo))) &&
         file.WriteInteger(kConfigSection, kSort, controls.sort) &&
         file.WriteInteger(kConfigSection, kRental, controls.rental ? 1 : 0) &&
         file.WriteInteger(kConfigSection, kKatakana, controls.katakana ? 1 : 0) &&
         file.WriteString(kConfigSection, kArea, area);
}

}  // namespace qv
