#include "register/detail_pages.h"

#include <chrono>
#include <set>
#include <utility>

#include "common/page_lines.h"
#include "common/text.h"
#include "platform/cp932.h"
#include "register/page_damage.h"
#include "register/page_fetch.h"

namespace qv {

namespace {

using namespace std::chrono_literals;

constexpr auto kSummaryPause = 500ms;
constexpr auto kOfficePause = 300ms;
constexpr std::size_t npos = std::string::npos;

const DetailProfile& CondominiumProfile() {
  using namespace ms_field;
  static const DetailProfile kProfile{
      .summaryPath = "/TAKKEN/msGaiyo.do?companySeq=",
      .officePath = "/TAKKEN/msJimusyo.do?companySeq=",
      .fieldCount = kCondominiumFieldCount,
      .summaryLabels =
          {
              {Cp932("登録番号"), ValueRule::kNextCell, kLicenseNo},
              {Cp932("登録の有効期間"), ValueRule::kNextCell, kValidity},
              {Cp932("法人・個人の別"), ValueRule::kNextCell, kEntityType},
              {Cp932("最初の登録年月日"), ValueRule::kNextCell, kFirstRegistered},
              {Cp932("商号又は名称"), ValueRule::kTwoLineName, kTradeName, kTradeNameReading},
              {Cp932("代表者の氏名"), ValueRule::kSplitName, kRepresentative,
               kRepresentativeReading},
              {Cp932("主たる事務所の所在地"), ValueRule::kNarrowedCell, kAddress},
              {Cp932("資本金"), ValueRule::kNextCell, kCapital},
              {Cp932("基準資産額"), ValueRule::kNextCell, kBaseAssets, 0, true},
          },
      .companyIdField = kCompanyId,
      .officeNameField = kOfficeName,
      .pageUrlField = kPageUrl,
      .tradeNameField = kTradeName,
      .postalField = kPostalCode,
      .addressField = kAddress,
      .phoneField = kPhone,
      .officeRowSpan = 4,
      .wholeCellFillsPostal = true,
      .trimOfficeAddress = true,
      .headOfficeNeedsOfficePage = true,
  };
  return kProfile;
}

const DetailProfile& RentalProfile() {
  using namespace ct_field;
  static const DetailProfile kProfile{
      .summaryPath = "/TAKKEN/ctGaiyo.do?sv_licenseNo=",
      .officePath = "/TAKKEN/ctJimusyo.do?sv_licenseNo=",
      .fieldCount = kRentalFieldCount,
      .summaryLabels =
          {
              {Cp932("登録番号"), ValueRule::kNextCell, kLicenseNo},
              {Cp932("最初の登録年月日"), ValueRule::kNextCell, kFirstRegistered},
              {Cp932("有効期間（起算日）"), ValueRule::kNextCell, kValidFrom},
              {Cp932("有効期間（満了日）"), ValueRule::kNextCell, kValidUntil},
              {Cp932("法人・個人の別"), ValueRule::kNextCell, kEntityType},
              {Cp932("商号又は名称"), ValueRule::kSplitName, kTradeName, kTradeNameReading},
              {Cp932("代表者の氏名"), ValueRule::kSplitName, kRepresentative,
               kRepresentativeReading},
              {Cp932("主たる事務所の所在地"), ValueRule::kPostalAndCell, kAddress, kPostalCode},
              {Cp932("電話番号"), ValueRule::kNextCell, kPhone},
          },
      .companyIdField = kCompanyId,
      .officeNameField = kOfficeName,
      .pageUrlField = kPageUrl,
      .tradeNameField = kTradeName,
      .postalField = kPostalCode,
      .addressField = kAddress,
      .phoneField = kPhone,
      .officeRowSpan = 5,
      .wholeCellFillsPostal = false,
      .trimOfficeAddress = false,
      .headOfficeNeedsOfficePage = false,
  };
  return kProfile;
}

const std::string& HeadOfficeName() {
  static const std::string kName = Cp932("本店");
  return kName;
}

// A heading line: its trimmed text begins with "<th" (letter case included).
bool IsHeadingLine(std::string_view line) {
  return Trim(line).starts_with("<th");
}

const SummaryLabel* FindLabel(const std::vector<SummaryLabel>& rules, std::string_view label) {
  for (const SummaryLabel& rule : rules) {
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
void ApplyLabel(const SummaryLabel& rule, const std::vector<std::string>& lines, std::size_t i,
                CompanyRecord& record) {
  const std::string& next = lines[i + 1];
  switch (rule.rule) {
    case ValueRule::kNextCell:
      record[rule.field] = CellText(next);
      break;
    case ValueRule::kTwoLineName:
      record[rule.field] = CellText(lines[i + 2]);
      record[rule.secondField] = CellText(next);
      break;
    case ValueRule::kSplitName:
      FillSplitName(next, rule.field, rule.secondField, record);
      break;
    case ValueRule::kNarrowedCell:
      record[rule.field] = std::string(Trim(NarrowDigits(CellText(next))));
      break;
    case ValueRule::kPostalAndCell:
      FillPostalAndAddress(next, rule.field, rule.secondField, record);
      break;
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

// The contacts of the office row whose heading line is `i`.
void TakeOfficeContacts(const DetailProfile& profile, const std::vector<std::string>& lines,
                        std::size_t i, CompanyRecord& record) {
  const std::string_view addressCell = lines[i + 3];
  if (profile.wholeCellFillsPostal) record[profile.postalField] = CellText(addressCell);
  std::vector<std::string> pieces;
  SplitText(Trim(addressCell), "<br />", pieces);
  if (pieces.size() >= 2) {
    record[profile.postalField] = TagFreeTrimmed(pieces[0]);
    const std::string address = NarrowDigits(TagFreeTrimmed(pieces[1]));
    record[profile.addressField] = profile.trimOfficeAddress ? std::string(Trim(address)) : address;
  }
  record[profile.phoneField] = StripTags(Trim(lines[i + 4]));
}

// Without the office's own contacts the row keeps none of another office's:
// the summary page's principal office is the head office's own, any other
// office's columns stay empty.
void KeepOnlyOwnContacts(const DetailProfile& profile, const std::string& officeName,
                         CompanyRecord& record) {
  if (officeName == HeadOfficeName()) return;
  record[profile.postalField].clear();
  record[profile.addressField].clear();
  record[profile.phoneField].clear();
}

CompanyRecord BareRecord(const DetailProfile& profile, const std::string& businessId,
                         const std::string& summaryUrl) {
  CompanyRecord record(profile.fieldCount);
  record[profile.companyIdField] = businessId;
  record[profile.pageUrlField] = summaryUrl;
  return record;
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

struct Page {
  bool fetched = false;
  std::vector<std::string> lines;
};

// Why a summary page is none: not one label of its kind is on it (the
// register's failure page, a notice, a page in another encoding...).
std::string NotASummaryPage(const DetailProfile& profile, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    if (IsHeadingLine(line) && FindLabel(profile.summaryLabels, CellText(line)) != nullptr) {
      return {};
    }
  }
  return "not a summary page: " + DescribePage(lines);
}

// Why an office page is none: not one row the office scan could read.
std::string NotAnOfficePage(const DetailProfile& profile, const std::vector<std::string>& lines) {
  for (std::size_t i = 0; i + profile.officeRowSpan < lines.size(); ++i) {
    if (IsHeadingLine(lines[i])) return {};
  }
  return "not an office page: " + DescribePage(lines);
}

// A row goes to the output, unless the register may be down: then it waits
// for the next detail page to tell.
void WriteRow(ScanContext& ctx, CompanyRecord record, bool pageFailed) {
  ScanCounters& counters = ctx.counters;
  if (counters.outOfReach) {
    counters.heldRows.push_back({std::move(record), pageFailed});
    return;
  }
  if (pageFailed) counters.rowsWithFailedPages.push_back(record);
  ctx.output.AppendCompanyRecord(record);
}

// A page of another business failed as the last page did: the register is
// down. The pages and rows since that page were not read after all: a
// resumed run reads them.
void TakeRegisterAsDown(ScanContext& ctx, const TransferResult& fetched) {
  ScanCounters& counters = ctx.counters;
  counters.failedPages = counters.outOfReach->failedPagesBefore;
  counters.processedRows -= static_cast<int>(counters.heldRows.size());
  counters.heldRows.clear();
  counters.outOfReach.reset();
  counters.registerDown = true;
  if (ctx.jobOutcome.load() != JobOutcome::SiteFailure) {
    counters.siteFailureKind = fetched.failure;
    counters.siteFailureStatus = fetched.status;
    counters.siteFailurePage.clear();
  }
  ctx.jobOutcome.store(JobOutcome::SiteFailure);
}

// Fetches one page of `businessId` into the page file and reads it back as
// lines. A page that could not be fetched, or that `check` refuses after the
// retries, has no lines and is counted, unless a stop ended its transfer or
// it showed the register down. After a page that failed as a register out of
// reach fails it, the next one is sent once, without retries.
Page ReadPage(ScanContext& ctx, const std::string& businessId, const std::string& url,
              std::chrono::milliseconds pause, PageCheck check) {
  ScanCounters& counters = ctx.counters;
  Page page;
  TransferResult fetched;
  {
    const RetriesWithheld retries(ctx, counters.outOfReach.has_value());
    fetched = FetchPage(ctx, PageRequest::Get(url).Checked(std::move(check)), pause);
  }
  if (fetched.failure == TransferFailure::Stopped) return page;
  // The same failure again: on a page of another business it is no longer
  // that business's own.
  const bool again =
      !fetched.ok && counters.outOfReach && counters.outOfReach->failure == fetched.failure;
  if (again && counters.outOfReach->businessId != businessId) {
    TakeRegisterAsDown(ctx, fetched);
    return page;
  }
  if (!again) ReleaseHeldRows(ctx);
  page.fetched = fetched.ok;
  if (page.fetched) {
    LoadPageLines(ctx.pageFile, page.lines);
    return page;
  }
  if (!again && OutOfReach(fetched.failure)) {
    counters.outOfReach = OutOfReachFailure{fetched.failure, businessId, counters.failedPages};
  }
  ++counters.failedPages;
  return page;
}

// Whether the pages of a business can be read no further: a stop, or the
// register down.
bool ReadingEnds(const ScanContext& ctx) {
  return ctx.StopRequested() || ctx.counters.registerDown;
}

}  // namespace

bool OutOfReach(TransferFailure failure) {
  switch (failure) {
    case TransferFailure::TimedOut:
    case TransferFailure::HostNotFound:
    case TransferFailure::ConnectionRefused:
    case TransferFailure::ConnectionLost:
    case TransferFailure::TlsVerification:
      return true;
    default:
      return false;
  }
}

void ReleaseHeldRows(ScanContext& ctx) {
  ScanCounters& counters = ctx.counters;
  counters.outOfReach.reset();
  std::vector<HeldRow> held = std::exchange(counters.heldRows, {});
  for (HeldRow& row : held) WriteRow(ctx, std::move(row.record), row.pageFailed);
}

const DetailProfile& DetailProfileOf(RegistryKind kind) {
  return kind == RegistryKind::MS ? CondominiumProfile() : RentalProfile();
}

std::string SummaryUrl(const DetailProfile& profile, std::string_view origin,
                       std::string_view businessId) {
  return DetailUrl(origin, profile.summaryPath, businessId);
}

std::string OfficeUrl(const DetailProfile& profile, std::string_view origin,
                      std::string_view businessId) {
  return DetailUrl(origin, profile.officePath, businessId);
}

std::string CondominiumSummaryUrl(std::string_view origin, std::string_view businessId) {
  return SummaryUrl(CondominiumProfile(), origin, businessId);
}

std::string CondominiumOfficeUrl(std::string_view origin, std::string_view businessId) {
  return OfficeUrl(CondominiumProfile(), origin, businessId);
}

std::string RentalSummaryUrl(std::string_view origin, std::string_view businessId) {
  return SummaryUrl(RentalProfile(), origin, businessId);
}

std::string RentalOfficeUrl(std::string_view origin, std::string_view businessId) {
  return OfficeUrl(RentalProfile(), origin, businessId);
}

void ScanSummaryPage(const DetailProfile& profile, const std::vector<std::string>& lines,
                     CompanyRecord& record, const std::atomic<bool>& stopRequested) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (IsHeadingLine(lines[i]) && i + 2 < lines.size()) {
      if (const SummaryLabel* rule = FindLabel(profile.summaryLabels, CellText(lines[i]))) {
        ApplyLabel(*rule, lines, i, record);
        if (rule->endsScan) return;
      }
    }
    if (stopRequested.load()) return;
  }
}

bool ScanOfficePage(const DetailProfile& profile, const std::vector<std::string>& lines,
                    const std::string& officeName, CompanyRecord& record,
                    const std::atomic<bool>& stopRequested) {
  const std::size_t i = FindOfficeHeading(lines, officeName, profile.officeRowSpan, stopRequested);
  if (i == npos) return false;
  TakeOfficeContacts(profile, lines, i, record);
  return true;
}

bool SummaryPageDamaged(const DetailProfile& profile, const std::vector<std::string>& lines) {
  return InvalidBytesChangeTheView(lines, [&](const std::vector<std::string>& page) {
    const std::atomic<bool> noStop{false};
    CompanyRecord record(profile.fieldCount);
    ScanSummaryPage(profile, page, record, noStop);
    return record;
  });
}

bool OfficePageDamaged(const DetailProfile& profile, const std::vector<std::string>& lines) {
  // Every office row the scan could match: where it stands, its name and the
  // contacts it would give.
  return InvalidBytesChangeTheView(lines, [&](const std::vector<std::string>& page) {
    std::vector<std::string> view;
    for (std::size_t i = 0; i < page.size(); ++i) {
      if (!IsHeadingLine(page[i]) || i + profile.officeRowSpan >= page.size()) continue;
      CompanyRecord contacts(profile.fieldCount);
      TakeOfficeContacts(profile, page, i, contacts);
      // A name is matched byte for byte: a broken byte in it hides the office.
      const std::string name = StripTags(Trim(page[i + 1]));
      view.insert(view.end(), {std::to_string(i), name, HasInvalidCp932(name) ? "broken" : "",
                               contacts[profile.postalField], contacts[profile.addressField],
                               contacts[profile.phoneField]});
    }
    return view;
  });
}

std::vector<RowCost> PlannedRowCosts(const ScanContext& ctx, const DetailProfile& profile,
                                     const std::vector<ListedRow>& rows) {
  std::set<std::string> summaries;
  std::set<std::string> offices;
  for (const ListedRow& row : rows) {
    if (const CachedBusiness* cached = ctx.pageCache.Find(row.businessId)) {
      if (cached->summaryFields) summaries.insert(row.businessId);
      if (cached->officeLines) offices.insert(row.businessId);
    }
  }
  std::vector<RowCost> costs(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ListedRow& row = rows[i];
    if (row.businessId.empty()) continue;
    if (summaries.insert(row.businessId).second) {
      ++costs[i].requests;
      costs[i].pause += kSummaryPause;
    }
    if ((profile.headOfficeNeedsOfficePage || row.officeName != HeadOfficeName()) &&
        offices.insert(row.businessId).second) {
      ++costs[i].requests;
      costs[i].pause += kOfficePause;
    }
  }
  return costs;
}

namespace {

// Asks for the summary page of a business once, keeping its fields (the bare
// row when it failed) in `cached`. False when a stop came first or the
// register is down.
bool ReadSummaryFields(ScanContext& ctx, const DetailProfile& profile,
                       const std::string& businessId, CachedBusiness& cached) {
  const std::string summaryUrl = SummaryUrl(profile, ctx.origin, businessId);
  CompanyRecord record = BareRecord(profile, businessId, summaryUrl);
  const Page summary =
      ReadPage(ctx, businessId, summaryUrl, kSummaryPause,
               [&profile](const auto& lines) { return NotASummaryPage(profile, lines); });
  ScanSummaryPage(profile, summary.lines, record, ctx.stopRequested);
  if (ReadingEnds(ctx)) return false;
  cached.summaryPageFailed = !summary.fetched;
  if (summary.fetched && SummaryPageDamaged(profile, summary.lines)) {
    ++ctx.counters.failedPages;
    NoteDamagedPage(ctx.counters, summaryUrl);
    record = BareRecord(profile, businessId, summaryUrl);
    cached.summaryPageFailed = true;
  }
  cached.summaryFields = std::move(record);
  return true;
}

// Asks for the office page of a business once, keeping its lines (none when
// it failed) in `cached`. False when a stop came first or the register is
// down.
bool ReadOfficeLines(ScanContext& ctx, const DetailProfile& profile, const std::string& businessId,
                     CachedBusiness& cached) {
  const std::string officeUrl = OfficeUrl(profile, ctx.origin, businessId);
  Page office = ReadPage(ctx, businessId, officeUrl, kOfficePause,
                         [&profile](const auto& lines) { return NotAnOfficePage(profile, lines); });
  if (ReadingEnds(ctx)) return false;
  if (office.fetched && OfficePageDamaged(profile, office.lines)) {
    ++ctx.counters.failedPages;
    NoteDamagedPage(ctx.counters, officeUrl);
    office = Page{};
  }
  cached.officePageFailed = !office.fetched;
  cached.officeLines = std::move(office.lines);
  return true;
}

}  // namespace

void FetchBusinessDetails(ScanContext& ctx, const DetailProfile& profile,
                          const std::string& businessId, const std::string& officeName) {
  // The pages of a business are asked for once per job: further rows of the
  // business read them from the cache, and so learn of a failure too.
  CachedBusiness& cached = ctx.pageCache.Entry(businessId);
  if (!cached.summaryFields && !ReadSummaryFields(ctx, profile, businessId, cached)) return;
  CompanyRecord record = *cached.summaryFields;
  bool pageFailed = cached.summaryPageFailed;
  record[profile.officeNameField] = officeName;

  if (profile.headOfficeNeedsOfficePage || officeName != HeadOfficeName()) {
    if (!cached.officeLines && !ReadOfficeLines(ctx, profile, businessId, cached)) return;
    if (cached.officePageFailed) {
      pageFailed = true;
      KeepOnlyOwnContacts(profile, officeName, record);
    } else {
      const bool listed =
          ScanOfficePage(profile, *cached.officeLines, officeName, record, ctx.stopRequested);
      if (ctx.StopRequested()) return;
      if (!listed) {
        KeepOnlyOwnContacts(profile, officeName, record);
        ctx.counters.unlistedOffices.push_back(
            {businessId, record[profile.tradeNameField], officeName});
      }
    }
  }
  ctx.pageCache.Trim();
  WriteRow(ctx, std::move(record), pageFailed);
}

}  // namespace qv
