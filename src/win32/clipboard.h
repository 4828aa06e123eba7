// The clipboard's Unicode text.
#pragma once

#include <windows.h>

#include <string>

namespace qv::win {

// Empty when the clipboard holds no text or cannot be opened.
std::wstring ClipboardText(HWND owner);
// Replaces the clipboard's content with `text`; false when it cannot.
bool SetClipboardText(HWND owner, const std::wstring& text);

}  // namespace qv::win
