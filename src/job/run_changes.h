// What changed between two retrievals of one kind: businesses new and gone,
// offices added and gone, rows whose values changed. Front ends show the
// result; the changes file and any other view of it are built from ChangeRow.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "job/retrieval_job.h"
#include "register/criteria.h"
#include "register/scan_context.h"

namespace qv {

// Where one row of a run's file lies, and what identifies it.
struct RunFileRow {
  std::size_t start = 0, length = 0;  // the line in the file's bytes, without its line end
  std::string business;               // the identifier in its page address
  std::string office;                 // 事業所名
  int prefecture = -1;                // the prefecture its address starts with, -1 none
};

// A CSV file a retrieval wrote, read back whole. Only the bytes are kept; a
// row's fields are read again when they are needed, so that two large runs
// compare in little more memory than their files take.
struct RunFile {
  RegistryKind kind = RegistryKind::MS;
  std::string bytes;
  std::vector<RunFileRow> rows;

  std::string_view Line(std::size_t row) const;
  CompanyRecord Row(std::size_t row) const;
};

// The kind whose CSV header `line` is (without its line end).
std::optional<RegistryKind> KindOfHeader(std::string_view line);

// What identifies a row of the kind (its place in a file left unset); nullopt
// when the fields are not the kind's.
std::optional<RunFileRow> RowIdentity(RegistryKind kind, const CompanyRecord& fields);

// Why a file cannot be compared.
enum class RunFileProblem { None, Unreadable, Missing, NotOurs };

// The bytes of a file this program wrote: its kind's header and whole rows,
// each ended by CR LF. nullopt when they are anything else; `line` then
// names the first line that is not ours (1: the header).
std::optional<RunFile> ParseRunFile(std::string bytes, int* line = nullptr);

// Reads and parses a regular file; nullopt with `problem` (and `line` for
// NotOurs).
std::optional<RunFile> ReadRunFile(const std::filesystem::path& path, RunFileProblem& problem,
                                   int* line = nullptr);

enum class ChangeKind {
  NewBusiness,   // 新規: every row of a business the old file lacks
  GoneBusiness,  // 廃止: every old row of a business the new file lacks
  OfficeAdded,   // 事業所追加
  OfficeGone,    // 事業所廃止
  Changed,       // 変更: a row whose values differ; the new values
};

struct ChangeRow {
  ChangeKind kind = ChangeKind::Changed;
  CompanyRecord record;                     // the new row, or the old one for what is gone
  std::vector<std::size_t> changedColumns;  // Changed: the columns that differ, ascending
  int prefecture = -1;                      // the business's prefecture (0..46), -1 unknown
};

struct ChangeCounts {
  int newBusinesses = 0;
  int goneBusinesses = 0;
  int changedBusinesses = 0;  // businesses with at least one changed row
  int officesAdded = 0;
  int officesGone = 0;
};

struct RunChanges {
  RegistryKind kind = RegistryKind::MS;
  // The new file's rows in its order, then what is gone in the old file's.
  std::vector<ChangeRow> rows;
  ChangeCounts totals;
  // By the businesses' prefectures; key -1: a business whose address names none.
  std::map<int, ChangeCounts> byPrefecture;
  // Businesses missing from the new run that were not reported gone because
  // the reading of their prefecture was incomplete.
  int heldBackBusinesses = 0;
  int heldBackOffices = 0;  // offices missing from a business so held back
  // Rows of the new run not compared because a detail page of theirs failed.
  int rowsNotCompared = 0;
};

struct CompareOptions {
  // Prefectures (0..46) whose reading was incomplete in the new run: what is
  // missing from them may only be missing from this run, so a business of
  // theirs, or one whose prefecture its address does not tell while any
  // prefecture is listed, is never reported gone, nor is an office of it.
  std::vector<int> incompletePrefectures;
  // Rows the new run wrote without what a detail page that failed would have
  // given them, as written: their empty fields say nothing of the business,
  // so such a row is never reported new, added or changed, and the old row
  // of its office is not reported gone.
  std::vector<CompanyRecord> rowsWithFailedPages;
};

// What a run's report tells the comparison: the prefectures where the run
// may have missed businesses the register still lists, and the rows written
// with a detail page that failed.
CompareOptions CompareOptionsAfter(const JobReport& report);

// Compares two files of one kind (the caller checks the kinds). A business is
// known by the identifier in its page address, whatever origin it was read
// from; an office by its name within the business and its place among offices
// of the same name. Linear in the rows.
RunChanges CompareRuns(const RunFile& before, const RunFile& after,
                       const CompareOptions& options = {});

// The business identifier in a row's page address (the 会社ID column when the
// address holds none).
std::string_view BusinessIdentity(RegistryKind kind, const CompanyRecord& record);

// The prefecture an address starts with (0..46), -1 when it names none.
int PrefectureOfAddress(std::string_view address);

// The changes file's header: "変更区分","変更項目" and the kind's header (CP932).
const std::string& ChangesHeader(RegistryKind kind);

// The fields of a row of the changes file: its kind of change, the changed
// columns' names joined by "、" (CP932), then the row's values.
CompanyRecord ChangesFileRow(RegistryKind kind, const ChangeRow& row);

// The whole changes file: CP932, CR LF, every field quoted like the output.
std::string FormatChangesFile(const RunChanges& changes);

}  // namespace qv
