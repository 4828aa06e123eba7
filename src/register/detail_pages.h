// Detail pages of both registers: the summary page and the office page of one
// business, cut into one CompanyRecord.
#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "register/criteria.h"
#include "register/scan_context.h"

namespace qv {

inline constexpr std::size_t kCondominiumFieldCount = 16;
inline constexpr std::size_t kRentalFieldCount = 15;

// Positions of the fields of a kind MS row, in the order of its header.
namespace ms_field {
inline constexpr std::size_t kCompanyId = 0;              // 会社ID
inline constexpr std::size_t kLicenseNo = 1;              // 登録番号
inline constexpr std::size_t kValidity = 2;               // 登録の有効期間
inline constexpr std::size_t kEntityType = 3;             // 法人・個人
inline constexpr std::size_t kFirstRegistered = 4;        // 初回登録年月日
inline constexpr std::size_t kTradeName = 5;              // 商号名
inline constexpr std::size_t kTradeNameReading = 6;       // 商号名読み
inline constexpr std::size_t kRepresentative = 7;         // 代表者名
inline constexpr std::size_t kRepresentativeReading = 8;  // 代表者名読み
inline constexpr std::size_t kOfficeName = 9;             // 事業所名
inline constexpr std::size_t kPostalCode = 10;            // 事業所郵便番号
inline constexpr std::size_t kAddress = 11;               // 事業所所在地
inline constexpr std::size_t kPhone = 12;                 // 電話番号
inline constexpr std::size_t kCapital = 13;               // 資本金
inline constexpr std::size_t kBaseAssets = 14;            // 基準資産額
inline constexpr std::size_t kPageUrl = 15;               // ページURL
}  // namespace ms_field

// Positions of the fields of a kind CT row, in the order of its header.
namespace ct_field {
inline constexpr std::size_t kCompanyId = 0;              // 会社ID
inline constexpr std::size_t kLicenseNo = 1;              // 登録番号
inline constexpr std::size_t kFirstRegistered = 2;        // 初回登録年月日
inline constexpr std::size_t kValidFrom = 3;              // 有効期間（起算日）
inline constexpr std::size_t kValidUntil = 4;             // 有効期間（満了日）
inline constexpr std::size_t kEntityType = 5;             // 法人・個人
inline constexpr std::size_t kTradeName = 6;              // 商号名
inline constexpr std::size_t kTradeNameReading = 7;       // 商号名読み
inline constexpr std::size_t kRepresentative = 8;         // 代表者名
inline constexpr std::size_t kRepresentativeReading = 9;  // 代表者名読み
inline constexpr std::size_t kOfficeName = 10;            // 事業所名
inline constexpr std::size_t kPostalCode = 11;            // 事業所郵便番号
inline constexpr std::size_t kAddress = 12;               // 事業所所在地
inline constexpr std::size_t kPhone = 13;                 // 電話番号
inline constexpr std::size_t kPageUrl = 14;               // ページURL
}  // namespace ct_field

// How one register's detail pages are read. The two registers differ only in
// the values of this profile; the routine that reads them is shared.
enum class ValueRule {
  kNextCell,       // CellText of the next line
  kTwoLineName,    // name: CellText of the second line; reading: of the next line
  kSplitName,      // next line cut at "</p>": reading before, name after
  kNarrowedCell,   // NarrowDigits of the next line's CellText, trimmed
  kPostalAndCell,  // next line split into postal code and address
};

struct SummaryLabel {
  std::string label;  // CP932, compared ignoring letter case
  ValueRule rule;
  std::size_t field;
  std::size_t secondField = 0;  // the reading, or the postal code
  bool endsScan = false;
};

struct DetailProfile {
  std::string_view summaryPath;  // appended to the origin, then the identifier
  std::string_view officePath;
  std::size_t fieldCount;
  std::vector<SummaryLabel> summaryLabels;
  // Where the scans put what they find.
  std::size_t companyIdField, officeNameField, pageUrlField, tradeNameField;
  std::size_t postalField, addressField, phoneField;
  // An office row counts only with this many lines after its heading line.
  std::size_t officeRowSpan;
  // A matched office address cell without "<br />" goes whole into the postal
  // code; otherwise the summary page's values stay.
  bool wholeCellFillsPostal;
  // The office address is trimmed again after narrowing.
  bool trimOfficeAddress;
  // The head office ("本店") is looked up on the office page like any other
  // office; otherwise its contacts come from the summary page alone.
  bool headOfficeNeedsOfficePage;
};

const DetailProfile& DetailProfileOf(RegistryKind kind);

// The detail page addresses for an identifier; the identifier is
// percent-encoded (all but A-Z a-z 0-9 - . _ ~) so that a page can never change
// the path or add parameters.
std::string SummaryUrl(const DetailProfile& profile, std::string_view origin,
                       std::string_view businessId);
std::string OfficeUrl(const DetailProfile& profile, std::string_view origin,
                      std::string_view businessId);
std::string CondominiumSummaryUrl(std::string_view origin, std::string_view businessId);
std::string CondominiumOfficeUrl(std::string_view origin, std::string_view businessId);
std::string RentalSummaryUrl(std::string_view origin, std::string_view businessId);
std::string RentalOfficeUrl(std::string_view origin, std::string_view businessId);

// Page scans, usable on fixture lines. Each stops after the line it is on once
// `stopRequested` is set.
void ScanSummaryPage(const DetailProfile& profile, const std::vector<std::string>& lines,
                     CompanyRecord& record, const std::atomic<bool>& stopRequested);
// True when the office was found (and its contacts taken).
bool ScanOfficePage(const DetailProfile& profile, const std::vector<std::string>& lines,
                    const std::string& officeName, CompanyRecord& record,
                    const std::atomic<bool>& stopRequested);

// Whether bytes that are no CP932 character hide a label, a heading or an
// office row of the page (see register/page_damage.h).
bool SummaryPageDamaged(const DetailProfile& profile, const std::vector<std::string>& lines);
bool OfficePageDamaged(const DetailProfile& profile, const std::vector<std::string>& lines);

// One result row to read: its business and the office it lists.
struct ListedRow {
  std::string businessId;
  std::string officeName;
};

// What reading one row's detail pages costs.
struct RowCost {
  int requests = 0;
  std::chrono::milliseconds pause{0};

  bool operator==(const RowCost&) const = default;
};

// What each row costs when the rows are read in this order and every fetch
// succeeds: a business's pages are fetched once, and not at all while the
// page cache holds them.
std::vector<RowCost> PlannedRowCosts(const ScanContext& ctx, const DetailProfile& profile,
                                     const std::vector<ListedRow>& rows);

// A failure that tells nothing of the business asked for, only that the
// register cannot be reached: nobody listens, its name does not resolve, its
// certificate does not verify, or the connection is cut or never answered.
// After a detail page failed so, the next one is sent without retries; when
// it is a page of another business and fails the same way, the register is
// down: neither its row nor the rows since the first are written (they are
// left to a resumed run), the pages since the first are not counted as
// failed, and nothing more is read. Two pages of one business failing alike
// may be that business's own fault, which a resumed run would meet again.
bool OutOfReach(TransferFailure failure);

// Writes the rows held back since a detail page failed as a register out of
// reach, once a later page showed it is not down or the rows' walk ends.
void ReleaseHeldRows(ScanContext& ctx);

// Fetches and scans the pages one result row needs and appends its row. A page
// that could not be fetched, or whose markup bytes that are no CP932 character
// hide, is counted once and its fields stay empty. An office its office page
// does not list is counted too. Either way the row holds no contacts of
// another office: the office columns stay empty, except that the head office
// keeps what the summary page says of the principal office. A stop before
// every page was fetched and read drops the row, so no row is ever written
// from half of its pages; so does the register found down (see OutOfReach).
void FetchBusinessDetails(ScanContext& ctx, const DetailProfile& profile,
                          const std::string& businessId, const std::string& officeName);

}  // namespace qv
