/*
 * Wraps Win32 windows and common controls in C++ objects. A Wnd subclass registers a class whose
 * procedure is WindowProc. CreateWnd hands the object to that procedure through the thread-local
 * tCreating, which the first message stores in GWLP_USERDATA; later messages go to the virtual
 * HandleMessage. A Control object is found from its child window through a window property, so a
 * parent's WindowProc forwards WM_COMMAND, WM_NOTIFY and WM_DRAWITEM to the child's object before
 * its own handler runs. The control classes build on Control::Create, which passes each bound
 * through Scale with the given DPI.
 */
#include "win32/wnd.h"

#include <commctrl.h>
#include <objbase.h>

#include <stdexcept>
#include <vector>

#include "win32/error_box.h"

namespace qv::win {

ComApartment::ComApartment() {
  // When the thread already has the other apartment kind, the call fails, ready_ stays false and
  // nothing is balanced later.
  const HRESULT result = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  ready_ = SUCCEEDED(result);  // S_FALSE: already initialised, still to be balanced
}

ComApartment::~ComApartment() {
  if (ready_) ::CoUninitialize();
}

void InitializeCommonControls() {
  // The progress bar and tooltip classes used below are registered here, so this must run before
  // they are created.
  INITCOMMONCONTROLSEX controls{sizeof(controls),
                                ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS | ICC_BAR_CLASSES};
  ::InitCommonControlsEx(&controls);
}

UniqueFont MakeFont(std::wstring_view face, int pixelHeight, int dpi) {
  LOGFONTW font{};
  // A negative height asks for the character height rather than the cell height.
  font.lfHeight = -Scale(pixelHeight, dpi);
  font.lfWeight = FW_NORMAL;
  font.lfCharSet = SHIFTJIS_CHARSET;
  font.lfOutPrecision = OUT_DEFAULT_PRECIS;
  font.lfClipPrecision = CLIP_DEFAULT_PRECIS;
  font.lfQuality = DEFAULT_QUALITY;
  font.lfPitchAndFamily = VARIABLE_PITCH | FF_SWISS;
  // Face names longer than 31 characters are cut, and the zeroed struct supplies the terminator.
  face.copy(font.lfFaceName, std::size(font.lfFaceName) - 1);
  return UniqueFont(::CreateFontIndirectW(&font));
}

int SystemDpi() {
  const HDC screen = ::GetDC(nullptr);
  // Returns 96 when there is no screen DC or no positive value.
  if (screen == nullptr) return 96;
  const int dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
  ::ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : 96;
}

// ---------------------------------------------------------------------------
// Wnd

namespace {

// The object whose window CreateWindowExW is making on this thread; taken by
// the window procedure at the window's first message.
thread_local Wnd* tCreating = nullptr;

// The window property that leads from a child window to its Control.
constexpr const wchar_t* kControlProperty = L"qv.Control";

// A notification of a Control child, handed to it; nullopt for any other
// message.
std::optional<LRESULT> ForwardToControl(UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_COMMAND:
      // For control notifications lParam is the sending child. Menu and accelerator commands carry
      // 0, so Of yields null and the parent's own handler gets them.
      if (Control* control = Control::Of(reinterpret_cast<HWND>(l))) {
        control->OnCommand(HIWORD(w));
        return 0;
      }
      break;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(l);
      // The control's own result goes back as the reply.
      if (Control* control = Control::Of(header->hwndFrom)) return control->OnNotify(*header);
      break;
    }
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(l);
      // For menus hwndItem holds a menu rather than a window, so it is not looked up.
      if (item->CtlType == ODT_MENU) break;
      if (Control* control = Control::Of(item->hwndItem)) {
        return control->OnDrawItem(*item) ? TRUE : FALSE;
      }
      break;
    }
    default:
      break;
  }
  return std::nullopt;
}

}  // namespace

Wnd::~Wnd() {
  DestroyWnd();
}

void Wnd::RegisterWndClass(WNDCLASSEXW windowClass) {
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = WindowProc;
  if (windowClass.hInstance == nullptr) windowClass.hInstance = ::GetModuleHandleW(nullptr);
  // A class that is already registered is accepted, so several objects can share one class.
  if (::RegisterClassExW(&windowClass) == 0 && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    throw std::runtime_error("RegisterClassExW failed");
  }
}

void Wnd::CreateWnd(DWORD exStyle, const wchar_t* className, std::wstring_view title, DWORD style,
                    RECT bounds, HWND owner) {
  // hwnd_ is filled in by WindowProc at the first message, not from CreateWindowExW's return
  // value.
  if (hwnd_ != nullptr) throw std::logic_error("window made twice");
  const std::wstring caption(title);
  // The outer value is saved and restored, so a window made while another is being created does
  // not lose that window's pending object.
  Wnd* const outer = tCreating;
  tCreating = this;
  const HWND made =
      ::CreateWindowExW(exStyle, className, caption.c_str(), style, bounds.left, bounds.top,
                        bounds.right - bounds.left, bounds.bottom - bounds.top, owner, nullptr,
                        ::GetModuleHandleW(nullptr), nullptr);
  tCreating = outer;
  if (made == nullptr) throw std::runtime_error("CreateWindowExW failed");
}

void Wnd::DestroyWnd() {
  // IsWindow guards against a handle that was already destroyed. hwnd_ is null afterwards either
  // way, so repeated calls do nothing.
  if (hwnd_ != nullptr && ::IsWindow(hwnd_)) ::DestroyWindow(hwnd_);
  hwnd_ = nullptr;
}

LRESULT Wnd::HandleMessage(UINT message, WPARAM w, LPARAM l) {
  return DefaultHandling(message, w, l);
}

LRESULT CALLBACK Wnd::WindowProc(HWND hwnd, UINT message, WPARAM w, LPARAM l) {
  // Once attached, the object pointer lives in GWLP_USERDATA. Before that, the first message seen
  // while tCreating is set attaches it.
  auto* self = reinterpret_cast<Wnd*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self == nullptr && tCreating != nullptr) {
    self = tCreating;
    tCreating = nullptr;  // a window its handlers make is not this one
    self->hwnd_ = hwnd;
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  // Messages that arrive with no object go to default handling.
  if (self == nullptr) return ::DefWindowProcW(hwnd, message, w, l);
  LRESULT result = 0;
  // An exception from a handler is shown in an error box and the message is answered with 0, so
  // the exception does not leave the callback.
  try {
    const std::optional<LRESULT> forwarded = ForwardToControl(message, w, l);
    result = forwarded ? *forwarded : self->HandleMessage(message, w, l);
  } catch (...) {
    ShowErrorBox(hwnd, std::current_exception());
  }
  // The object is detached only after WM_NCDESTROY has been handled, so HandleMessage still sees
  // that message.
  if (message == WM_NCDESTROY) {
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    self->hwnd_ = nullptr;
  }
  return result;
}

// ---------------------------------------------------------------------------
// Control

Control::~Control() {
  // The child may already be gone along with its parent; then there is nothing to detach.
  if (!::IsWindow(hwnd_)) return;
  if (subclassed_) ::RemoveWindowSubclass(hwnd_, SubclassProc, 0);
  ::RemovePropW(hwnd_, kControlProperty);
}

// Null, or a window without the property, gives null.
Control* Control::Of(HWND window) {
  if (window == nullptr) return nullptr;
  return static_cast<Control*>(::GetPropW(window, kControlProperty));
}

void Control::Create(HWND parent, int id, const wchar_t* className, std::wstring_view text,
                     DWORD style, DWORD exStyle, Bounds bounds, int dpi) {
  const std::wstring caption(text);
  id_ = id;
  // The id goes in the menu argument, which for a child window is its control id, so WM_COMMAND
  // carries it.
  hwnd_ = ::CreateWindowExW(
      exStyle, className, caption.c_str(), WS_CHILD | WS_VISIBLE | style, Scale(bounds.left, dpi),
      Scale(bounds.top, dpi), Scale(bounds.width, dpi), Scale(bounds.height, dpi), parent,
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), ::GetModuleHandleW(nullptr), nullptr);
  if (hwnd_ == nullptr) throw std::runtime_error("CreateWindowExW failed");
  ::SetPropW(hwnd_, kControlProperty, this);
  // The parent's answer to WM_GETFONT is applied; a null answer leaves the control's font
  // unchanged.
  SetFont(reinterpret_cast<HFONT>(::SendMessageW(parent, WM_GETFONT, 0, 0)));
}

void Control::Subclass() {
  // Calling again does nothing once the window is subclassed.
  if (subclassed_) return;
  subclassed_ = ::SetWindowSubclass(hwnd_, SubclassProc, 0, reinterpret_cast<DWORD_PTR>(this));
}

LRESULT CALLBACK Control::SubclassProc(HWND hwnd, UINT message, WPARAM w, LPARAM l,
                                       UINT_PTR /*idSubclass*/, DWORD_PTR refData) {
  auto* self = reinterpret_cast<Control*>(refData);
  // The subclass is removed at WM_NCDESTROY, so the destructor finds nothing to undo.
  if (message == WM_NCDESTROY) {
    ::RemoveWindowSubclass(hwnd, SubclassProc, 0);
    self->subclassed_ = false;
    return ::DefSubclassProc(hwnd, message, w, l);
  }
  // The onMessage callback goes first, then the virtual OnMessage. The first one to return a value
  // wins; otherwise default handling runs.
  if (self->onMessage) {
    if (const std::optional<LRESULT> handled = self->onMessage(message, w, l)) return *handled;
  }
  if (const std::optional<LRESULT> handled = self->OnMessage(message, w, l)) return *handled;
  return ::DefSubclassProc(hwnd, message, w, l);
}

void Control::SetText(std::wstring_view text) {
  const std::wstring value(text);
  ::SetWindowTextW(hwnd_, value.c_str());
}

std::wstring Control::Text() const {
  const int length = ::GetWindowTextLengthW(hwnd_);
  // One extra character is allowed for the terminator. The count actually copied, not the reported
  // length, sizes the result, and a failure gives an empty string.
  std::vector<wchar_t> buffer(static_cast<std::size_t>(length) + 1);
  const int got = ::GetWindowTextW(hwnd_, buffer.data(), length + 1);
  return std::wstring(buffer.data(), static_cast<std::size_t>(got > 0 ? got : 0));
}

void Control::Enable(bool enabled) {
  ::EnableWindow(hwnd_, enabled ? TRUE : FALSE);
}

bool Control::Enabled() const {
  return ::IsWindowEnabled(hwnd_) != FALSE;
}

void Control::SetFont(HFONT font) {
  // A null font is ignored; TRUE makes the control redraw.
  if (font != nullptr) ::SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
}

void Control::Focus() {
  ::SetFocus(hwnd_);
}

void Control::Invalidate() {
  ::InvalidateRect(hwnd_, nullptr, TRUE);
}

// ---------------------------------------------------------------------------
// Buttons

void Button::Create(HWND parent, int id, std::wstring_view text, Bounds bounds, int dpi,
                    DWORD extraStyle) {
  Control::Create(parent, id, WC_BUTTONW, text, BS_PUSHBUTTON | WS_TABSTOP | extraStyle, 0, bounds,
                  dpi);
}

void Button::OnCommand(WORD code) {
  // onClick runs only for BN_CLICKED, and only when one is set.
  if (code == BN_CLICKED && onClick) onClick();
}

void CheckButton::CreateCheckBox(HWND parent, int id, std::wstring_view text, Bounds bounds,
                                 int dpi, DWORD extraStyle) {
  Control::Create(parent, id, WC_BUTTONW, text, BS_AUTOCHECKBOX | WS_TABSTOP | extraStyle, 0,
                  bounds, dpi);
}

void CheckButton::CreateRadio(HWND parent, int id, std::wstring_view text, Bounds bounds, int dpi,
                              DWORD extraStyle) {
  Control::Create(parent, id, WC_BUTTONW, text, BS_AUTORADIOBUTTON | extraStyle, 0, bounds, dpi);
}

bool CheckButton::Checked() const {
  return ::SendMessageW(Handle(), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void CheckButton::SetChecked(bool checked) {
  ::SendMessageW(Handle(), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

void GroupBox::Create(HWND parent, int id, std::wstring_view text, Bounds bounds, int dpi) {
  Control::Create(parent, id, WC_BUTTONW, text, BS_GROUPBOX, 0, bounds, dpi);
}

// ---------------------------------------------------------------------------
// Label

void Label::Create(HWND parent, int id, std::wstring_view text, int left, int top, int dpi,
                   HFONT font, DWORD extraStyle) {
  // font_ is kept for TextSize. The label starts with zero size, and SetTextFitted sizes it to the
  // text.
  font_ = font;
  Control::Create(parent, id, WC_STATICW, text, SS_LEFT | SS_NOPREFIX | extraStyle, 0,
                  Bounds{left, top, 0, 0}, dpi);
  SetFont(font);
  SetTextFitted(text, false);
}

SIZE Label::TextSize(std::wstring_view text) const {
  SIZE size{0, 0};
  const HDC dc = ::GetDC(Handle());
  if (dc == nullptr) return size;
  const HGDIOBJ old = ::SelectObject(dc, font_);
  ::GetTextExtentPoint32W(dc, text.data(), static_cast<int>(text.size()), &size);
  TEXTMETRICW metrics{};
  ::GetTextMetricsW(dc, &metrics);
  // The height comes from the font's line height rather than the extent, so every text in one font
  // gets the same height.
  size.cy = metrics.tmHeight;
  ::SelectObject(dc, old);
  ::ReleaseDC(Handle(), dc);
  return size;
}

void Label::SetTextFitted(std::wstring_view text, bool rightAligned) {
  RECT rect{};
  ::GetWindowRect(Handle(), &rect);
  ::MapWindowPoints(nullptr, ::GetParent(Handle()), reinterpret_cast<POINT*>(&rect), 2);
  SIZE size = TextSize(text);
  // limitBottom_ clips the height only when it lies below the top. For example, top 100, height 16
  // and limit 110 give a height of 10.
  if (limitBottom_ > rect.top && rect.top + size.cy > limitBottom_)
    size.cy = limitBottom_ - rect.top;
  // Right-aligned labels keep their right edge: right 200 and width 50 give left 150.
  const int left = rightAligned ? rect.right - size.cx : rect.left;
  SetText(text);
  ::SetWindowPos(Handle(), nullptr, left, rect.top, size.cx, size.cy,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  // The parent's background under the old, wider text is painted again.
  RECT old = rect;
  ::InvalidateRect(::GetParent(Handle()), &old, TRUE);
  Invalidate();
}

void TextBlock::Create(HWND parent, int id, std::wstring_view text, Bounds bounds, int dpi) {
  // SS_EDITCONTROL wraps lines as an edit control does, matching the DT_EDITCONTROL measurement in
  // WrappedHeight.
  Control::Create(parent, id, WC_STATICW, text, SS_LEFT | SS_EDITCONTROL, 0, bounds, dpi);
}

// ---------------------------------------------------------------------------
// Edit, combo box, progress bar

void Edit::Create(HWND parent, int id, Bounds bounds, int dpi, DWORD extraStyle) {
  // WS_EX_CLIENTEDGE gives the sunken border, and ES_AUTOHSCROLL lets text run past the visible
  // width.
  Control::Create(parent, id, WC_EDITW, L"", ES_LEFT | ES_AUTOHSCROLL | WS_TABSTOP | extraStyle,
                  WS_EX_CLIENTEDGE, bounds, dpi);
}

void Edit::SetLimit(int characters) {
  ::SendMessageW(Handle(), EM_LIMITTEXT, static_cast<WPARAM>(characters), 0);
}

void ComboList::Create(HWND parent, int id, Bounds bounds, int dpi, int visibleRows) {
  // The height given to a combo box is that of the open list; the closed box
  // takes its height from the selection field.
  Bounds open = bounds;
  // For example, a height of 22 with 8 rows makes the created height 198.
  open.height = bounds.height * (visibleRows + 1);
  Control::Create(parent, id, WC_COMBOBOXW, L"", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 0,
                  open, dpi);
  ::SendMessageW(Handle(), CB_SETMINVISIBLE, static_cast<WPARAM>(visibleRows), 0);
  RECT closed{};
  ::GetWindowRect(Handle(), &closed);
  // An index of -1 asks for the selection field's height; the rest of the closed box is its frame.
  const int field = static_cast<int>(::SendMessageW(Handle(), CB_GETITEMHEIGHT, -1, 0));
  const int frame = (closed.bottom - closed.top) - field;
  const int wanted = Scale(bounds.height, dpi);
  // For example, a closed box of 21 with a field of 15 gives a frame of 6. A wanted height of 22
  // then sets the field to 16, so the closed box comes out at 22. Nothing changes when the box is
  // already at least that tall or the frame cannot be measured.
  if (frame > 0 && wanted > frame) {
    ::SendMessageW(Handle(), CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), wanted - frame);
  }
}

void ComboList::Add(std::wstring_view text) {
  const std::wstring entry(text);
  ::SendMessageW(Handle(), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.c_str()));
}

int ComboList::Selected() const {
  const LRESULT index = ::SendMessageW(Handle(), CB_GETCURSEL, 0, 0);
  // Gives -1 when nothing is selected.
  return index == CB_ERR ? -1 : static_cast<int>(index);
}

void ComboList::Select(int index) {
  ::SendMessageW(Handle(), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

void ProgressBar::Create(HWND parent, int id, Bounds bounds, int dpi) {
  Control::Create(parent, id, PROGRESS_CLASSW, L"", 0, 0, bounds, dpi);
}

// The range runs from 0 to maximum.
void ProgressBar::SetRange(int maximum) {
  ::SendMessageW(Handle(), PBM_SETRANGE32, 0, maximum);
}

int ProgressBar::Maximum() const {
  // FALSE asks for the upper limit.
  return static_cast<int>(::SendMessageW(Handle(), PBM_GETRANGE, FALSE, 0));
}

void ProgressBar::SetPosition(int position) {
  ::SendMessageW(Handle(), PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

// ---------------------------------------------------------------------------
// ToolTip

namespace {

TTTOOLINFOW ToolInfo(HWND owner, HWND tool, std::wstring& text) {
  TTTOOLINFOW info{};
  info.cbSize = sizeof(info);
  // TTF_IDISHWND makes uId the tool's window handle, so the tip covers the whole window.
  // TTF_SUBCLASS lets the tooltip watch that window's mouse messages itself.
  info.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  info.hwnd = owner;
  info.uId = reinterpret_cast<UINT_PTR>(tool);
  // Points into the caller's string, so `text` must outlive the message sent with this record.
  info.lpszText = text.data();
  return info;
}

}  // namespace

void ToolTip::Attach(HWND owner, HWND tool) {
  owner_ = owner;
  tool_ = tool;
  // WS_EX_TOPMOST keeps the tip above other windows, and TTS_ALWAYSTIP shows it even when the
  // owner is inactive.
  window_.reset(::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                                  WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT,
                                  CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, owner, nullptr,
                                  ::GetModuleHandleW(nullptr), nullptr));
  if (!window_) throw std::runtime_error("CreateWindowExW (tooltip) failed");
  // Any text given by SetText before Attach is used here. The tip starts inactive until SetText
  // supplies non-empty text.
  TTTOOLINFOW info = ToolInfo(owner_, tool_, text_);
  ::SendMessageW(window_.get(), TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info));
  ::SendMessageW(window_.get(), TTM_ACTIVATE, FALSE, 0);
}

void ToolTip::SetText(std::wstring_view text) {
  text_ = std::wstring(text);
  // Before Attach, the text is only stored.
  if (!window_) return;
  TTTOOLINFOW info = ToolInfo(owner_, tool_, text_);
  ::SendMessageW(window_.get(), TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&info));
  ::SendMessageW(window_.get(), TTM_ACTIVATE, text_.empty() ? FALSE : TRUE, 0);
}

}  // namespace qv::win
