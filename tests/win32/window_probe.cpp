// Reads another program's top-level window through the Windows API, from
// outside, and prints it as shell assignments:
//
//   window_probe.exe [--wait SECONDS] CLASS [TITLE]
//
//   client_width, client_height   GetClientRect
//   window_left, window_top,
//   window_width, window_height   GetWindowRect
//   frame_width, frame_height     the frame the system gives this client
//                                 size with the window's styles
//                                 (AdjustWindowRectEx)
//   client_left, client_top       the client area's origin on the screen
//   style, ex_style               in hexadecimal
//   system_dpi                    the system DPI
//
// Exit code 0 when the window was found, 1 otherwise. The probe is DPI
// aware, so it reads the same pixels the window was laid out in.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

int wmain(int argc, wchar_t** argv) {
  ::SetProcessDPIAware();
  int arg = 1;
  int waitSeconds = 0;
  if (arg + 1 < argc && std::wcscmp(argv[arg], L"--wait") == 0) {
    waitSeconds = ::_wtoi(argv[arg + 1]);
    arg += 2;
  }
  if (arg >= argc) {
    std::fprintf(stderr, "usage: window_probe [--wait SECONDS] CLASS [TITLE]\n");
    return 2;
  }
  const wchar_t* className = argv[arg];
  const wchar_t* title = arg + 1 < argc ? argv[arg + 1] : nullptr;

  HWND window = nullptr;
  const ULONGLONG deadline = ::GetTickCount64() + static_cast<ULONGLONG>(waitSeconds) * 1000;
  for (;;) {
    window = ::FindWindowW(className, title);
    if (window != nullptr && ::IsWindowVisible(window)) break;
    if (::GetTickCount64() >= deadline) {
      std::fprintf(stderr, "window_probe: no visible window of that class and title\n");
      return 1;
    }
    ::Sleep(100);
  }

  RECT client{};
  RECT outer{};
  ::GetClientRect(window, &client);
  ::GetWindowRect(window, &outer);
  POINT origin{0, 0};
  ::ClientToScreen(window, &origin);
  const auto style = static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_STYLE));
  const auto exStyle = static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_EXSTYLE));
  RECT frame = client;
  ::AdjustWindowRectEx(&frame, style, ::GetMenu(window) != nullptr, exStyle);

  const HDC screen = ::GetDC(nullptr);
  const int dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
  ::ReleaseDC(nullptr, screen);

  std::printf("client_width=%ld\nclient_height=%ld\n", client.right - client.left,
              client.bottom - client.top);
  std::printf("window_left=%ld\nwindow_top=%ld\n", outer.left, outer.top);
  std::printf("window_width=%ld\nwindow_height=%ld\n", outer.right - outer.left,
              outer.bottom - outer.top);
  std::printf("frame_width=%ld\nframe_height=%ld\n", frame.right - frame.left,
              frame.bottom - frame.top);
  std::printf("client_left=%ld\nclient_top=%ld\n", origin.x, origin.y);
  std::printf("style=0x%08lx\nex_style=0x%08lx\n", static_cast<unsigned long>(style),
              static_cast<unsigned long>(exStyle));
  std::printf("system_dpi=%d\n", dpi);
  return 0;
}
