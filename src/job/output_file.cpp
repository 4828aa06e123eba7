/*
 * Turns company records into CP932 CSV rows and appends them, one whole line per write, to the
 * run's output file. An OutputFile either owns its RecordFile (created fresh, or reopened and cut
 * back to the kept bytes of an interrupted run) or writes into one the caller holds, and File()
 * picks the held one whenever held_ is set. A failed write, sync or close becomes an
 * OutputWriteError through Fail. A failed open is only recorded in openError_ and openErrorCode_,
 * for the caller to find through IsOpen. Each row appended also sets the shared job outcome to
 * RecordsWritten.
 */
#include "job/output_file.h"

#include "common/text.h"
#include "platform/cp932.h"
#include "platform/files.h"
#include "platform/utf8_path.h"

namespace qv {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

constexpr std::string_view kCondominiumHeader =
    R"("会社ID","登録番号","登録の有効期間","法人・個人","初回登録年月日","商号名","商号名読み",)"
    R"("代表者名","代表者名読み","事業所名","事業所郵便番号","事業所所在地","電話番号","資本金",)"
    R"("基準資産額","ページURL")";

constexpr std::string_view kRentalHeader =
    R"("会社ID","登録番号","初回登録年月日","有効期間（起算日）","有効期間（満了日）","法人・個人",)"
    R"("商号名","商号名読み","代表者名","代表者名読み","事業所名","事業所郵便番号","事業所所在地",)"
    R"("電話番号","ページURL")";

}  // namespace

const std::string& CsvHeader(RegistryKind kind) {
  // Built once, on the first call, and reused afterwards; any kind other than MS gets the rental
  // header.
  static const std::string condominium = Cp932(kCondominiumHeader);
  static const std::string rental = Cp932(kRentalHeader);
  return kind == RegistryKind::MS ? condominium : rental;
}

std::string FormatCsvLine(const CompanyRecord& record, std::size_t* bytesReplaced) {
  std::string line;
  for (const std::string& raw : record) {
    if (!line.empty()) line += ',';
    line += '"';
    // The pointer is handed on for each field, so the count grows field by field and ends up
    // holding the replacements of the whole row.
    const std::string field = ReplaceInvalidCp932(raw, "?", bytesReplaced);
    // A quote inside a value is doubled, so every CSV reader keeps the columns.
    // '"' is ASCII and never a CP932 trail byte, so a byte scan is exact.
    for (char c : field) {
      // For example the value a"b is written as "a""b".
      if (c == '"') line += '"';
      line += c;
    }
    line += '"';
  }
  return line;
}

OutputFile::OutputFile(const std::filesystem::path& path, std::atomic<JobOutcome>& jobOutcome)
    : path_(path), jobOutcome_(jobOutcome) {
  own_ = RecordFile::Create(path, openErrorCode_);
  if (!own_.IsOpen()) openError_ = PathUtf8(path) + ": " + openErrorCode_.message();
}

OutputFile::OutputFile(const std::filesystem::path& path, std::uint64_t keepBytes, int rowsKept,
                       std::atomic<JobOutcome>& jobOutcome)
    : path_(path), jobOutcome_(jobOutcome), rowsWritten_(rowsKept) {
  own_ = RecordFile::Reopen(path, keepBytes, openErrorCode_);
  if (!own_.IsOpen()) openError_ = PathUtf8(path) + ": " + openErrorCode_.message();
  // Kept rows already count as records written, before any new row is appended.
  if (rowsKept > 0) jobOutcome_ = JobOutcome::RecordsWritten;
}

OutputFile::OutputFile(RecordFile& held, const std::filesystem::path& path, std::uint64_t keepBytes,
                       int rowsKept, std::atomic<JobOutcome>& jobOutcome)
    : path_(path), held_(&held), jobOutcome_(jobOutcome), rowsWritten_(rowsKept) {
  if (!held.IsOpen()) {
    // A held file that is not open is reported as a bad file descriptor.
    openErrorCode_ = std::make_error_code(std::errc::bad_file_descriptor);
    openError_ = PathUtf8(path) + ": " + openErrorCode_.message();
  } else if (!held.CutBack(keepBytes, openErrorCode_)) {
    openError_ = PathUtf8(path) + ": " + openErrorCode_.message();
    // File() then falls back to own_, which this constructor never opens, so IsOpen reports the
    // failure.
    held_ = nullptr;  // nothing is written into it then
  }
  if (rowsKept > 0) jobOutcome_ = JobOutcome::RecordsWritten;
}

void OutputFile::Fail(std::error_code reason) const {
  throw OutputWriteError(PathUtf8(path_) + ": " + reason.message(), reason);
}

void OutputFile::WriteLine(const std::string& line) {
  // Line ends are CR LF on every platform. Each line reaches the file at once
  // and whole: a crash loses at most the business being fetched.
  std::string whole;
  whole.reserve(line.size() + kLineEnd.size());
  whole += line;
  whole += kLineEnd;
  std::error_code reason;
  // Fail throws, so AppendCompanyRecord counts a row only when the file took its line.
  if (!File().Append(whole, reason)) Fail(reason);
}

void OutputFile::AppendCompanyRecord(const CompanyRecord& record) {
  std::size_t replaced = 0;
  WriteLine(FormatCsvLine(record, &replaced));
  ++rowsWritten_;
  if (replaced > 0) {
    bytesReplaced_ += replaced;
    ++rowsWithBytesReplaced_;
  }
  jobOutcome_ = JobOutcome::RecordsWritten;
}

void OutputFile::Close() {
  std::error_code reason;
  const bool kept = held_ != nullptr ? held_->Sync(reason) : own_.Close(reason);
  if (!kept) Fail(reason);
}

Cause ReplaceFailureCause(const std::filesystem::path& target, std::error_code error) {
  // The checks run in this order: a target another program holds open is told as in use whatever
  // the error code, and a name too long outranks a full disk.
  if (HeldOpenAgainstReplace(target)) return Cause::OutputInUse;
  if (error == std::errc::filename_too_long || NameTooLongForSystem(target)) {
    return Cause::NameTooLong;
  }
  if (error == std::errc::no_space_on_device) return Cause::DiskFull;
  return Cause::OutputNotWritten;
}

}  // namespace qv
