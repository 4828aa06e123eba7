// The CSV file a retrieval writes: CP932, CR LF line ends, every field quoted.
#pragma once

#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include "job/job_words.h"
#include "platform/record_file.h"
#include "register/criteria.h"
#include "register/scan_context.h"

namespace qv {

// The header line of a kind (CP932, without its line end).
const std::string& CsvHeader(RegistryKind kind);

// One row: each field in double quotes (a quote inside doubled), joined by ",".
// A byte that is no part of a CP932 character becomes "?", so that no reader
// pairs it with the quote, comma or line end after it; `bytesReplaced`, when
// given, is increased by their number.
std::string FormatCsvLine(const CompanyRecord& record, std::size_t* bytesReplaced = nullptr);

// A write, flush or close of the output failed. It ends the job at once: what()
// names the file and the system's reason, Code() is that reason.
class OutputWriteError : public std::runtime_error {
 public:
  OutputWriteError(const std::string& what, std::error_code code)
      : std::runtime_error(what), code_(code) {}
  std::error_code Code() const { return code_; }

 private:
  std::error_code code_;
};

class OutputFile final : public RecordSink {
 public:
  // Creates or empties the file. IsOpen() tells whether that worked.
  OutputFile(const std::filesystem::path& path, std::atomic<JobOutcome>& jobOutcome);

  // Goes on with a file an interrupted run wrote: cut to its first
  // `keepBytes` bytes, which hold the header and `rowsKept` rows.
  OutputFile(const std::filesystem::path& path, std::uint64_t keepBytes, int rowsKept,
             std::atomic<JobOutcome>& jobOutcome);

  // Writes into `held`, a file at `path` that the caller created or reopened
  // and keeps past the job (it stays held until the caller lets it go); its
  // first `keepBytes` bytes, the header and `rowsKept` rows, stay.
  OutputFile(RecordFile& held, const std::filesystem::path& path, std::uint64_t keepBytes,
             int rowsKept, std::atomic<JobOutcome>& jobOutcome);

  bool IsOpen() const { return File().IsOpen(); }
  const std::string& OpenError() const { return openError_; }
  std::error_code OpenErrorCode() const { return openErrorCode_; }

  // Writes a finished line and CR LF in one piece. Throws OutputWriteError;
  // the file then still ends after the last whole line.
  void WriteLine(const std::string& line);

  // Writes the row and sets the job outcome to RecordsWritten.
  void AppendCompanyRecord(const CompanyRecord& record) override;

  int RowsWritten() const { return rowsWritten_; }

  // Bytes of the rows' fields written as "?" (see FormatCsvLine), and the
  // rows that held them.
  std::size_t BytesReplaced() const { return bytesReplaced_; }
  int RowsWithBytesReplaced() const { return rowsWithBytesReplaced_; }

  // Throws OutputWriteError when the rows could not be made to stay. A held
  // file stays open for its caller.
  void Close();

 private:
  [[noreturn]] void Fail(std::error_code reason) const;
  RecordFile& File() { return held_ != nullptr ? *held_ : own_; }
  const RecordFile& File() const { return held_ != nullptr ? *held_ : own_; }

  std::filesystem::path path_;
  RecordFile own_;
  RecordFile* held_ = nullptr;  // the caller's, when it holds the file
  std::string openError_;
  std::error_code openErrorCode_;
  std::atomic<JobOutcome>& jobOutcome_;
  int rowsWritten_ = 0;
  std::size_t bytesReplaced_ = 0;
  int rowsWithBytesReplaced_ = 0;
};

// Why a finished file could not take the place of `target` (the rename or
// removal failed with `error`), so that the advice fits: another program
// holding `target` open, a name too long, a full disk; otherwise a write that
// failed.
Cause ReplaceFailureCause(const std::filesystem::path& target, std::error_code error);

}  // namespace qv
