/*
 * Keeps pasted text in a number field to its digits. TMyEdit subclasses its edit so that WM_PASTE
 * reaches OnMessage, which reads the clipboard and passes the text to InsertDigitsOf; SetLimit
 * records the limit it trims against.
 */
#include "win32/myedit.h"

#include <algorithm>

#include "win32/clipboard.h"

namespace qv::win {

std::wstring DigitsOf(std::wstring_view text) {
  std::wstring digits;
  for (const wchar_t c : text) {
    if (c >= L'0' && c <= L'9') digits.push_back(c);
  }
  return digits;
}

void TMyEdit::Create(HWND parent, int id, Bounds bounds, int dpi) {
  Edit::Create(parent, id, bounds, dpi, ES_NUMBER);
  Subclass();
}

void TMyEdit::SetLimit(int characters) {
  limit_ = characters;
  Edit::SetLimit(characters);
}

void TMyEdit::InsertDigitsOf(std::wstring_view text) {
  if ((::GetWindowLongW(Handle(), GWL_STYLE) & ES_READONLY) != 0) return;
  std::wstring digits = DigitsOf(text);
  if (limit_ > 0) {
    DWORD start = 0;
    DWORD end = 0;
    ::SendMessageW(Handle(), EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                   reinterpret_cast<LPARAM>(&end));
    // Characters that stay after the replace: 8 in the field with 3 selected keeps 5, so a limit
    // of 7 leaves room for 2 digits.
    const int kept = ::GetWindowTextLengthW(Handle()) - static_cast<int>(end - start);
    const int room = std::max(0, limit_ - kept);
    if (static_cast<int>(digits.size()) > room) digits.resize(static_cast<std::size_t>(room));
  }
  ::SendMessageW(Handle(), EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(digits.c_str()));
}

std::optional<LRESULT> TMyEdit::OnMessage(UINT message, WPARAM /*w*/, LPARAM /*l*/) {
  if (message != WM_PASTE) return std::nullopt;
  InsertDigitsOf(ClipboardText(Handle()));
  // 0 marks the paste as handled, so the edit's own paste does not also run.
  return 0;
}

}  // namespace qv::win
