// The parts of the record file every system shares.
#include "platform/record_file.h"

#include <utility>

namespace qv {

RecordFile::~RecordFile() {
  if (handle_ >= 0) Release(handle_);
}

RecordFile::RecordFile(RecordFile&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), size_(std::exchange(other.size_, 0)) {}

RecordFile& RecordFile::operator=(RecordFile&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) Release(handle_);
    handle_ = std::exchange(other.handle_, -1);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

}  // namespace qv
