// The window's controls as one table, at 96 DPI, for every view: kind,
// caption, where each sits and the order the focus moves in. The views loop
// over it and add only what their toolkit needs.
#pragma once

#include <array>
#include <span>
#include <string_view>

namespace qv {

enum class ControlKind {
  GroupBox,
  RadioButton,
  Label,       // takes the size of its text: width and height are 0
  Edit,        // a single-line text field
  NumberEdit,  // a single-line field that takes the digits 0 to 9 only
  ComboList,   // a drop-down list without free text; height is the closed box's
  CheckBox,
  CheckList,  // a list whose entries carry check marks
  Button,
  ProgressBar,
  StatusLabel,  // right-aligned text that grows to the left: `left` is its right edge
};

struct ControlSpec {
  std::string_view name;  // "btnAction"
  ControlKind kind;
  std::string_view caption;  // UTF-8; "&" marks a button's accelerator
  std::string_view parent;   // the group box it sits in; empty: the window
  // Pixels at 96 DPI, relative to the parent's top-left corner.
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  // Position in the focus order among the controls of the same parent; -1:
  // never focused.
  int tabOrder = -1;
  bool checked = false;  // at start
  bool enabled = true;   // at start
  // Enabled only while no job runs: the criteria, 取得開始 and クリア.
  bool idleOnly = false;
};

inline constexpr int kFormClientWidth = 406;
inline constexpr int kFormClientHeight = 287;
inline constexpr int kAreaRowHeight = 16;      // fixed rows of lstArea
inline constexpr int kAreaFontPixels = 13;     // lstArea's font
inline constexpr int kFormFontPixels = 12;     // every other control's
inline constexpr int kLicenseTypingLimit = 7;  // characters in each number field
inline constexpr int kSortRowsShown = 20;      // rows of the open order list

// Every control, in the order the focus visits them (labels, the progress bar
// and the status line where they sit among them).
std::span<const ControlSpec> FormControls();

// The control of that name; throws std::out_of_range for an unknown one.
const ControlSpec& FormControl(std::string_view name);

// The entries of cmbSort, index 0 to 7 (UTF-8).
const std::array<std::string_view, 8>& SortEntryTexts();

}  // namespace qv
