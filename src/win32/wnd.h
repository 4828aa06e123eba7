// Small owners and control classes over the Win32 window API: the window
// thread builds the controls of the main window from these, and each control
// reports what the user did through its callbacks.
//
// Child windows belong to their parent window and die with it; a Control
// only names its child. Owned handles (the top-level window, fonts, COM
// objects) sit in the owners below.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace qv::win {

struct WindowDestroyer {
  void operator()(HWND window) const {
    if (window != nullptr && ::IsWindow(window)) ::DestroyWindow(window);
  }
};
using UniqueWindow = std::unique_ptr<std::remove_pointer_t<HWND>, WindowDestroyer>;

struct GdiObjectDeleter {
  void operator()(HGDIOBJ object) const {
    if (object != nullptr) ::DeleteObject(object);
  }
};
using UniqueFont = std::unique_ptr<std::remove_pointer_t<HFONT>, GdiObjectDeleter>;
using UniqueBrush = std::unique_ptr<std::remove_pointer_t<HBRUSH>, GdiObjectDeleter>;

// COM for the calling thread, single-threaded apartment, while it lives.
class ComApartment {
 public:
  ComApartment();
  ~ComApartment();
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  bool Ready() const { return ready_; }

 private:
  bool ready_ = false;
};

// Registers the common control classes the window uses (version 6 through
// the program's manifest).
void InitializeCommonControls();

// A font of the given pixel height (at 96 DPI, scaled by `dpi`), Shift-JIS
// character set.
UniqueFont MakeFont(std::wstring_view face, int pixelHeight, int dpi);

// The system DPI the window is laid out for (96 when unknown).
int SystemDpi();
inline int Scale(int pixels, int dpi) {
  return ::MulDiv(pixels, dpi, 96);
}

// A window of one of the program's own classes, owned by this object. Its
// window procedure reaches the object from the very first message
// CreateWindowExW sends (WM_GETMINMAXINFO and WM_NCCALCSIZE come while it is
// still running), so HandleMessage always sees the real handle and the
// default handling always works on the real window: the system's frame and
// caption depend on it.
//
// A derived class calls DestroyWnd() in its destructor, while the members its
// HandleMessage uses still exist.
class Wnd {
 public:
  Wnd() = default;
  virtual ~Wnd();
  Wnd(const Wnd&) = delete;
  Wnd& operator=(const Wnd&) = delete;

  HWND Handle() const { return hwnd_; }

 protected:
  // Registers a class whose windows are run by Wnd objects; once per name.
  static void RegisterWndClass(WNDCLASSEXW windowClass);
  // Creates the window; throws when the system refuses.
  void CreateWnd(DWORD exStyle, const wchar_t* className, std::wstring_view title, DWORD style,
                 RECT bounds, HWND owner);
  void DestroyWnd();

  // Every message of the window, from the first on, but the notifications
  // of its Control children (WM_COMMAND, WM_NOTIFY, WM_DRAWITEM), which go to
  // the Control that sent them. An exception is shown in the error box and
  // the message answered with 0.
  virtual LRESULT HandleMessage(UINT message, WPARAM w, LPARAM l);
  LRESULT DefaultHandling(UINT message, WPARAM w, LPARAM l) {
    return ::DefWindowProcW(hwnd_, message, w, l);
  }

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM w, LPARAM l);

  HWND hwnd_ = nullptr;  // owned; cleared by WM_NCDESTROY
};

// Where a control sits, in pixels at 96 DPI, relative to the window's client
// area.
struct Bounds {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

// One child window. A Wnd parent hands it its own WM_COMMAND, WM_NOTIFY and
// WM_DRAWITEM notifications.
class Control {
 public:
  Control() = default;
  virtual ~Control();
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  HWND Handle() const { return hwnd_; }
  int Id() const { return id_; }

  void SetText(std::wstring_view text);
  std::wstring Text() const;
  void Enable(bool enabled);
  bool Enabled() const;
  void SetFont(HFONT font);
  void Focus();
  void Invalidate();

  // The Control whose child window `window` is; null for any other window.
  static Control* Of(HWND window);

  // The parent's notifications for this control.
  virtual void OnCommand(WORD /*code*/) {}
  virtual LRESULT OnNotify(const NMHDR& /*header*/) { return 0; }
  virtual bool OnDrawItem(const DRAWITEMSTRUCT& /*item*/) { return false; }

  // Messages sent to this control, before its own window procedure; return
  // a result to keep the message from it.
  std::function<std::optional<LRESULT>(UINT, WPARAM, LPARAM)> onMessage;

 protected:
  // Creates the child window; `bounds` are scaled by `dpi`.
  void Create(HWND parent, int id, const wchar_t* className, std::wstring_view text, DWORD style,
              DWORD exStyle, Bounds bounds, int dpi);
  // Routes this control's own messages through onMessage and OnMessage().
  void Subclass();
  virtual std::optional<LRESULT> OnMessage(UINT /*message*/, WPARAM /*w*/, LPARAM /*l*/) {
    return std::nullopt;
  }

 private:
  static LRESULT CALLBACK SubclassProc(HWND hwnd, UINT message, WPARAM w, LPARAM l,
                                       UINT_PTR idSubclass, DWORD_PTR refData);

  HWND hwnd_ = nullptr;
  int id_ = 0;
  bool subclassed_ = false;
};

class Button : public Control {
 public:
  void Create(HWND parent, int id, std::wstring_view text, Bounds bounds, int dpi,
              DWORD extraStyle = 0);
  std::function<void()> onClick;
  void OnCommand(WORD code) override;
};

// Check box and radio button: BS_AUTO* styles; setting the state from the
// program runs no reaction.
class CheckButton : public Button {
 public:
  void CreateCheckBox(HWND parent, int id, std::wstring_view text, Bounds bounds, int dpi,
                      DWORD extraStyle = 0);
  void CreateRadio(HWND parent, int id, std::wstring_view text, Bounds bounds, int dpi,
                   DWORD extraStyle = 0);
  bool Checked() const;
  void SetChecked(bool checked);
};

class GroupBox : public Control {
 public:
  void Create(HWND parent, int id, std::wstring_view text, Bounds bounds, int dpi);
};

// A static text that takes the size of its text in `font`.
class Label : public Control {
 public:
  void Create(HWND parent, int id, std::wstring_view text, int left, int top, int dpi, HFONT font,
              DWORD extraStyle = 0);
  // Sets the text and resizes to it; the right edge stays where it is when
  // `rightAligned`.
  void SetTextFitted(std::wstring_view text, bool rightAligned);
  // Keeps the label's bottom at or above `bottom` (client pixels, scaled),
  // so a tall font does not reach into the control below.
  void LimitBottom(int bottom) { limitBottom_ = bottom; }

 private:
  SIZE TextSize(std::wstring_view text) const;
  HFONT font_ = nullptr;
  int limitBottom_ = 0;
};

// A static text of a fixed size; it wraps at its width.
class TextBlock : public Control {
 public:
  void Create(HWND parent, int id, std::wstring_view text, Bounds bounds, int dpi);
};

class Edit : public Control {
 public:
  void Create(HWND parent, int id, Bounds bounds, int dpi, DWORD extraStyle = 0);
  void SetLimit(int characters);
};

class ComboList : public Control {
 public:
  // A drop-down list without free text; `bounds.height` is the closed height.
  void Create(HWND parent, int id, Bounds bounds, int dpi, int visibleRows);
  void Add(std::wstring_view text);
  int Selected() const;  // -1: none
  void Select(int index);
};

class ProgressBar : public Control {
 public:
  void Create(HWND parent, int id, Bounds bounds, int dpi);
  void SetRange(int maximum);
  int Maximum() const;
  void SetPosition(int position);
};

// The tooltip of one control; with an empty text none is shown.
class ToolTip {
 public:
  // `tool` must take mouse messages (a static control needs SS_NOTIFY).
  void Attach(HWND owner, HWND tool);
  void SetText(std::wstring_view text);
  HWND Handle() const { return window_.get(); }

 private:
  UniqueWindow window_;
  HWND owner_ = nullptr;
  HWND tool_ = nullptr;
  std::wstring text_;
};

}  // namespace qv::win
