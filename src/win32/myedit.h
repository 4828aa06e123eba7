// TMyEdit: a single-line EDIT created with ES_NUMBER, so only the digits 0 to
// 9 can be typed. A paste (Ctrl+V, Shift+Insert, the context menu: all reach
// the field as WM_PASTE) keeps only the digits of the clipboard's text and
// stays within the typing limit. Text the program sets is taken whole.
#pragma once

#include <string>
#include <string_view>

#include "win32/wnd.h"

namespace qv::win {

// The ASCII digits of `text`, in order.
std::wstring DigitsOf(std::wstring_view text);

class TMyEdit final : public Edit {
 public:
  void Create(HWND parent, int id, Bounds bounds, int dpi);
  void SetLimit(int characters);
  // Puts `text` in place of the selection as a paste would: digits only,
  // cut to what the typing limit leaves room for.
  void InsertDigitsOf(std::wstring_view text);

 private:
  std::optional<LRESULT> OnMessage(UINT message, WPARAM w, LPARAM l) override;
  int limit_ = 0;
};

}  // namespace qv::win
