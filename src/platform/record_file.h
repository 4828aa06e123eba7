// A file written record by record, for output that a crash or a full disk
// must never leave with half a record: each record reaches the file in one
// write call, and a record that could not be written whole is taken back, so
// the file ends after the last whole record.
//
// The file is this process's alone while it is open: it is created new (a
// stale file or link at the path is removed, never followed or truncated) or
// reopened only when it is a regular file of this user, and it is held with an
// exclusive lock that another run asking for the same file is refused on.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace qv {

// The few calls a record file makes of an open file; one implementation per
// system. Every call that fails leaves the system's reason in `error`.
class FileIo {
 public:
  virtual ~FileIo() = default;
  // Writes at the current end; how many bytes the system took, which may be
  // fewer than asked.
  virtual std::optional<std::size_t> Write(std::string_view bytes, std::error_code& error) = 0;
  // Cuts the file to `size` bytes; the next write goes there.
  virtual bool Truncate(std::uint64_t size, std::error_code& error) = 0;
  virtual bool Sync(std::error_code& error) = 0;
  virtual std::optional<std::uint64_t> Size(std::error_code& error) = 0;
  // The whole content from the start; the next write still goes at the end.
  virtual std::optional<std::string> ReadAll(std::error_code& error) = 0;
  // Closes the file, which ends the hold; false when the system reported a
  // failure of writes not yet reported (a network file system does).
  virtual bool Close(std::error_code& error) = 0;
};

// Creates `path` as a new file held by this process. Whatever was at the path
// is removed first when it is a file or a link that no other run holds; a
// folder, a device or a FIFO there is left alone and refused. Null with the
// reason in `error` on failure.
std::unique_ptr<FileIo> CreateHeldFile(const std::filesystem::path& path, std::error_code& error);

// Opens the existing `path` held by this process: only a regular file of this
// user, never through a link, never one another run holds.
std::unique_ptr<FileIo> OpenHeldFile(const std::filesystem::path& path, std::error_code& error);

// Whether another run holds the file at `path` now.
bool FileHeldElsewhere(const std::filesystem::path& path);

// Removes the regular file at `path` of this user when no process holds it,
// as a file a run made and was ended before it could remove it. A link (of
// any kind), a folder or anything else there stays, and so does a file
// another run holds. True when a file was removed.
bool RemoveUnheldFile(const std::filesystem::path& path);

// Why a file is not taken as a run's file, beside the system's own reasons.
enum class FileRefusal {
  InUse = 1,     // another run holds it
  SymbolicLink,  // a link, never followed
  Directory,
  Device,
  Fifo,
  Socket,
  NotRegular,
  OtherUser,  // a regular file of another user
  Replaced,   // it changed while it was being examined
  HardLink,   // a file with other names, which a write would change too
};
const std::error_category& FileRefusalCategory();
inline std::error_code make_error_code(FileRefusal refusal) {
  return {static_cast<int>(refusal), FileRefusalCategory()};
}

// Why `path` cannot be a run's output, checked before anything is fetched:
// it must be absent or a regular file, in a folder that takes new files.
// nullopt when it can. `reason`, when given, gets the refusal or the
// system's reason as a code.
std::optional<std::string> OutputPathProblem(const std::filesystem::path& path,
                                             std::error_code* reason = nullptr);

// Whether `folder` takes new files; false with the system's reason.
bool FolderTakesFiles(const std::filesystem::path& folder, std::error_code& error);

class RecordFile {
 public:
  RecordFile() = default;
  // Adopts an open file (the system's, or one a test wraps).
  explicit RecordFile(std::unique_ptr<FileIo> io);

  // A new, empty file (see CreateHeldFile). On failure the result is not open
  // and `error` holds the reason.
  static RecordFile Create(const std::filesystem::path& path, std::error_code& error);

  // The existing file (see OpenHeldFile), to read and to go on with.
  static RecordFile OpenExisting(const std::filesystem::path& path, std::error_code& error);

  // OpenExisting, then CutBack to `keepBytes`.
  static RecordFile Reopen(const std::filesystem::path& path, std::uint64_t keepBytes,
                           std::error_code& error);

  bool IsOpen() const { return io_ != nullptr; }

  // Everything the file holds.
  std::optional<std::string> ReadAll(std::error_code& error);

  // Keeps the first `keepBytes` bytes (whole records) and drops what follows
  // them, such as a half-written record; appends go on from there.
  bool CutBack(std::uint64_t keepBytes, std::error_code& error);

  // Appends `bytes` as one record. On failure `error` holds the reason and the
  // file is cut back to where the record began.
  bool Append(std::string_view bytes, std::error_code& error);

  // Makes what was written durable; the file stays open and held.
  bool Sync(std::error_code& error);

  // Sync, then closes the file, which ends the hold; false (with the reason)
  // when the sync failed. The file is closed in any case.
  bool Close(std::error_code& error);

 private:
  std::unique_ptr<FileIo> io_;
  std::uint64_t size_ = 0;  // bytes of whole records in the file
};

}  // namespace qv

template <>
struct std::is_error_code_enum<qv::FileRefusal> : std::true_type {};
