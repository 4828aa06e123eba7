/*
 * Shows a modal window that asks for an origin and an optional CA file, and returns them as a
 * RegisterEntry, or nothing on cancel. AskRegisterDialog makes a RegisterDialog and calls Run. Run
 * builds the window and its controls through Build, disables the owner and runs its own message
 * loop until an onClick handler or WM_CLOSE sets done_. Only the OK handler fills answer_, so
 * every other way out returns nullopt. The children take the dialog's font because Control::Create
 * asks the parent for WM_GETFONT, and HandleMessage answers that with font_.
 */
#include "win32/register_dialog.h"

#include <commdlg.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/windows/wide_text.h"
#include "win32/wnd.h"

namespace qv::win {
namespace {

constexpr wchar_t kDialogClass[] = L"TRegisterDialog";
constexpr int kWidth = 520;  // client width at 96 DPI
constexpr int kMargin = 12;
constexpr int kLabelWidth = 100;
constexpr int kRowHeight = 22;
constexpr int kButtonWidth = 90;
constexpr int kButtonHeight = 26;

// The ids after the first two count up from 100 in declaration order, so idBrowse is 105.
enum ControlId : int {
  idOk = IDOK,          // Enter
  idCancel = IDCANCEL,  // Esc
  idExplanation = 100,
  idOriginLabel,
  idOrigin,
  idCaLabel,
  idCaFile,
  idBrowse,
};

// Strips spaces, tabs and line breaks at both ends. Empty or all-blank text gives an empty string;
// for example, "  a b \n" gives "a b".
std::wstring Trimmed(const std::wstring& text) {
  const auto first = text.find_first_not_of(L" \t\r\n");
  if (first == std::wstring::npos) return {};
  const auto last = text.find_last_not_of(L" \t\r\n");
  return text.substr(first, last - first + 1);
}

// The height, in 96-DPI pixels, that `text` takes when wrapped to `width`.
int WrappedHeight(HWND window, HFONT font, const std::wstring& text, int width, int dpi) {
  const HDC dc = ::GetDC(window);
  const HGDIOBJ old = ::SelectObject(dc, font);
  RECT box{0, 0, Scale(width, dpi), 0};
  ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box,
              DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EDITCONTROL);
  ::SelectObject(dc, old);
  ::ReleaseDC(window, dc);
  // DrawTextW with DT_CALCRECT only measures, setting box.bottom to the wrapped height in device
  // pixels. MulDiv turns that back into 96-DPI units (40 px at 120 DPI gives 32), and 4 is added
  // to the result.
  return ::MulDiv(box.bottom - box.top, 96, dpi) + 4;
}

// Opens the system file picker seeded with `current`. Returns nullopt when the user cancels or the
// call fails, else the chosen path.
std::optional<std::wstring> PickCaFile(HWND owner, const std::wstring& current) {
  // The buffer is filled with 32768 zeros and `current` is cut to 32767 characters, so a
  // terminator always follows it.
  std::vector<wchar_t> file(32768, L'\0');
  current.copy(file.data(), file.size() - 1);
  // Pairs of display text and pattern, each ended by a zero; the literal's own terminator closes
  // the list.
  const wchar_t filter[] = L"証明書 (*.pem;*.crt)\0*.pem;*.crt\0すべてのファイル (*.*)\0*.*\0";
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof(dialog);
  dialog.hwndOwner = owner;
  dialog.lpstrFilter = filter;
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = file.data();
  dialog.nMaxFile = static_cast<DWORD>(file.size());
  dialog.lpstrTitle = L"CA ファイルを選択してください";
  // OFN_NOCHANGEDIR leaves the process's current directory as it was.
  dialog.Flags = OFN_FILEMUSTEXIST | OFN_HIDEREADONLY | OFN_EXPLORER | OFN_NOCHANGEDIR;
  if (!::GetOpenFileNameW(&dialog)) return std::nullopt;
  return std::wstring(file.data());
}

class RegisterDialog final : public Wnd {
 public:
  RegisterDialog(HWND owner, HFONT font, int dpi) : owner_(owner), font_(font), dpi_(dpi) {}
  ~RegisterDialog() override { DestroyWnd(); }
  RegisterDialog(const RegisterDialog&) = delete;
  RegisterDialog& operator=(const RegisterDialog&) = delete;

  std::optional<RegisterEntry> Run(const RegisterRequest& request) {
    Build(request);
    // The owner is disabled only if it was enabled, so an owner the caller had already disabled is
    // not switched on afterwards.
    const bool ownerWasEnabled = owner_ != nullptr && ::IsWindowEnabled(owner_);
    if (ownerWasEnabled) ::EnableWindow(owner_, FALSE);
    ::ShowWindow(Handle(), SW_SHOW);
    origin_.Focus();
    ::SendMessageW(origin_.Handle(), EM_SETSEL, 0, -1);

    MSG message{};
    // done_ is tested only between messages, so a handler that sets it ends the loop after the
    // message in hand.
    while (!done_) {
      const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
      // GetMessageW returns 0 when it takes WM_QUIT out of the queue.
      if (got == 0) {
        ::PostQuitMessage(static_cast<int>(message.wParam));  // for the outer loop
        break;
      }
      if (got == -1) break;
      // IsDialogMessageW moves focus between WS_TABSTOP controls with Tab and turns Enter and Esc
      // into the two button ids.
      if (::IsDialogMessageW(Handle(), &message)) continue;
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
    // The owner is enabled again before the dialog is destroyed, so activation can go back to it
    // rather than to another program's window.
    if (ownerWasEnabled) ::EnableWindow(owner_, TRUE);
    if (owner_ != nullptr) ::SetActiveWindow(owner_);
    DestroyWnd();
    return answer_;
  }

 private:
  // The window is first made at 100x100 only so the explanation can be measured with its font.
  // Rows are then laid out downward from `top` in 96-DPI units, and SetWindowPos at the end gives
  // the window its real size.
  void Build(const RegisterRequest& request) {
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass{};
    windowClass.hInstance = instance;
    windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kDialogClass;
    // A class that is already registered is accepted, so a second dialog reuses it.
    RegisterWndClass(windowClass);

    const std::wstring explanation = Widen(request.explanation);
    const int textWidth = kWidth - 2 * kMargin;
    // A first window to measure the explanation with the dialog's font.
    constexpr DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    const std::wstring title = Widen(request.title);
    CreateWnd(WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT, kDialogClass, title, style,
              RECT{0, 0, 100, 100}, owner_);
    const int textHeight = WrappedHeight(Handle(), font_, explanation, textWidth, dpi_);

    // For example, with a 40-unit explanation the origin row lands at 64, the CA row at 94 and the
    // buttons at 132, and `top` ends at 170, which becomes the client height.
    int top = kMargin;
    explanation_.Create(Handle(), idExplanation, explanation, {kMargin, top, textWidth, textHeight},
                        dpi_);
    top += textHeight + kMargin;
    const int fieldLeft = kMargin + kLabelWidth;
    originLabel_.Create(Handle(), idOriginLabel, L"接続先(&O):",
                        {kMargin, top + 3, kLabelWidth, kRowHeight}, dpi_);
    origin_.Create(Handle(), idOrigin, {fieldLeft, top, kWidth - kMargin - fieldLeft, kRowHeight},
                   dpi_);
    origin_.SetText(Widen(request.origin));
    top += kRowHeight + 8;
    caLabel_.Create(Handle(), idCaLabel, L"CA ファイル(&C):",
                    {kMargin, top + 3, kLabelWidth, kRowHeight}, dpi_);
    // browseLeft is 520 - 12 - 90 = 418. The CA field runs from 112 to 6 short of it, a width of
    // 300.
    const int browseLeft = kWidth - kMargin - kButtonWidth;
    caFile_.Create(Handle(), idCaFile, {fieldLeft, top, browseLeft - 6 - fieldLeft, kRowHeight},
                   dpi_);
    caFile_.SetText(Widen(request.caFile));
    browse_.Create(Handle(), idBrowse, L"参照(&B)...",
                   {browseLeft, top - 2, kButtonWidth, kButtonHeight}, dpi_);
    top += kRowHeight + kMargin + 4;
    // OK sits one button width plus 6 to the left of Cancel, at 322. BS_DEFPUSHBUTTON makes it the
    // Enter target.
    ok_.Create(Handle(), idOk, L"OK",
               {kWidth - kMargin - 2 * kButtonWidth - 6, top, kButtonWidth, kButtonHeight}, dpi_,
               BS_DEFPUSHBUTTON);
    cancel_.Create(Handle(), idCancel, L"キャンセル",
                   {kWidth - kMargin - kButtonWidth, top, kButtonWidth, kButtonHeight}, dpi_);
    top += kButtonHeight + kMargin;

    ok_.onClick = [this] {
      // Only OK fills answer_. The origin is trimmed, but the CA path is kept as typed.
      answer_ = RegisterEntry{Narrow(Trimmed(origin_.Text())), Narrow(caFile_.Text())};
      done_ = true;
    };
    cancel_.onClick = [this] { done_ = true; };
    browse_.onClick = [this] {
      // Cancelling the picker leaves the field unchanged.
      if (const auto picked = PickCaFile(Handle(), caFile_.Text())) caFile_.SetText(*picked);
    };

    // The frame around the client area, centred on the owner.
    RECT frame{0, 0, Scale(kWidth, dpi_), Scale(top, dpi_)};
    ::AdjustWindowRectEx(&frame, style, FALSE, WS_EX_DLGMODALFRAME);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    RECT around{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
    if (owner_ != nullptr) ::GetWindowRect(owner_, &around);
    // Centred on the owner's window (or on the screen when there is no owner) and clamped at 0.
    // For example, a 540-wide frame over an owner spanning 0 to 800 starts at 130.
    const int left = std::max(0L, around.left + (around.right - around.left - width) / 2);
    const int y = std::max(0L, around.top + (around.bottom - around.top - height) / 2);
    ::SetWindowPos(Handle(), nullptr, left, y, width, height, SWP_NOZORDER);
  }

  LRESULT HandleMessage(UINT message, WPARAM w, LPARAM l) override {
    switch (message) {
      case WM_GETFONT:
        return reinterpret_cast<LRESULT>(font_);
      // Default handling would destroy the window while Run's loop still uses it; instead, Run
      // destroys it after the loop.
      case WM_CLOSE:
        done_ = true;  // as キャンセル
        return 0;
      default:
        break;
    }
    return DefaultHandling(message, w, l);
  }

  HWND owner_;
  HFONT font_;
  int dpi_;
  bool done_ = false;
  std::optional<RegisterEntry> answer_;
  TextBlock explanation_;
  TextBlock originLabel_;
  Edit origin_;
  TextBlock caLabel_;
  Edit caFile_;
  Button browse_;
  Button ok_;
  Button cancel_;
};

}  // namespace

std::optional<RegisterEntry> AskRegisterDialog(HWND owner, HFONT font, int dpi,
                                               const RegisterRequest& request) {
  // The dialog object lives only for this call, and its destructor destroys any window Run left
  // behind.
  RegisterDialog dialog(owner, font, dpi);
  return dialog.Run(request);
}

}  // namespace qv::win
