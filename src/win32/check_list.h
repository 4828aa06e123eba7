// A list box whose entries carry check marks: owner-drawn rows of a fixed
// height, a check box at the start of each row. A click on the check box or
// the space bar toggles the mark of the current entry and reports it through
// onClickCheck; marks the program sets report nothing. The current
// (highlighted) entry is independent of the marks.
#pragma once

#include <string_view>
#include <vector>

#include "win32/wnd.h"

namespace qv::win {

class CheckList final : public Control {
 public:
  void Create(HWND parent, int id, Bounds bounds, int dpi, int rowHeight);
  void Add(std::wstring_view text);
  int Count() const { return static_cast<int>(checked_.size()); }
  bool Checked(int index) const;
  void SetChecked(int index, bool checked);
  // Makes `index` the current entry and scrolls it into view.
  void Highlight(int index);
  int Current() const;

  std::function<void(int index)> onClickCheck;

  bool OnDrawItem(const DRAWITEMSTRUCT& item) override;

 private:
  std::optional<LRESULT> OnMessage(UINT message, WPARAM w, LPARAM l) override;
  void ToggleByUser(int index);
  int CheckBoxWidth() const;

  std::vector<bool> checked_;
  int dpi_ = 96;
};

}  // namespace qv::win
