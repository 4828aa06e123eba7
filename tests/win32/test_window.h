// A hidden top-level window for the control tests, destroyed with the test.
#pragma once

#include <windows.h>

#include "win32/wnd.h"

namespace qv::win::testing {

inline LRESULT CALLBACK PlainProc(HWND hwnd, UINT message, WPARAM w, LPARAM l) {
  return ::DefWindowProcW(hwnd, message, w, l);
}

inline const wchar_t* PlainClass() {
  // The class is registered by this initializer on the first call only; later calls return the
  // same name.
  static const wchar_t* name = [] {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = PlainProc;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"QvTestWindow";
    ::RegisterClassW(&windowClass);
    return L"QvTestWindow";
  }();
  return name;
}

inline UniqueWindow MakeWindow(HWND parent = nullptr) {
  // With a parent the window is a visible child; without one it is a visible top-level overlapped
  // window.
  const DWORD style = parent != nullptr ? WS_CHILD | WS_VISIBLE : WS_OVERLAPPEDWINDOW | WS_VISIBLE;
  return UniqueWindow(::CreateWindowExW(0, PlainClass(), L"test", style, 0, 0, 300, 300, parent,
                                        nullptr, ::GetModuleHandleW(nullptr), nullptr));
}

}  // namespace qv::win::testing
