/*
 * Reads back the CSV files a retrieval wrote and compares two of them. ParseRunFile matches the
 * header against each kind's CSV header, splits the rest on CR LF and records each row's byte
 * span, business, office and prefecture, keeping only the bytes; RunFile::Row parses a row's
 * fields again when they are needed. CompareRuns indexes both files by business and by office,
 * pairs the n-th same-named office of a business with the n-th, then walks the new rows and the
 * unpaired old rows, handing each change to a ChangeCollector that appends the row and keeps the
 * totals and per-prefecture counts in step. CompareOptionsAfter turns a job report into the
 * options that hold back what an incomplete run may have missed, and FormatChangesFile writes the
 * result with two leading columns.
 */
#include "job/run_changes.h"

#include <algorithm>
#include <array>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "job/output_file.h"
#include "job/resume_file.h"
#include "platform/cp932.h"
#include "platform/files.h"
#include "register/detail_pages.h"
#include "register/prefectures.h"

namespace qv {

namespace {

constexpr std::string_view kLineEnd = "\r\n";
// Marks a new row that no old row was paired with; no real index reaches the largest size_t.
constexpr std::size_t kNoRow = static_cast<std::size_t>(-1);

// The address without its origin: two runs against different origins give
// the same page addresses.
std::string_view WithoutOrigin(std::string_view url) {
  const std::size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return url;
  const std::size_t path = url.find('/', scheme + 3);
  return path == std::string_view::npos ? std::string_view{} : url.substr(path);
}

// An office: its business and its name.
struct OfficeKey {
  std::string_view business, office;
  bool operator==(const OfficeKey&) const = default;
};

struct OfficeKeyHash {
  std::size_t operator()(const OfficeKey& key) const {
    const std::hash<std::string_view> hash;
    // Equality compares both views, so a collision only costs a longer lookup.
    return hash(key.business) * 31 + hash(key.office);
  }
};

// One file's rows by business and by office within the business, each in
// file order. The keys point into the file's rows.
struct RowIndex {
  std::unordered_map<std::string_view, std::vector<std::size_t>> businesses;
  std::unordered_map<OfficeKey, std::vector<std::size_t>, OfficeKeyHash> offices;
};

// The keys are views into the file's row strings, so the index must not outlive the RunFile nor
// see its rows changed; indexes are pushed in rising order, which the pairing in CompareRuns
// relies on.
RowIndex IndexRows(const RunFile& file) {
  RowIndex index;
  index.businesses.reserve(file.rows.size());
  index.offices.reserve(file.rows.size());
  for (std::size_t i = 0; i < file.rows.size(); ++i) {
    const RunFileRow& row = file.rows[i];
    index.businesses[row.business].push_back(i);
    index.offices[{row.business, row.office}].push_back(i);
  }
  return index;
}

bool SameValue(const DetailProfile& profile, std::size_t column, const std::string& before,
               const std::string& after) {
  // Only the page address column ignores the origin, so reading from another host reports no
  // change there.
  if (column == profile.pageUrlField) return WithoutOrigin(before) == WithoutOrigin(after);
  return before == after;
}

// The columns in which a row differs from its old self; empty when only the
// origin of its page address did. `record` receives the row's new fields.
std::vector<std::size_t> ChangedColumns(const DetailProfile& profile, const RunFile& before,
                                        std::size_t oldRow, const RunFile& after,
                                        std::size_t newRow, CompanyRecord& record) {
  std::vector<std::size_t> columns;
  // Most rows stay byte for byte the same.
  if (before.Line(oldRow) == after.Line(newRow)) return columns;
  const CompanyRecord old = before.Row(oldRow);
  record = after.Row(newRow);
  // Both rows passed RowIdentity's field count for the same kind, so the old row has as many
  // columns as the new.
  for (std::size_t column = 0; column < record.size(); ++column) {
    if (!SameValue(profile, column, old[column], record[column])) columns.push_back(column);
  }
  return columns;
}

// Builds the result row by row and keeps the counts in step with the rows.
class ChangeCollector {
 public:
  explicit ChangeCollector(RunChanges& changes) : changes_(changes) {}

  void Add(ChangeKind kind, std::string_view business, int prefecture, CompanyRecord record,
           std::vector<std::size_t> changedColumns = {}) {
    // operator[] creates a prefecture's entry on its first change, so byPrefecture holds only
    // prefectures with some change; held-back rows never create one.
    ChangeCounts& here = changes_.byPrefecture[prefecture];
    auto firstOf = [&](std::unordered_set<std::string_view>& seen) {
      // True only the first time a business meets that set, so a business with five new rows
      // counts once, while offices added or gone count per row.
      return seen.insert(business).second;
    };
    switch (kind) {
      case ChangeKind::NewBusiness:
        if (firstOf(newBusinesses_)) Count(&ChangeCounts::newBusinesses, here);
        break;
      case ChangeKind::GoneBusiness:
        if (firstOf(goneBusinesses_)) Count(&ChangeCounts::goneBusinesses, here);
        break;
      case ChangeKind::Changed:
        if (firstOf(changedBusinesses_)) Count(&ChangeCounts::changedBusinesses, here);
        break;
      case ChangeKind::OfficeAdded:
        Count(&ChangeCounts::officesAdded, here);
        break;
      case ChangeKind::OfficeGone:
        Count(&ChangeCounts::officesGone, here);
        break;
    }
    // Every call appends a row, counted or not, so `rows` holds each office while the counts hold
    // businesses.
    changes_.rows.push_back(ChangeRow{.kind = kind,
                                      .record = std::move(record),
                                      .changedColumns = std::move(changedColumns),
                                      .prefecture = prefecture});
  }

  // A whole business is counted once however many of its rows are held back; an office of a
  // business still listed counts per row.
  void HoldBack(std::string_view business, bool wholeBusiness) {
    if (!wholeBusiness) {
      ++changes_.heldBackOffices;
    } else if (heldBack_.insert(business).second) {
      ++changes_.heldBackBusinesses;
    }
  }

 private:
  // The member pointer lets one helper raise the same counter in the totals and in the
  // prefecture's counts.
  void Count(int ChangeCounts::*counter, ChangeCounts& here) {
    ++(changes_.totals.*counter);
    ++(here.*counter);
  }

  RunChanges& changes_;
  // These sets hold views into the compared files' business strings, valid only while both
  // RunFiles live.
  std::unordered_set<std::string_view> newBusinesses_, goneBusinesses_, changedBusinesses_,
      heldBack_;
};

// The offices of the rows written with a failed detail page, as the file
// reads them back.
std::unordered_set<OfficeKey, OfficeKeyHash> OfficesOf(const std::vector<RunFileRow>& rows) {
  std::unordered_set<OfficeKey, OfficeKeyHash> offices;
  for (const RunFileRow& row : rows) offices.insert({row.business, row.office});
  return offices;
}

// Each record is formatted and parsed back so its business and office match what the file holds; a
// record that does not read back, or has the wrong field count, is dropped and its office is
// compared as usual.
std::vector<RunFileRow> IdentitiesAsWritten(RegistryKind kind,
                                            const std::vector<CompanyRecord>& records) {
  std::vector<RunFileRow> rows;
  for (const CompanyRecord& record : records) {
    const auto written = ParseCsvLine(FormatCsvLine(record));
    if (!written) continue;
    if (auto row = RowIdentity(kind, *written)) rows.push_back(std::move(*row));
  }
  return rows;
}

// The prefecture of a business: that of the address in its first row.
int BusinessPrefecture(const RunFile& file, const RowIndex& index, std::string_view business) {
  // at() would throw for an unknown business; callers pass one taken from the same file's rows,
  // and front() is its first row in file order.
  return file.rows[index.businesses.at(business).front()].prefecture;
}

}  // namespace

std::string_view RunFile::Line(std::size_t row) const {
  return std::string_view(bytes).substr(rows[row].start, rows[row].length);
}

CompanyRecord RunFile::Row(std::size_t row) const {
  // Every line was read whole when the file was.
  return *ParseCsvLine(Line(row));
}

std::optional<RegistryKind> KindOfHeader(std::string_view line) {
  if (line == CsvHeader(RegistryKind::MS)) return RegistryKind::MS;
  if (line == CsvHeader(RegistryKind::CT)) return RegistryKind::CT;
  return std::nullopt;
}

std::optional<RunFileRow> RowIdentity(RegistryKind kind, const CompanyRecord& fields) {
  const DetailProfile& profile = DetailProfileOf(kind);
  // The field count is the only test that the fields are the kind's; an address naming no
  // prefecture leaves -1.
  if (fields.size() != profile.fieldCount) return std::nullopt;
  return RunFileRow{.business = std::string(BusinessIdentity(kind, fields)),
                    .office = fields[profile.officeNameField],
                    .prefecture = PrefectureOfAddress(fields[profile.addressField])};
}

std::optional<RunFile> ParseRunFile(std::string bytes, int* line) {
  // The line number is written only when the caller passed somewhere to put it.
  auto notOurs = [line](int number) -> std::optional<RunFile> {
    if (line != nullptr) *line = number;
    return std::nullopt;
  };
  RunFile file;
  file.bytes = std::move(bytes);
  const std::string_view text = file.bytes;
  const std::size_t headerEnd = text.find(kLineEnd);
  if (headerEnd == std::string_view::npos) return notOurs(1);
  const std::optional<RegistryKind> kind = KindOfHeader(text.substr(0, headerEnd));
  if (!kind) return notOurs(1);
  file.kind = *kind;
  std::size_t start = headerEnd + kLineEnd.size();
  // A file ending right after a line end stops here cleanly; a header alone gives a RunFile with
  // no rows.
  while (start < text.size()) {
    const std::size_t end = text.find(kLineEnd, start);
    const int number = static_cast<int>(file.rows.size()) + 2;
    // A row cut short at the end is a run's unfinished file, not a finished one.
    if (end == std::string_view::npos) return notOurs(number);
    const auto fields = ParseCsvLine(text.substr(start, end - start));
    std::optional<RunFileRow> row = fields ? RowIdentity(file.kind, *fields) : std::nullopt;
    if (!row) return notOurs(number);
    // Offsets rather than pointers, so the spans stay valid when the RunFile and its bytes are
    // moved.
    row->start = start;
    row->length = end - start;
    file.rows.push_back(std::move(*row));
    start = end + kLineEnd.size();
  }
  return file;
}

std::optional<RunFile> ReadRunFile(const std::filesystem::path& path, RunFileProblem& problem,
                                   int* line) {
  // A device or a pipe could give bytes without end.
  std::error_code error;
  // With an error code this does not throw; not_found gives Missing, and any other type, a
  // directory among them, gives Unreadable.
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (status.type() != std::filesystem::file_type::regular) {
    problem = status.type() == std::filesystem::file_type::not_found ? RunFileProblem::Missing
                                                                     : RunFileProblem::Unreadable;
    return std::nullopt;
  }
  // The file can still vanish or fail between the status check and the read, hence the second
  // test.
  FileBytes read = ReadWholeFile(path);
  if (!read.readable) {
    problem = read.missing ? RunFileProblem::Missing : RunFileProblem::Unreadable;
    return std::nullopt;
  }
  auto file = ParseRunFile(std::move(read.bytes), line);
  // `problem` is set on every path; `line` only for NotOurs.
  problem = file ? RunFileProblem::None : RunFileProblem::NotOurs;
  return file;
}

std::string_view BusinessIdentity(RegistryKind kind, const CompanyRecord& record) {
  const DetailProfile& profile = DetailProfileOf(kind);
  const std::string_view url = WithoutOrigin(record[profile.pageUrlField]);
  // The identifier is what follows summaryPath; an address that is exactly summaryPath or lies
  // elsewhere falls back to the company ID column. The view points into `record`, which must
  // outlive it.
  if (url.starts_with(profile.summaryPath) && url.size() > profile.summaryPath.size()) {
    return url.substr(profile.summaryPath.size());
  }
  return record[profile.companyIdField];
}

int PrefectureOfAddress(std::string_view address) {
  // Spaces before the name, narrow or wide, do not hide it.
  static const std::string wideSpace = Cp932("　");
  // Strips any mix of ASCII spaces and CP932 wide spaces before matching.
  while (true) {
    if (address.starts_with(' ')) {
      address.remove_prefix(1);
    } else if (address.starts_with(wideSpace)) {
      address.remove_prefix(wideSpace.size());
    } else {
      break;
    }
  }
  // The first position whose name prefixes the address wins; no match returns -1.
  for (int position = 0; position < kPrefectureCount; ++position) {
    if (address.starts_with(PrefectureName(position))) return position;
  }
  return -1;
}

RunChanges CompareRuns(const RunFile& before, const RunFile& after, const CompareOptions& options) {
  const DetailProfile& profile = DetailProfileOf(after.kind);
  const RowIndex old = IndexRows(before);
  const RowIndex now = IndexRows(after);

  // Offices are paired by name within their business, the n-th of a name
  // with the n-th.
  std::vector<std::size_t> oldRowOf(after.rows.size(), kNoRow);
  std::vector<bool> oldRowKept(before.rows.size(), false);
  // Each key pairs on its own, so the map's unordered iteration does not change the result.
  for (const auto& [key, rows] : now.offices) {
    const auto match = old.offices.find(key);
    if (match == old.offices.end()) continue;
    const std::size_t paired = std::min(rows.size(), match->second.size());
    for (std::size_t n = 0; n < paired; ++n) {
      oldRowOf[rows[n]] = match->second[n];
      oldRowKept[match->second[n]] = true;
    }
  }

  RunChanges changes;
  changes.kind = after.kind;
  ChangeCollector collect(changes);
  const std::vector<RunFileRow> unread =
      IdentitiesAsWritten(after.kind, options.rowsWithFailedPages);
  const auto unreadOffices = OfficesOf(unread);

  for (std::size_t i = 0; i < after.rows.size(); ++i) {
    const std::string_view business = after.rows[i].business;
    // Every row of a business lands under the prefecture of that business's first new row.
    const int prefecture = BusinessPrefecture(after, now, business);
    // The order decides the kind: a row with a failed page is skipped first, then an unknown
    // business is new, a known business with an unpaired office is an added office, and only a
    // paired row is compared.
    if (unreadOffices.contains({business, after.rows[i].office})) {
      ++changes.rowsNotCompared;
    } else if (!old.businesses.contains(business)) {
      collect.Add(ChangeKind::NewBusiness, business, prefecture, after.Row(i));
    } else if (oldRowOf[i] == kNoRow) {
      collect.Add(ChangeKind::OfficeAdded, business, prefecture, after.Row(i));
    } else {
      CompanyRecord record;
      auto columns = ChangedColumns(profile, before, oldRowOf[i], after, i, record);
      if (!columns.empty()) {
        collect.Add(ChangeKind::Changed, business, prefecture, std::move(record),
                    std::move(columns));
      }
    }
  }

  const std::vector<int>& incomplete = options.incompletePrefectures;
  // With no incomplete prefecture nothing is held back; otherwise a business of unknown prefecture
  // (-1) is held back too, since it could belong to any of them.
  auto mayBeMissingOnly = [&](int prefecture) {
    if (incomplete.empty()) return false;
    return prefecture < 0 ||
           std::find(incomplete.begin(), incomplete.end(), prefecture) != incomplete.end();
  };
  for (std::size_t j = 0; j < before.rows.size(); ++j) {
    // An old row is skipped when it was paired or when its office has a row with a failed page in
    // the new run; the rest are gone.
    if (oldRowKept[j] || unreadOffices.contains({before.rows[j].business, before.rows[j].office}))
      continue;
    const std::string_view business = before.rows[j].business;
    const bool wholeBusiness = !now.businesses.contains(business);
    // A business still listed is placed where the new run found it.
    const int prefecture = wholeBusiness ? BusinessPrefecture(before, old, business)
                                         : BusinessPrefecture(after, now, business);
    if (mayBeMissingOnly(prefecture)) {
      collect.HoldBack(business, wholeBusiness);
    } else {
      collect.Add(wholeBusiness ? ChangeKind::GoneBusiness : ChangeKind::OfficeGone, business,
                  prefecture, before.Row(j));
    }
  }
  return changes;
}

CompareOptions CompareOptionsAfter(const JobReport& report) {
  CompareOptions options;
  std::set<int> positions;
  // The set drops prefectures named by several losses and sorts the rest.
  for (const Loss& loss : report.losses.All()) {
    // A detail page that failed still leaves its row, with empty fields.
    if (loss.kind == LossKind::PagesFailed) continue;
    positions.insert(loss.prefectures.begin(), loss.prefectures.end());
  }
  options.incompletePrefectures.assign(positions.begin(), positions.end());
  options.rowsWithFailedPages = report.rowsWithFailedPages;
  return options;
}

const std::string& ChangesHeader(RegistryKind kind) {
  // Built once on first use; `lead` ends in a comma so the kind's header follows as further
  // columns.
  static const std::string lead = Cp932(R"("変更区分","変更項目",)");
  static const std::string condominium = lead + CsvHeader(RegistryKind::MS);
  static const std::string rental = lead + CsvHeader(RegistryKind::CT);
  return kind == RegistryKind::MS ? condominium : rental;
}

CompanyRecord ChangesFileRow(RegistryKind kind, const ChangeRow& row) {
  static const std::array<std::string, 5> kNames = {
      Cp932("新規"), Cp932("廃止"), Cp932("事業所追加"), Cp932("事業所廃止"), Cp932("変更")};
  // No column name holds it (法人・個人 holds "・"), so a reader can split the cell.
  static const std::string separator = Cp932("、");
  // The column names come from the header itself, so an index in changedColumns names its column;
  // at() throws for an index past the header.
  static const std::vector<std::string> condominiumColumns =
      *ParseCsvLine(CsvHeader(RegistryKind::MS));
  static const std::vector<std::string> rentalColumns = *ParseCsvLine(CsvHeader(RegistryKind::CT));
  const std::vector<std::string>& columns =
      kind == RegistryKind::MS ? condominiumColumns : rentalColumns;

  std::string changed;
  for (std::size_t column : row.changedColumns) {
    if (!changed.empty()) changed += separator;
    changed += columns.at(column);
  }
  CompanyRecord fields;
  fields.reserve(row.record.size() + 2);
  // kNames follows ChangeKind's declaration order (NewBusiness, GoneBusiness, OfficeAdded,
  // OfficeGone, Changed); reordering the enum means reordering this array.
  fields.push_back(kNames[static_cast<std::size_t>(row.kind)]);
  // Empty for every kind but Changed.
  fields.push_back(std::move(changed));
  fields.insert(fields.end(), row.record.begin(), row.record.end());
  return fields;
}

std::string FormatChangesFile(const RunChanges& changes) {
  // The header and every row end in CR LF, the rows in RunChanges order.
  std::string text = ChangesHeader(changes.kind);
  text += kLineEnd;
  for (const ChangeRow& row : changes.rows) {
    text += FormatCsvLine(ChangesFileRow(changes.kind, row));
    text += kLineEnd;
  }
  return text;
}

}  // namespace qv
