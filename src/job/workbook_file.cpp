#include "job/workbook_file.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <fstream>
#include <string_view>

#include "job/cell_values.h"
#include "job/job_words.h"
#include "job/output_file.h"
#include "job/resume_file.h"
#include "platform/cp932.h"
#include "platform/files.h"
#include "platform/utf8_path.h"

namespace qv {

namespace {

// How a column's text becomes a cell, by its header. Codes are text that
// looks like a number ("030000958"): their cells are formatted as text too, so
// that editing one keeps its leading zeros.
enum class ColumnKind { Text, Code, Date, Yen };

ColumnKind KindOfColumn(std::string_view header) {
  for (std::string_view code : {"会社ID", "登録番号", "事業所郵便番号", "電話番号"}) {
    if (header == code) return ColumnKind::Code;
  }
  for (std::string_view date : {"初回登録年月日", "有効期間（起算日）", "有効期間（満了日）"}) {
    if (header == date) return ColumnKind::Date;
  }
  if (header == "資本金" || header == "基準資産額") return ColumnKind::Yen;
  return ColumnKind::Text;
}

// Columns as wide as their longest text in characters, a full-width one
// counting twice, within bounds that keep a sheet readable.
constexpr double kMinWidth = 8;
constexpr double kMaxWidth = 60;
constexpr double kDateWidth = 12;
constexpr double kYenWidth = 16;

double DisplayWidth(std::string_view utf8) {
  double width = 0;
  for (unsigned char c : utf8) {
    if (c < 0x80) {
      width += 1;
    } else if ((c & 0xC0) != 0x80) {
      width += 2;  // the lead byte of a character beyond ASCII: Japanese text
    }
  }
  return width;
}

// The most characters a cell of a workbook holds; a longer value is cut
// there, and the mark ends what is kept, so that the cut shows.
constexpr std::size_t kCellCharacters = 32767;
constexpr std::string_view kCutMark = "…［以下省略］";

std::size_t Utf8Characters(std::string_view utf8) {
  std::size_t count = 0;
  for (unsigned char c : utf8) count += (c & 0xC0) != 0x80 ? 1 : 0;
  return count;
}

// The first `characters` characters of UTF-8 text.
std::string_view Utf8Prefix(std::string_view utf8, std::size_t characters) {
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80 && characters-- == 0)
      return utf8.substr(0, i);
  }
  return utf8;
}

// A field of the rows as a cell shows it: a character the code page does not
// assign as "?", a value too long for a cell cut with the mark.
struct CellText {
  std::string utf8;
  bool cut = false;
  std::size_t notShown = 0;  // characters written as "?"
};

CellText CellTextOf(std::string_view cp932) {
  CellText cell;
  cell.utf8 = Cp932ToUtf8(cp932, "?", cell.notShown);
  if (Utf8Characters(cell.utf8) > kCellCharacters) {
    cell.utf8.resize(Utf8Prefix(cell.utf8, kCellCharacters - Utf8Characters(kCutMark)).size());
    cell.utf8 += kCutMark;
    cell.cut = true;
  }
  return cell;
}

// Whole yen below 2^53 are exact as a spreadsheet's number.
constexpr std::int64_t kExactLimit = std::int64_t{1} << 53;

constexpr double kPrefectureWidth = 12;
constexpr std::uint8_t kA4 = 9;  // the library's paper code
constexpr char kRowsSheet[] = "業者一覧";
constexpr char kSummarySheet[] = "集計";
constexpr char kChangesSheet[] = "変更";

std::vector<std::string> HeaderFields(RegistryKind kind) {
  auto fields = ParseCsvLine(CsvHeader(kind));
  return fields ? *fields : std::vector<std::string>{};
}

struct Book {
  lxw_workbook* workbook = nullptr;
  lxw_format* header = nullptr;
  lxw_format* date = nullptr;
  lxw_format* yen = nullptr;
  lxw_format* code = nullptr;
  lxw_worksheet* rows = nullptr;
  lxw_worksheet* summary = nullptr;

  // A sheet of rows under a header: cells typed by column, widths followed.
  struct Table {
    lxw_worksheet* sheet = nullptr;
    std::vector<ColumnKind> kinds;
    std::vector<double> widths;
    lxw_row_t nextRow = 0;
  };
  Table table;
  JobLosses* losses = nullptr;  // where cut cells and characters not shown are noted

  // One row; `position` is the prefecture its cells' losses are noted for.
  lxw_error WriteRow(Table& t, const std::vector<std::string>& cp932, bool header,
                     int position = -1) {
    for (std::size_t i = 0; i < cp932.size(); ++i) {
      const CellText cell = CellTextOf(cp932[i]);
      if (losses != nullptr) {
        losses->Note(LossKind::CellsCut, position, cell.cut ? 1 : 0);
        losses->Note(LossKind::CharactersNotShown, position, static_cast<int>(cell.notShown));
      }
      const std::string& text = cell.utf8;
      if (text.empty()) continue;  // an empty field is an empty cell
      const auto col = static_cast<lxw_col_t>(i);
      const ColumnKind kind = header || i >= t.kinds.size() ? ColumnKind::Text : t.kinds[i];
      lxw_error error = LXW_NO_ERROR;
      if (kind == ColumnKind::Date) {
        if (const auto date = ParseEraDate(text)) {
          lxw_datetime value{date->year, date->month, date->day, 0, 0, 0};
          error = worksheet_write_datetime(t.sheet, t.nextRow, col, &value, this->date);
          if (error != LXW_NO_ERROR) return error;
          continue;
        }
      } else if (kind == ColumnKind::Yen) {
        if (const auto yen = ParseYen(text); yen && *yen < kExactLimit) {
          error =
              worksheet_write_number(t.sheet, t.nextRow, col, static_cast<double>(*yen), this->yen);
          if (error != LXW_NO_ERROR) return error;
          continue;
        }
      }
      lxw_format* format = header ? this->header : kind == ColumnKind::Code ? this->code : nullptr;
      error = worksheet_write_string(t.sheet, t.nextRow, col, text.c_str(), format);
      if (error != LXW_NO_ERROR) return error;
      if (i < t.widths.size()) t.widths[i] = std::max(t.widths[i], DisplayWidth(text) + 2);
    }
    ++t.nextRow;
    return LXW_NO_ERROR;
  }

  static Table StartTable(lxw_worksheet* sheet, const std::vector<std::string>& headerUtf8) {
    Table t;
    t.sheet = sheet;
    for (const std::string& name : headerUtf8) {
      const ColumnKind kind = KindOfColumn(name);
      t.kinds.push_back(kind);
      t.widths.push_back(kind == ColumnKind::Date  ? kDateWidth
                         : kind == ColumnKind::Yen ? kYenWidth
                                                   : kMinWidth);
    }
    // The header stays in view and filters every column; printed, the wide
    // rows go across an A4 page turned sideways, the header on every page.
    worksheet_freeze_panes(sheet, 1, 0);
    worksheet_set_paper(sheet, kA4);
    worksheet_set_landscape(sheet);
    worksheet_repeat_rows(sheet, 0, 0);
    return t;
  }

  lxw_format* ColumnFormat(ColumnKind kind) const {
    switch (kind) {
      case ColumnKind::Code:
        return code;
      case ColumnKind::Date:
        return date;
      case ColumnKind::Yen:
        return yen;
      case ColumnKind::Text:
        break;
    }
    return nullptr;
  }

  void FinishTable(const Table& t) const {
    if (t.kinds.empty()) return;
    const auto lastCol = static_cast<lxw_col_t>(t.kinds.size() - 1);
    worksheet_autofilter(t.sheet, 0, 0, std::max<lxw_row_t>(t.nextRow, 1) - 1, lastCol);
    for (std::size_t i = 0; i < t.widths.size(); ++i) {
      worksheet_set_column(t.sheet, static_cast<lxw_col_t>(i), static_cast<lxw_col_t>(i),
                           std::min(t.widths[i], kMaxWidth), ColumnFormat(t.kinds[i]));
    }
  }
};

// The library's workbook, freed however writing it ends.
struct OpenBook {
  lxw_workbook* workbook = nullptr;
  ~OpenBook() {
    if (workbook != nullptr) lxw_workbook_free(workbook);
  }
};

void WriteSummarySheet(Book& book, const std::vector<PrefectureLine>& summary) {
  lxw_worksheet* sheet = book.summary;
  const bool compared = std::any_of(summary.begin(), summary.end(),
                                    [](const PrefectureLine& line) { return line.changes; });
  std::vector<std::string> names = {"都道府県", "業者数", "事業所行数", "取得できなかった行"};
  if (compared) names.insert(names.end(), {"新規", "廃止", "変更"});
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto col = static_cast<lxw_col_t>(i);
    worksheet_write_string(sheet, 0, col, names[i].c_str(), book.header);
    worksheet_set_column(sheet, col, col, i == 0 ? kPrefectureWidth : DisplayWidth(names[i]) + 2,
                         nullptr);
  }
  lxw_row_t row = 1;
  for (const PrefectureLine& line : summary) {
    const std::string prefecture = SummaryLineName(line.position, true);
    worksheet_write_string(sheet, row, 0, prefecture.c_str(), nullptr);
    std::vector<int> counts = {line.businesses, line.officeRows, line.notRetrieved};
    if (compared && line.changes) {
      counts.insert(counts.end(), {line.changes->newBusinesses, line.changes->goneBusinesses,
                                   line.changes->changedBusinesses});
    }
    for (std::size_t i = 0; i < counts.size(); ++i)
      worksheet_write_number(sheet, row, static_cast<lxw_col_t>(i + 1), counts[i], nullptr);
    ++row;
  }
  worksheet_freeze_panes(sheet, 1, 0);
  // Printed, the table and its chart share one A4 page turned sideways.
  worksheet_set_paper(sheet, kA4);
  worksheet_set_landscape(sheet);
  worksheet_fit_to_pages(sheet, 1, 1);
  if (summary.empty()) return;

  // Beside the table: businesses per prefecture.
  lxw_chart* chart = workbook_add_chart(book.workbook, LXW_CHART_COLUMN);
  lxw_chart_series* series = chart_add_series(chart, nullptr, nullptr);
  const auto last = static_cast<lxw_row_t>(summary.size());
  chart_series_set_categories(series, kSummarySheet, 1, 0, last, 0);
  chart_series_set_values(series, kSummarySheet, 1, 1, last, 1);
  chart_title_set_name(chart, "都道府県別の業者数");
  chart_legend_set_position(chart, LXW_CHART_LEGEND_NONE);
  chart_axis_set_name(chart->y_axis, "業者数");
  lxw_chart_options placement{};
  // Wider with more prefectures, so each keeps a readable column.
  placement.x_scale = std::max(1.0, static_cast<double>(summary.size()) / 8.0);
  placement.y_scale = 1.2;
  worksheet_insert_chart_opt(sheet, 1, static_cast<lxw_col_t>(names.size() + 1), chart, &placement);
}

[[noreturn]] void Fail(const std::filesystem::path& shownPath, const std::string& reason) {
  throw OutputWriteError(PathUtf8(shownPath) + ": " + reason,
                         std::make_error_code(std::errc::io_error));
}

// A write to the target failed: the system's reason.
[[noreturn]] void Fail(const std::filesystem::path& shownPath, std::error_code code) {
  throw OutputWriteError(PathUtf8(shownPath) + ": " + code.message(), code);
}

constexpr std::size_t kCopyPiece = std::size_t{1} << 20;

std::vector<std::string> Utf8Fields(const std::vector<std::string>& cp932) {
  std::vector<std::string> names;
  for (const std::string& field : cp932) names.push_back(Cp932ToUtf8(field));
  return names;
}

}  // namespace

std::vector<PrefectureLine> WriteWorkbook(RecordFile& target, const std::filesystem::path& csvFile,
                                          const std::vector<int>& searched,
                                          const std::map<int, int>& notRetrieved,
                                          const RunChanges* changes,
                                          const std::filesystem::path& scratchFolder,
                                          const std::filesystem::path& shownPath,
                                          JobLosses* losses) {
  if (scratchFolder.empty()) Fail(shownPath, "no temporary folder for the workbook");
  const std::filesystem::path scratch = scratchFolder / "workbook.xlsx";
  // Removed however this ends; the folder is this process's own.
  struct Scratch {
    std::filesystem::path path;
    ~Scratch() {
      std::error_code ignored;
      std::filesystem::remove(path, ignored);
    }
  } removed{scratch};
  {
    // The library opens the file with plain fopen(), which on Windows takes
    // the ANSI code page: it gets a name of an existing file in that form.
    std::ofstream made(scratch, std::ios::binary | std::ios::trunc);
    if (!made) Fail(shownPath, "the workbook could not be set up in " + PathUtf8(scratchFolder));
  }
  const std::string name = NarrowPathOfExistingFile(scratch);
  const std::string tmpdir = NarrowPathOfExistingFile(scratchFolder);
  // Rows go to a temporary file as they come, so memory stays flat however
  // many there are; the library then keeps strings inline in the sheet.
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  if (!tmpdir.empty()) options.tmpdir = const_cast<char*>(tmpdir.c_str());
  OpenBook open;
  if (!name.empty()) open.workbook = workbook_new_opt(name.c_str(), &options);
  if (open.workbook == nullptr) Fail(shownPath, "the workbook could not be set up");

  Book book;
  book.workbook = open.workbook;
  book.losses = losses;
  lxw_workbook* wb = book.workbook;
  book.header = workbook_add_format(wb);
  format_set_bold(book.header);
  book.date = workbook_add_format(wb);
  format_set_num_format(book.date, "yyyy/mm/dd");
  book.yen = workbook_add_format(wb);
  format_set_num_format(book.yen, "#,##0");
  book.code = workbook_add_format(wb);
  format_set_num_format(book.code, "@");
  book.rows = workbook_add_worksheet(wb, kRowsSheet);
  book.summary = workbook_add_worksheet(wb, kSummarySheet);

  // The rows, as the CSV file holds them: the same text in every text cell.
  // They are read one by one, and only what the summary needs is kept.
  std::ifstream csv(csvFile, std::ios::binary);
  std::string line;
  auto nextLine = [&csv, &line] {
    if (!std::getline(csv, line) || !line.ends_with('\r')) return false;
    line.pop_back();
    return true;
  };
  const std::string notOurs = PathUtf8(csvFile) + " is not a CSV file of this program";
  const std::optional<RegistryKind> kind = nextLine() ? KindOfHeader(line) : std::nullopt;
  if (!kind) Fail(shownPath, notOurs);
  const std::vector<std::string> header = HeaderFields(*kind);
  Book::Table table = Book::StartTable(book.rows, Utf8Fields(header));
  lxw_error error = book.WriteRow(table, header, true);
  std::vector<RunFileRow> identities;
  while (error == LXW_NO_ERROR && nextLine()) {
    const std::optional<CompanyRecord> fields = ParseCsvLine(line);
    std::optional<RunFileRow> identity = fields ? RowIdentity(*kind, *fields) : std::nullopt;
    if (!identity) Fail(shownPath, notOurs);
    const int position = identity->prefecture;
    identities.push_back(std::move(*identity));
    error = book.WriteRow(table, *fields, false, position);
  }
  if (error != LXW_NO_ERROR) Fail(shownPath, lxw_strerror(error));
  if (csv.bad() || !csv.eof() || !line.empty()) Fail(shownPath, notOurs);
  book.FinishTable(table);
  const std::vector<PrefectureLine> summary =
      SummarizeByPrefecture(searched, identities, notRetrieved, changes);
  identities = {};

  if (changes != nullptr) {
    // Its values are the rows' own or the last run's: cut and marked the
    // same, they are counted once, with the rows.
    book.losses = nullptr;
    lxw_worksheet* sheet = workbook_add_worksheet(wb, kChangesSheet);
    const CompanyRecord names =
        ParseCsvLine(ChangesHeader(changes->kind)).value_or(CompanyRecord{});
    Book::Table changed = Book::StartTable(sheet, Utf8Fields(names));
    error = book.WriteRow(changed, names, true);
    for (std::size_t i = 0; error == LXW_NO_ERROR && i < changes->rows.size(); ++i)
      error = book.WriteRow(changed, ChangesFileRow(changes->kind, changes->rows[i]), false);
    if (error != LXW_NO_ERROR) Fail(shownPath, lxw_strerror(error));
    book.FinishTable(changed);
  }
  WriteSummarySheet(book, summary);

  open.workbook = nullptr;  // workbook_close frees it, whatever it returns
  if (error = workbook_close(wb); error != LXW_NO_ERROR) Fail(shownPath, lxw_strerror(error));

  // Into the target a piece at a time, so the archive is never held whole.
  std::ifstream made(scratch, std::ios::binary);
  if (!made) Fail(shownPath, "the workbook made in " + PathUtf8(scratchFolder) + " is unreadable");
  std::error_code code;
  if (!target.CutBack(0, code)) Fail(shownPath, code);
  std::string piece(kCopyPiece, '\0');
  while (made) {
    made.read(piece.data(), static_cast<std::streamsize>(piece.size()));
    const auto got = static_cast<std::size_t>(made.gcount());
    if (got > 0 && !target.Append(std::string_view(piece).substr(0, got), code))
      Fail(shownPath, code);
  }
  if (made.bad())
    Fail(shownPath, "the workbook made in " + PathUtf8(scratchFolder) + " is unreadable");
  return summary;
}

std::vector<PrefectureLine> WriteWorkbookFile(
    const std::filesystem::path& file, const std::filesystem::path& csvFile,
    const std::vector<int>& searched, const std::map<int, int>& notRetrieved,
    const RunChanges* changes, const std::filesystem::path& scratchFolder,
    const std::filesystem::path& shownPath, JobLosses* losses) {
  std::error_code code;
  RecordFile target = RecordFile::Create(file, code);
  if (!target.IsOpen()) Fail(file, code);
  std::vector<PrefectureLine> summary = WriteWorkbook(target, csvFile, searched, notRetrieved,
                                                      changes, scratchFolder, shownPath, losses);
  if (!target.Close(code)) Fail(file, code);
  return summary;
}

}  // namespace qv
