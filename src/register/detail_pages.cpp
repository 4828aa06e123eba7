#include "register/detail_pages.h"

#include <chrono>

#include "common/page_lines.h"
#include "common/text.h"
#include "platform/cp932.h"

namespace qv {

namespace {

using namespace std::chrono_literals;

constexpr auto kSummaryPause = 500ms;
constexpr auto kOfficePause = 300ms;
constexpr std::size_t npos = std::string::npos;

// How the value of a summary-page label is cut out of the lines after it.
enum class Rule {
  kNextCell,       // CellText of the next line
  kTwoLineName,    // name: CellText of the second line; reading: of the next line
  kSplitName,      // next line cut at "</p>": reading before, name after
  kNarrowedCell,   // NarrowDigits of the next line's CellText, trimmed
  kPostalAndCell,  // next line split into postal code and address
};

struct LabelRule {
  std::string label;  // CP932
  Rule rule;
  std::size_t field;
  std::size_t secondField = 0;  // the reading, or the postal code
  bool endsScan = false;
};

const std::vector<LabelRule>& CondominiumLabels() {
  using namespace ms_field;
  static const std::vector<LabelRule> kLabels = {
      {Cp932("登録番号"), Rule::kNextCell, kLicenseNo},
      {Cp932("登録の有効期間"), Rule::kNextCell, kValidity},
      {Cp932("法人・個人の別"), Rule::kNextCell, kEntityType},
      {Cp932("最初の登録年月日"), Rule::kNextCell, kFirstRegistered},
      {Cp932("商号又は名称"), Rule::kTwoLineName, kTradeName, kTradeNameReading},
      {Cp932("代表者の氏名"), Rule::kSplitName, kRepresentative, kRepresentativeReading},
      {Cp932("主たる事務所の所在地"), Rule::kNarrowedCell, kAddress},
      {Cp932("資本金"), Rule::kNextCell, kCapital},
      {Cp932("基準資産額"), Rule::kNextCell, kBaseAssets, 0, true},
  };
  return kLabels;
}

const std::vector<LabelRule>& RentalLabels() {
  using namespace ct_field;
  static const std::vector<LabelRule> kLabels = {
      {Cp932("登録番号"), Rule::kNextCell, kLicenseNo},
      {Cp932("最初の登録年月日"), Rule::kNextCell, kFirstRegistered},
      {Cp932("有効期間（起算日）"), Rule::kNextCell, kValidFrom},
      {Cp932("有効期間（満了日）"), Rule::kNextCell, kValidUntil},
      {Cp932("法人・個人の別"), Rule::kNextCell, kEntityType},
      {Cp932("商号又は名称"), Rule::kSplitName, kTradeName, kTradeNameReading},
      {Cp932("代表者の氏名"), Rule::kSplitName, kRepresentative, kRepresentativeReading},
      {Cp932("主たる事務所の所在地"), Rule::kPostalAndCell, kAddress, kPostalCode},
      {Cp932("電話番号"), Rule::kNextCell, kPhone},
  };
  return kLabels;
}

const std::string& HeadOfficeName() {
  static const std::string kName = Cp932("本店");
  return kName;
}

// A heading line: its trimmed text begins with "<th" (letter case included).
bool IsHeadingLine(std::string_view line) {
  return Trim(line).starts_with("<th");
}

const LabelRule* FindLabel(const std::vector<LabelRule>& rules, std::string_view label) {
  for (const LabelRule& rule : rules) {
    if (EqualsNoCase(label, rule.label)) return &rule;
  }
  return nullptr;
}

std::string TagFreeTrimmed(std::string_view text) {
  return std::string(Trim(StripTags(text)));
}

// "<td><p>reading</p>name</td>": with two pieces or more, fills both fields.
void FillSplitName(std::string_view line, std::size_t nameField, std::size_t readingField,
                   CompanyRecord& record) {
  std::vector<std::string> pieces;
  SplitText(Trim(line), "</p>", pieces);
  if (pieces.size() < 2) return;
  record[nameField] = TagFreeTrimmed(pieces[1]);
  record[readingField] = TagFreeTrimmed(pieces[0]);
}

// "<td>〒100-0001<br />東京都…</td>": the text before the first tag left inside
// the cell is the postal code (left alone when there is no such tag), the rest
// without tags is the address.
void FillPostalAndAddress(std::string_view line, std::size_t addressField, std::size_t postalField,
                          CompanyRecord& record) {
  std::string value = ReplaceAllNoCase(Trim(line), "<td>", "");
  value = ReplaceAllNoCase(value, "</td>", "");
  std::string_view rest = value;
  std::size_t firstTag = FindText(rest, "<");
  if (firstTag != npos) {
    record[postalField] = std::string(rest.substr(0, firstTag));
    rest.remove_prefix(firstTag);
  }
  record[addressField] = std::string(Trim(NarrowDigits(TagFreeTrimmed(rest))));
}

// Fills the fields of `rule` from the lines after the heading line `i`, which
// has at least two lines after it.
void ApplyLabel(const LabelRule& rule, const std::vector<std::string>& lines, std::size_t i,
                CompanyRecord& record) {
  const std::string& next = lines[i + 1];
  switch (rule.rule) {
    case Rule::kNextCell:
      record[rule.field] = CellText(next);
      break;
    case Rule::kTwoLineName:
      record[rule.field] = CellText(lines[i + 2]);
      record[rule.secondField] = CellText(next);
      break;
    case Rule::kSplitName:
      FillSplitName(next, rule.field, rule.secondField, record);
      break;
    case Rule::kNarrowedCell:
      record[rule.field] = std::string(Trim(NarrowDigits(CellText(next))));
      break;
    case Rule::kPostalAndCell:
      FillPostalAndAddress(next, rule.field, rule.secondField, record);
      break;
  }
}

void ScanSummary(const std::vector<LabelRule>& rules, const std::vector<std::string>& lines,
                 CompanyRecord& record, const std::atomic<bool>& stopRequested) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (IsHeadingLine(lines[i]) && i + 2 < lines.size()) {
      if (const LabelRule* rule = FindLabel(rules, CellText(lines[i]))) {
        ApplyLabel(*rule, lines, i, record);
        if (rule->endsScan) return;
      }
    }
    if (stopRequested.load()) return;
  }
}

// The first heading line with at least `following` lines after it whose name
// line (the next one, trimmed, tags removed) is `officeName`; npos when there
// is none or a stop ends the search first. An empty name matches nothing.
std::size_t FindOfficeHeading(const std::vector<std::string>& lines, const std::string& officeName,
                              std::size_t following, const std::atomic<bool>& stopRequested) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (IsHeadingLine(lines[i]) && i + following < lines.size()) {
      const std::string name = StripTags(Trim(lines[i + 1]));
      if (!name.empty() && name == officeName) return i;
    }
    if (stopRequested.load()) break;
  }
  return npos;
}

std::string PercentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(text.size());
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      encoded.push_back(c);
    } else {
      encoded.push_back('%');
      encoded.push_back(kHex[byte >> 4]);
      encoded.push_back(kHex[byte & 0x0F]);
    }
  }
  return encoded;
}

std::string DetailUrl(std::string_view origin, std::string_view path, std::string_view businessId) {
  return std::string(origin) + std::string(path) + PercentEncode(businessId);
}

// Fetches one page into the page file and reads it back as lines; a page that
// could not be fetched has no lines and is counted.
std::vector<std::string> ReadPage(ScanContext& ctx, const std::string& url,
                                  std::chrono::milliseconds pause) {
  const TransferResult fetched = ctx.http.HttpGetToFile(url, ctx.pageFile);
  std::vector<std::string> lines;
  ctx.pause(pause);
  if (fetched.ok) {
    LoadPageLines(ctx.pageFile, lines);
  } else {
    ++ctx.counters.failedPages;
  }
  return lines;
}

}  // namespace

std::string CondominiumSummaryUrl(std::string_view origin, std::string_view businessId) {
  return DetailUrl(origin, "/TAKKEN/msGaiyo.do?companySeq=", businessId);
}

std::string CondominiumOfficeUrl(std::string_view origin, std::string_view businessId) {
  return DetailUrl(origin, "/TAKKEN/msJimusyo.do?companySeq=", businessId);
}

std::string RentalSummaryUrl(std::string_view origin, std::string_view businessId) {
  return DetailUrl(origin, "/TAKKEN/ctGaiyo.do?sv_licenseNo=", businessId);
}

std::string RentalOfficeUrl(std::string_view origin, std::string_view businessId) {
  return DetailUrl(origin, "/TAKKEN/ctJimusyo.do?sv_licenseNo=", businessId);
}

void ScanCondominiumSummary(const std::vector<std::string>& lines, CompanyRecord& record,
                            const std::atomic<bool>& stopRequested) {
  ScanSummary(CondominiumLabels(), lines, record, stopRequested);
}

void ScanCondominiumOffice(const std::vector<std::string>& lines, const std::string& officeName,
                           CompanyRecord& record, const std::atomic<bool>& stopRequested) {
  using namespace ms_field;
  const std::size_t i = FindOfficeHeading(lines, officeName, 4, stopRequested);
  if (i == npos) return;
  const std::string_view addressCell = lines[i + 3];
  record[kPostalCode] = CellText(addressCell);
  std::vector<std::string> pieces;
  SplitText(Trim(addressCell), "<br />", pieces);
  if (pieces.size() >= 2) {
    record[kPostalCode] = TagFreeTrimmed(pieces[0]);
    record[kAddress] = std::string(Trim(NarrowDigits(TagFreeTrimmed(pieces[1]))));
  }
  record[kPhone] = StripTags(Trim(lines[i + 4]));
}

void ScanRentalSummary(const std::vector<std::string>& lines, CompanyRecord& record,
                       const std::atomic<bool>& stopRequested) {
  ScanSummary(RentalLabels(), lines, record, stopRequested);
}

void ScanRentalOffice(const std::vector<std::string>& lines, const std::string& officeName,
                      CompanyRecord& record, const std::atomic<bool>& stopRequested) {
  using namespace ct_field;
  const std::size_t i = FindOfficeHeading(lines, officeName, 5, stopRequested);
  if (i == npos) return;
  std::vector<std::string> pieces;
  SplitText(Trim(lines[i + 3]), "<br />", pieces);
  if (pieces.size() >= 2) {
    record[kPostalCode] = TagFreeTrimmed(pieces[0]);
    record[kAddress] = NarrowDigits(TagFreeTrimmed(pieces[1]));
  }
  record[kPhone] = StripTags(Trim(lines[i + 4]));
}

void FetchCondominiumDetails(ScanContext& ctx, const std::string& businessId,
                             const std::string& officeName) {
  using namespace ms_field;
  CompanyRecord record(kCondominiumFieldCount);
  const std::string summaryUrl = CondominiumSummaryUrl(ctx.origin, businessId);
  record[kCompanyId] = businessId;
  record[kOfficeName] = officeName;
  record[kPageUrl] = summaryUrl;

  ScanCondominiumSummary(ReadPage(ctx, summaryUrl, kSummaryPause), record, ctx.stopRequested);
  if (!ctx.StopRequested()) {
    ScanCondominiumOffice(ReadPage(ctx, CondominiumOfficeUrl(ctx.origin, businessId), kOfficePause),
                          officeName, record, ctx.stopRequested);
  }
  ctx.output.AppendCompanyRecord(record);
}

void FetchRentalDetails(ScanContext& ctx, const std::string& businessId,
                        const std::string& officeName) {
  using namespace ct_field;
  CompanyRecord record(kRentalFieldCount);
  const std::string summaryUrl = RentalSummaryUrl(ctx.origin, businessId);
  record[kCompanyId] = businessId;
  record[kOfficeName] = officeName;
  record[kPageUrl] = summaryUrl;

  ScanRentalSummary(ReadPage(ctx, summaryUrl, kSummaryPause), record, ctx.stopRequested);
  // The head office's postal code, address and telephone come from the summary page.
  if (!ctx.StopRequested() && officeName != HeadOfficeName()) {
    ScanRentalOffice(ReadPage(ctx, RentalOfficeUrl(ctx.origin, businessId), kOfficePause),
                     officeName, record, ctx.stopRequested);
  }
  ctx.output.AppendCompanyRecord(record);
}

}  // namespace qv
