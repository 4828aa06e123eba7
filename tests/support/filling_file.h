// A real file that takes only so many bytes in all, like a disk that fills
// up: the write that reaches the limit puts in what fits, the next one fails.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "platform/record_file.h"

namespace qv::test {

class FillingFile final : public FileIo {
 public:
  FillingFile(std::unique_ptr<FileIo> real, std::uint64_t capacity, std::error_code reason)
      : real_(std::move(real)), capacity_(capacity), reason_(reason) {}

  std::optional<std::size_t> Write(std::string_view bytes, std::error_code& error) override {
    const std::optional<std::uint64_t> size = real_->Size(error);
    if (!size) return std::nullopt;
    if (*size >= capacity_) {
      error = reason_;
      return std::nullopt;
    }
    const std::uint64_t room = capacity_ - *size;
    return real_->Write(
        bytes.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(room, bytes.size()))),
        error);
  }
  bool Truncate(std::uint64_t size, std::error_code& error) override {
    return real_->Truncate(size, error);
  }
  bool Sync(std::error_code& error) override { return real_->Sync(error); }
  std::optional<std::uint64_t> Size(std::error_code& error) override { return real_->Size(error); }
  std::optional<std::string> ReadAll(std::error_code& error) override {
    return real_->ReadAll(error);
  }
  bool Close(std::error_code& error) override { return real_->Close(error); }

 private:
  std::unique_ptr<FileIo> real_;
  std::uint64_t capacity_;
  std::error_code reason_;
};

// A new held file at `path` that takes `capacity` bytes, then fails with `reason`.
inline RecordFile FillingRecordFile(
    const std::filesystem::path& path, std::uint64_t capacity,
    std::error_code reason = std::make_error_code(std::errc::no_space_on_device)) {
  std::error_code error;
  std::unique_ptr<FileIo> real = CreateHeldFile(path, error);
  if (!real) return {};
  return RecordFile(std::make_unique<FillingFile>(std::move(real), capacity, reason));
}

}  // namespace qv::test
