/*
 * Reads and writes Unicode text on the Windows clipboard. Two scope guards close the clipboard and
 * unlock global memory on every return path. Any failure gives an empty string or false.
 */
#include "win32/clipboard.h"

#include <cstring>

namespace qv::win {
namespace {

// Open while it lives.
class OpenClipboardScope {
 public:
  explicit OpenClipboardScope(HWND owner) : open_(::OpenClipboard(owner) != FALSE) {}
  ~OpenClipboardScope() {
    if (open_) ::CloseClipboard();
  }
  OpenClipboardScope(const OpenClipboardScope&) = delete;
  OpenClipboardScope& operator=(const OpenClipboardScope&) = delete;
  bool Open() const { return open_; }

 private:
  bool open_;
};

// Locked while it lives.
class GlobalLockScope {
 public:
  explicit GlobalLockScope(HGLOBAL memory) : memory_(memory), data_(::GlobalLock(memory)) {}
  ~GlobalLockScope() {
    if (data_ != nullptr) ::GlobalUnlock(memory_);
  }
  GlobalLockScope(const GlobalLockScope&) = delete;
  GlobalLockScope& operator=(const GlobalLockScope&) = delete;
  void* Data() const { return data_; }

 private:
  HGLOBAL memory_;
  void* data_;
};

}  // namespace

std::wstring ClipboardText(HWND owner) {
  const OpenClipboardScope clipboard(owner);
  if (!clipboard.Open()) return {};
  const HANDLE data = ::GetClipboardData(CF_UNICODETEXT);
  if (data == nullptr) return {};
  const GlobalLockScope lock(data);
  if (lock.Data() == nullptr) return {};
  const auto* text = static_cast<const wchar_t*>(lock.Data());
  // Length is bounded by the block size, so text without a terminator is not read past its block.
  const std::size_t capacity = ::GlobalSize(data) / sizeof(wchar_t);
  std::size_t length = 0;
  while (length < capacity && text[length] != L'\0') ++length;
  return std::wstring(text, length);
}

bool SetClipboardText(HWND owner, const std::wstring& text) {
  const OpenClipboardScope clipboard(owner);
  if (!clipboard.Open() || !::EmptyClipboard()) return false;
  // Includes the terminating null.
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (memory == nullptr) return false;
  {
    const GlobalLockScope lock(memory);
    if (lock.Data() == nullptr) {
      ::GlobalFree(memory);
      return false;
    }
    std::memcpy(lock.Data(), text.c_str(), bytes);
  }
  // If the clipboard refuses the block, it is still this function's to free.
  if (::SetClipboardData(CF_UNICODETEXT, memory) == nullptr) {
    ::GlobalFree(memory);
    return false;
  }
  return true;  // the clipboard owns the memory now
}

}  // namespace qv::win
