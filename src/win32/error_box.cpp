/*
 * Shows an exception that reached the message loop in a modal error box. ErrorText rethrows the
 * stored exception to read what(), widens it from the ANSI code page, and ShowErrorBox shows it
 * with no owner once `owner` is no longer a window.
 */
#include "win32/error_box.h"

#include <string>

namespace qv::win {
namespace {

std::wstring ErrorText(const std::exception_ptr& error) {
  std::string text;
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& known) {
    text = known.what();
  } catch (...) {
    return {};  // not an error we know: shown with an empty message
  }
  // The first call only measures; a length of zero leaves the message empty.
  const int length =
      ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
  if (length > 0) {
    ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                          length);
  }
  return wide;
}

}  // namespace

void ShowErrorBox(HWND owner, const std::exception_ptr& error) {
  const std::wstring text = ErrorText(error);
  ::MessageBoxW(owner != nullptr && ::IsWindow(owner) ? owner : nullptr, text.c_str(), L"Quorvane",
                MB_OK | MB_ICONERROR | MB_TOPMOST);
}

}  // namespace qv::win
