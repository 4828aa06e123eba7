// How a record file is written, the same on every system: one write per
// record, cut back when a record did not go in whole, reopened at the last
// whole record. The system's part is the FileIo below it.
#include "platform/record_file.h"

#include <system_error>
#include <utility>

namespace qv {

RecordFile::RecordFile(std::unique_ptr<FileIo> io) : io_(std::move(io)) {}

RecordFile RecordFile::Create(const std::filesystem::path& path, std::error_code& error) {
  return RecordFile(CreateHeldFile(path, error));
}

RecordFile RecordFile::OpenExisting(const std::filesystem::path& path, std::error_code& error) {
  RecordFile file(OpenHeldFile(path, error));
  if (!file.IsOpen()) return file;
  const std::optional<std::uint64_t> size = file.io_->Size(error);
  if (!size) return {};
  file.size_ = *size;
  return file;
}

RecordFile RecordFile::Reopen(const std::filesystem::path& path, std::uint64_t keepBytes,
                              std::error_code& error) {
  RecordFile file = OpenExisting(path, error);
  if (!file.IsOpen() || !file.CutBack(keepBytes, error)) return {};
  return file;
}

std::optional<std::string> RecordFile::ReadAll(std::error_code& error) {
  if (!io_) {
    error = std::make_error_code(std::errc::bad_file_descriptor);
    return std::nullopt;
  }
  return io_->ReadAll(error);
}

bool RecordFile::CutBack(std::uint64_t keepBytes, std::error_code& error) {
  if (!io_) {
    error = std::make_error_code(std::errc::bad_file_descriptor);
    return false;
  }
  if (!io_->Truncate(keepBytes, error)) return false;
  size_ = keepBytes;
  return true;
}

bool RecordFile::Append(std::string_view bytes, std::error_code& error) {
  if (!io_) {
    error = std::make_error_code(std::errc::bad_file_descriptor);
    return false;
  }
  // A regular file takes the whole record in one call; the loop only matters
  // when the system stops short (a full disk, a size limit), and then the
  // next call reports why.
  std::string_view rest = bytes;
  while (!rest.empty()) {
    const std::optional<std::size_t> put = io_->Write(rest, error);
    if (!put || *put == 0) {
      if (put) error = std::make_error_code(std::errc::io_error);
      // Take back what reached the file of this record; the reason stays the
      // write's.
      std::error_code ignored;
      io_->Truncate(size_, ignored);
      return false;
    }
    rest.remove_prefix(*put);
  }
  size_ += bytes.size();
  return true;
}

bool RecordFile::Sync(std::error_code& error) {
  if (!io_) return true;
  return io_->Sync(error);
}

bool RecordFile::Close(std::error_code& error) {
  if (!io_) return true;
  std::error_code closeError;
  bool ok = io_->Sync(error);
  if (!io_->Close(closeError) && ok) {
    error = closeError;
    ok = false;
  }
  io_.reset();
  return ok;
}

namespace {

class FileRefusalTexts final : public std::error_category {
 public:
  const char* name() const noexcept override { return "run file"; }
  std::string message(int value) const override {
    switch (static_cast<FileRefusal>(value)) {
      case FileRefusal::InUse:
        return "in use by another run";
      case FileRefusal::SymbolicLink:
        return "is a symbolic link";
      case FileRefusal::Directory:
        return "is a directory";
      case FileRefusal::Device:
        return "is a device";
      case FileRefusal::Fifo:
        return "is a FIFO";
      case FileRefusal::Socket:
        return "is a socket";
      case FileRefusal::NotRegular:
        return "is not a regular file";
      case FileRefusal::OtherUser:
        return "belongs to another user";
      case FileRefusal::Replaced:
        return "was replaced while it was being examined";
      case FileRefusal::HardLink:
        return "has other names (a hard link)";
    }
    return "not taken as a run's file";
  }
};

}  // namespace

const std::error_category& FileRefusalCategory() {
  static const FileRefusalTexts category;
  return category;
}

std::optional<std::string> OutputPathProblem(const std::filesystem::path& path,
                                             std::error_code* reason) {
  const auto refuse = [reason](std::error_code code, std::string text = {}) {
    if (reason != nullptr) *reason = code;
    return std::optional<std::string>(text.empty() ? code.message() : std::move(text));
  };
  std::error_code error;
  // What the path names, through a link: a link to a regular file is
  // replaced as the link, never written through.
  switch (std::filesystem::status(path, error).type()) {
    case std::filesystem::file_type::not_found:
    case std::filesystem::file_type::regular:
      break;
    case std::filesystem::file_type::directory:
      return refuse(FileRefusal::Directory);
    case std::filesystem::file_type::character:
    case std::filesystem::file_type::block:
      return refuse(FileRefusal::Device);
    case std::filesystem::file_type::fifo:
      return refuse(FileRefusal::Fifo);
    case std::filesystem::file_type::socket:
      return refuse(FileRefusal::Socket);
    case std::filesystem::file_type::none:
      return refuse(error, error ? error.message() : std::string("cannot be examined"));
    default:
      return refuse(FileRefusal::NotRegular);
  }
  std::filesystem::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  std::error_code folderError;
  if (!FolderTakesFiles(folder, folderError)) {
    return refuse(folderError, "its folder takes no new files (" + folderError.message() + ")");
  }
  return std::nullopt;
}

}  // namespace qv
