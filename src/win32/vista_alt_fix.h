// TVistaAltFix: when Alt is pressed, Windows sends a window WM_UPDATEUISTATE
// so that keyboard cues (access-key underlines, focus rectangles) show; on
// themed Windows 6 and later some controls do not draw them by themselves.
// The fix watches the program's windows for that message and repaints them
// with their controls at the next idle moment of the message loop.
//
// Window thread only. The watchers put the windows' own procedures back when
// they go, so no message reaches a watcher that has ended.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <vector>

namespace qv::win {

// True on Windows 6 or later with visual themes switched on.
bool VistaWithTheme();

class TVistaAltFix {
 public:
  // The program's windows ("forms"), in order; asked at every idle moment.
  using FormList = std::function<std::vector<HWND>()>;

  // Active when `active` (by default: VistaWithTheme()); inactive it does
  // nothing at all.
  explicit TVistaAltFix(FormList forms);
  TVistaAltFix(FormList forms, bool active);
  ~TVistaAltFix();
  TVistaAltFix(const TVistaAltFix&) = delete;
  TVistaAltFix& operator=(const TVistaAltFix&) = delete;

  // Full repaint (true, the default) or only the buttons and static texts
  // (false); for watchers made afterwards.
  bool RepaintAll = true;

  // The message loop calls this when its queue has run empty.
  void ApplicationEventsIdle();

  bool Active() const { return active_; }
  std::size_t WatcherCount() const { return watchers_.size(); }

 private:
  class TFormObj;

  FormList forms_;
  bool active_ = false;
  std::vector<std::unique_ptr<TFormObj>> watchers_;
};

}  // namespace qv::win
