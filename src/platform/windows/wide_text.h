// UTF-8 <-> UTF-16 for the Windows implementations, and owners of the handles
// they hold.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <string_view>

namespace qv::win {

// UTF-16 of UTF-8 text; invalid sequences become U+FFFD.
std::wstring Widen(std::string_view utf8);
// UTF-8 of UTF-16 text; unpaired surrogates become U+FFFD.
std::string Narrow(std::wstring_view wide);

struct HandleCloser {
  void operator()(HANDLE handle) const {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
  }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

// CreateFileW and friends answer INVALID_HANDLE_VALUE on failure; this keeps
// the owner empty then.
inline UniqueHandle OwnFileHandle(HANDLE handle) {
  return UniqueHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

}  // namespace qv::win
