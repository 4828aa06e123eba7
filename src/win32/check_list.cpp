/*
 * An owner-drawn list box with a check mark per entry, kept in checked_ next to the list box's own
 * strings. Add appends to both, and Count is taken from checked_, so indexes match while the list
 * is not sorted. OnMessage turns clicks on the check box and the space key into ToggleByUser,
 * which flips the mark and calls onClickCheck. OnDrawItem paints each row's box, text, highlight
 * and focus rectangle, scaled by the dpi_ that Create stores.
 */
#include "win32/check_list.h"

#include <uxtheme.h>
#include <vsstyle.h>

#include <algorithm>
#include <string>

namespace qv::win {
namespace {

constexpr int kCheckBoxSize = 13;  // at 96 DPI
constexpr int kCheckBoxMargin = 2;

// The theme's check box where themes are on, the classic one otherwise.
void DrawCheckBox(HWND list, HDC dc, const RECT& box, bool checked, bool enabled) {
  // Falls back to the classic box when themes are off or the theme data cannot be opened.
  if (::IsThemeActive()) {
    // The theme is opened and closed on each draw.
    if (const HTHEME theme = ::OpenThemeData(list, L"BUTTON")) {
      const int state = checked ? (enabled ? CBS_CHECKEDNORMAL : CBS_CHECKEDDISABLED)
                                : (enabled ? CBS_UNCHECKEDNORMAL : CBS_UNCHECKEDDISABLED);
      ::DrawThemeBackground(theme, dc, BP_CHECKBOX, state, &box, nullptr);
      ::CloseThemeData(theme);
      return;
    }
  }
  RECT frame = box;
  UINT state = DFCS_BUTTONCHECK | DFCS_FLAT;
  if (checked) state |= DFCS_CHECKED;
  if (!enabled) state |= DFCS_INACTIVE;
  ::DrawFrameControl(dc, &frame, DFC_BUTTON, state);
}

}  // namespace

void CheckList::Create(HWND parent, int id, Bounds bounds, int dpi, int rowHeight) {
  dpi_ = dpi;
  // Owner-drawn fixed rows with stored strings: the list keeps the text and OnDrawItem paints it.
  Control::Create(parent, id, WC_LISTBOXW, L"",
                  LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT |
                      WS_VSCROLL | WS_TABSTOP,
                  WS_EX_CLIENTEDGE, bounds, dpi);
  ::SendMessageW(Handle(), LB_SETITEMHEIGHT, 0, Scale(rowHeight, dpi));
  // Routes the window's messages to OnMessage.
  Subclass();
}

void CheckList::Add(std::wstring_view text) {
  const std::wstring entry(text);
  ::SendMessageW(Handle(), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.c_str()));
  // New entries start unchecked.
  checked_.push_back(false);
}

bool CheckList::Checked(int index) const {
  return index >= 0 && index < Count() && checked_[static_cast<std::size_t>(index)];
}

void CheckList::SetChecked(int index, bool checked) {
  // Out-of-range and unchanged calls do nothing. Only the changed row is repainted, and
  // onClickCheck is not called.
  if (index < 0 || index >= Count() || Checked(index) == checked) return;
  checked_[static_cast<std::size_t>(index)] = checked;
  RECT row{};
  if (::SendMessageW(Handle(), LB_GETITEMRECT, static_cast<WPARAM>(index),
                     reinterpret_cast<LPARAM>(&row)) != LB_ERR) {
    ::InvalidateRect(Handle(), &row, TRUE);
  }
}

void CheckList::Highlight(int index) {
  ::SendMessageW(Handle(), LB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

int CheckList::Current() const {
  const LRESULT index = ::SendMessageW(Handle(), LB_GETCURSEL, 0, 0);
  // -1 when no entry is current.
  return index == LB_ERR ? -1 : static_cast<int>(index);
}

int CheckList::CheckBoxWidth() const {
  // 13 + 2 * 2 = 17 units at 96 DPI before scaling: the box plus a margin on each side.
  return Scale(kCheckBoxSize + 2 * kCheckBoxMargin, dpi_);
}

void CheckList::ToggleByUser(int index) {
  if (index < 0 || index >= Count()) return;
  SetChecked(index, !Checked(index));
  if (onClickCheck) onClickCheck(index);
}

std::optional<LRESULT> CheckList::OnMessage(UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      // The list makes the entry current first; a click on its check box
      // then toggles the mark.
      ::DefSubclassProc(Handle(), message, w, l);
      // The short cast keeps x negative when the point lies left of the client area.
      const int x = static_cast<short>(LOWORD(l));
      const LRESULT hit = ::SendMessageW(Handle(), LB_ITEMFROMPOINT, 0, l);
      // A nonzero high word means the point is below the last entry, so nothing toggles.
      if (HIWORD(hit) == 0 && x < CheckBoxWidth()) ToggleByUser(LOWORD(hit));
      return 0;
    }
    case WM_KEYDOWN:
      if (w == VK_SPACE) {
        ToggleByUser(Current());
        return 0;
      }
      return std::nullopt;
    case WM_CHAR:
      // The space character is swallowed so the list box does not act on it after WM_KEYDOWN has
      // toggled the mark.
      if (w == L' ') return 0;  // handled as a key above
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

bool CheckList::OnDrawItem(const DRAWITEMSTRUCT& item) {
  // -1 is sent when the list is empty; there is no row to paint.
  if (item.itemID == static_cast<UINT>(-1)) return true;
  const int index = static_cast<int>(item.itemID);
  const bool enabled = IsWindowEnabled(Handle()) != FALSE;
  // A disabled list draws its current entry unselected.
  const bool selected = (item.itemState & ODS_SELECTED) != 0 && enabled;
  const HDC dc = item.hDC;
  RECT row = item.rcItem;

  ::FillRect(dc, &row, ::GetSysColorBrush(COLOR_WINDOW));
  const int boxSize = Scale(kCheckBoxSize, dpi_);
  const int margin = Scale(kCheckBoxMargin, dpi_);
  // The box sits one margin from the left, centred vertically in the row.
  RECT box{row.left + margin, row.top + (row.bottom - row.top - boxSize) / 2, 0, 0};
  box.right = box.left + boxSize;
  box.bottom = box.top + boxSize;
  DrawCheckBox(Handle(), dc, box, Checked(index), enabled);

  RECT text = row;
  text.left = row.left + CheckBoxWidth();
  const int length = static_cast<int>(::SendMessageW(Handle(), LB_GETTEXTLEN, item.itemID, 0));
  std::wstring entry(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
  if (length > 0) {
    ::SendMessageW(Handle(), LB_GETTEXT, item.itemID, reinterpret_cast<LPARAM>(entry.data()));
  }
  SIZE extent{};
  ::GetTextExtentPoint32W(dc, entry.c_str(), length, &extent);
  RECT highlight = text;
  // The highlight spans only the text width plus two margins, capped at the row's right edge.
  highlight.right = std::min(text.right, text.left + extent.cx + 2 * margin);
  ::FillRect(dc, &highlight, ::GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  ::SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, ::GetSysColor(!enabled   ? COLOR_GRAYTEXT
                                   : selected ? COLOR_HIGHLIGHTTEXT
                                              : COLOR_WINDOWTEXT));
  text.left += margin;
  ::DrawTextW(dc, entry.c_str(), length, &text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  // The focus rectangle outlines the same highlight area.
  if ((item.itemState & ODS_FOCUS) != 0 && (item.itemState & ODS_NOFOCUSRECT) == 0) {
    ::DrawFocusRect(dc, &highlight);
  }
  return true;
}

}  // namespace qv::win
