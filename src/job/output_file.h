// The CSV file a retrieval writes: CP932, CR LF line ends, every field quoted.
#pragma once

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/files.h"
#include "register/criteria.h"
#include "register/scan_context.h"

namespace qv {

// The header line of a kind (CP932, without its line end).
const std::string& CsvHeader(RegistryKind kind);

// One row: each field in double quotes (a quote inside doubled), joined by ",".
std::string FormatCsvLine(const CompanyRecord& record);

class OutputFile final : public RecordSink {
 public:
  // Creates or empties the file. IsOpen() tells whether that worked.
  OutputFile(const std::filesystem::path& path, std::atomic<JobOutcome>& jobOutcome);

  bool IsOpen() const { return file_ != nullptr; }
  const std::string& OpenError() const { return openError_; }

  // Writes a finished line and CR LF, and flushes it to the file.
  void WriteLine(const std::string& line);

  // Writes the row and sets the job outcome to RecordsWritten.
  void AppendCompanyRecord(const CompanyRecord& record) override;

  int RowsWritten() const { return rowsWritten_; }

  void Close();

 private:
  UniqueCFile file_;
  std::string openError_;
  std::atomic<JobOutcome>& jobOutcome_;
  int rowsWritten_ = 0;
};

}  // namespace qv
