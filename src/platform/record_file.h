// A file written record by record, for output that a crash or a full disk
// must never leave with half a record: each record reaches the file in one
// write call, and a record that could not be written whole is taken back, so
// the file ends after the last whole record.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace qv {

class RecordFile {
 public:
  RecordFile() = default;
  ~RecordFile();
  RecordFile(RecordFile&& other) noexcept;
  RecordFile& operator=(RecordFile&& other) noexcept;
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  // Creates the file or empties an existing one. On failure the result is not
  // open and `error` holds the system's reason.
  static RecordFile Create(const std::filesystem::path& path, std::error_code& error);

  // Opens an existing file to append to, cut to its first `keepBytes` bytes
  // (what follows them, such as a half-written record, is dropped).
  static RecordFile Reopen(const std::filesystem::path& path, std::uint64_t keepBytes,
                           std::error_code& error);

  bool IsOpen() const { return handle_ >= 0; }

  // Appends `bytes` as one record. On failure `error` holds the reason and the
  // file is cut back to where the record began.
  bool Append(std::string_view bytes, std::error_code& error);

  // Makes what was written durable and closes the file; false (with the
  // reason) when either step failed. The file is closed in any case.
  bool Close(std::error_code& error);

 private:
  explicit RecordFile(int handle) : handle_(handle) {}
  static void Release(int handle);  // closes a handle, per system
  int handle_ = -1;
  std::uint64_t size_ = 0;  // bytes of whole records in the file
};

}  // namespace qv
