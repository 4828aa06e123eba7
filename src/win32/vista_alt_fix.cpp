/*
 * Keeps a subclass watcher on each window the FormList names, and repaints a window once it has
 * handled WM_UPDATEUISTATE. ApplicationEventsIdle brings watchers_ in line with the list by mark
 * and sweep on each TFormObj's used flag. It makes watchers for new windows, drops those whose
 * windows left the list, then lets each remaining watcher repaint. The repaint covers the whole
 * child tree, or only buttons and static texts, as RepaintAll was set when the watcher was made.
 * With active_ false nothing is watched.
 */
#include "win32/vista_alt_fix.h"

#include <commctrl.h>
#include <uxtheme.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "win32/system_version.h"

namespace qv::win {
namespace {

// Class names are read into 64 characters and compared ordinally, ignoring case. A failed read
// gives false.
bool IsClass(HWND window, std::wstring_view name) {
  std::array<wchar_t, 64> buffer{};
  const int length = ::GetClassNameW(window, buffer.data(), static_cast<int>(buffer.size()));
  return length > 0 && ::CompareStringOrdinal(buffer.data(), length, name.data(),
                                              static_cast<int>(name.size()), TRUE) == CSTR_EQUAL;
}

void Redraw(HWND window) {
  ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME);
}

// The window, then each child in child order, down the whole tree.
void RepaintFull(HWND window) {
  Redraw(window);
  for (HWND child = ::GetWindow(window, GW_CHILD); child != nullptr;
       child = ::GetWindow(child, GW_HWNDNEXT)) {
    RepaintFull(child);
  }
}

// Only the buttons (push buttons, check boxes, radio buttons) and static
// texts; owner-drawn buttons draw their cues themselves. Pages of a tab
// control other than the shown one are passed over.
void RepaintSelective(HWND window) {
  // Buttons and statics end the descent; any other window is treated as a container whose children
  // are searched.
  if (IsClass(window, WC_BUTTONW)) {
    const LONG kind = ::GetWindowLongW(window, GWL_STYLE) & BS_TYPEMASK;
    if (kind != BS_OWNERDRAW) Redraw(window);
    return;
  }
  if (IsClass(window, WC_STATICW)) {
    Redraw(window);
    return;
  }
  for (HWND child = ::GetWindow(window, GW_CHILD); child != nullptr;
       child = ::GetWindow(child, GW_HWNDNEXT)) {
    // Only hidden children of a tab control are skipped; hidden children elsewhere are still
    // searched.
    if (!::IsWindowVisible(child) && IsClass(window, WC_TABCONTROLW)) continue;
    RepaintSelective(child);
  }
}

}  // namespace

bool VistaWithTheme() {
  const std::optional<SystemVersion> version = QuerySystemVersion();
  // A failed version query counts as false.
  return version && version->major >= 6 && ::IsThemeActive() != FALSE;
}

// One watched window: its messages pass through the watcher, which notes
// WM_UPDATEUISTATE after the window has handled it.
class TVistaAltFix::TFormObj {
 public:
  TFormObj(HWND form, bool repaintAll) : form_(form), repaintAll_(repaintAll) {
    // `this` travels as the reference data. hooked_ stays false if the subclass could not be set,
    // and the destructor then removes nothing.
    hooked_ = ::SetWindowSubclass(form_, WatchProc, 0, reinterpret_cast<DWORD_PTR>(this));
  }
  ~TFormObj() {
    // If the window is already destroyed, WM_NCDESTROY has already removed the subclass.
    if (hooked_ && ::IsWindow(form_)) ::RemoveWindowSubclass(form_, WatchProc, 0);
  }
  TFormObj(const TFormObj&) = delete;
  TFormObj& operator=(const TFormObj&) = delete;

  HWND Form() const { return form_; }
  bool used = true;

  void RepaintCheck() {
    if (!repaintNeeded_) return;
    repaintNeeded_ = false;
    if (repaintAll_) {
      RepaintFull(form_);
    } else {
      RepaintSelective(form_);
    }
  }

 private:
  static LRESULT CALLBACK WatchProc(HWND hwnd, UINT message, WPARAM w, LPARAM l, UINT_PTR /*id*/,
                                    DWORD_PTR refData) {
    auto* self = reinterpret_cast<TFormObj*>(refData);
    // The subclass is removed at WM_NCDESTROY, so no later message reaches this object.
    if (message == WM_NCDESTROY) {
      ::RemoveWindowSubclass(hwnd, WatchProc, 0);
      self->hooked_ = false;
      return ::DefSubclassProc(hwnd, message, w, l);
    }
    const LRESULT result = ::DefSubclassProc(hwnd, message, w, l);
    // The flag is set after the window has handled the message, so the repaint at idle time sees
    // the updated cue state.
    if (message == WM_UPDATEUISTATE) self->repaintNeeded_ = true;
    return result;
  }

  HWND form_;
  bool repaintAll_;
  bool repaintNeeded_ = false;
  bool hooked_ = false;
};

TVistaAltFix::TVistaAltFix(FormList forms) : TVistaAltFix(std::move(forms), VistaWithTheme()) {}

TVistaAltFix::TVistaAltFix(FormList forms, bool active)
    : forms_(std::move(forms)), active_(active) {}

TVistaAltFix::~TVistaAltFix() = default;

void TVistaAltFix::ApplicationEventsIdle() {
  if (!active_) return;
  // Every watcher starts unused, and each window still listed marks its own. A duplicate entry in
  // the list finds the watcher made for its first entry.
  for (auto& watcher : watchers_) watcher->used = false;
  for (const HWND form : forms_ ? forms_() : std::vector<HWND>{}) {
    if (form == nullptr || !::IsWindow(form)) continue;
    const auto found =
        std::find_if(watchers_.begin(), watchers_.end(),
                     [form](const auto& watcher) { return watcher->Form() == form; });
    if (found != watchers_.end()) {
      (*found)->used = true;
    } else {
      watchers_.push_back(std::make_unique<TFormObj>(form, RepaintAll));
    }
  }
  // Walked backwards so an erase only shifts entries already visited. Erasing a watcher ends its
  // subclass, and a watcher made in this pass has no repaint pending.
  for (std::size_t i = watchers_.size(); i-- > 0;) {
    if (!watchers_[i]->used) {
      watchers_.erase(watchers_.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      watchers_[i]->RepaintCheck();
    }
  }
}

}  // namespace qv::win
