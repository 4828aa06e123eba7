/*
 * Holds the main window's layout as one constant table, along with the eight captions of the order
 * list. FormControls hands out the whole table, and FormControl finds one entry by a linear search
 * of the names. Entries leave their trailing columns to ControlSpec's defaults, so prgBar and
 * lblStatus have tabOrder -1 and are not idle-only.
 */
#include "window/form_layout.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace qv {

namespace {

using K = ControlKind;

// Positions inside a group box are relative to the box. Columns: name, kind,
// caption, parent, left, top, width, height, tabOrder, checked, enabled,
// idleOnly.
constexpr ControlSpec kControls[] = {
    {"grp01", K::GroupBox, " 業者選択 ", "", 8, 11, 250, 46, 0},
    {"rdSel1", K::RadioButton, "マンション管理", "grp01", 10, 18, 105, 17, 0, true, true, true},
    {"rdSel2", K::RadioButton, "賃貸住宅管理", "grp01", 132, 18, 100, 17, 1, false, true, true},
    {"grp02", K::GroupBox, " 条件設定 ", "", 8, 64, 250, 120, 1},
    {"lblName", K::Label, "商号名称 :  ", "grp02", 10, 20, 0, 0, -1, false, true, true},
    {"edtName", K::Edit, "", "grp02", 80, 17, 160, 20, 0, false, true, true},
    {"rdName1", K::RadioButton, "漢字", "grp02", 112, 41, 48, 17, 1, true, true, true},
    {"rdName2", K::RadioButton, "全角カナ", "grp02", 170, 41, 72, 17, 2, false, true, true},
    {"lblLicense", K::Label, "登録番号 : ", "grp02", 10, 67, 0, 0, -1, false, true, true},
    {"edtLicenseNo1", K::NumberEdit, "", "grp02", 80, 64, 72, 20, 3, false, true, true},
    {"lblBar", K::Label, " - ", "grp02", 153, 68, 0, 0, -1, false, true, true},
    {"edtLicenseNo2", K::NumberEdit, "", "grp02", 168, 64, 72, 20, 4, false, true, true},
    {"lblSort", K::Label, "出力順 :", "grp02", 8, 91, 0, 0, -1, false, true, true},
    {"cmbSort", K::ComboList, "", "grp02", 80, 88, 160, 20, 5, false, true, true},
    {"chkArea", K::CheckBox, " 都道府県の選択 : ", "", 271, 8, 119, 17, 2, false, true, true},
    {"lstArea", K::CheckList, "", "", 268, 28, 130, 228, 3, false, true, true},
    {"btnAction", K::Button, "取得開始 (&R)", "", 8, 194, 124, 30, 4, false, true, true},
    {"btnClear", K::Button, "クリア (&N)", "", 133, 194, 125, 30, 5, false, true, true},
    {"btnCancel", K::Button, "キャンセル (&C)", "", 8, 225, 250, 30, 6, false, false},
    // Docked along the bottom edge.
    {"prgBar", K::ProgressBar, "", "", 0, kFormClientHeight - 15, kFormClientWidth, 15},
    {"lblStatus", K::StatusLabel, "　　", "", 396, 259, 0, 0},
};

// Index order is the value the Sort key stores: even indexes sort ascending (昇順) and odd ones
// descending (降順), so 0 and 1 are the registration number both ways.
constexpr std::array<std::string_view, 8> kSortEntryTexts{
    "登録番号（昇順）", "登録番号（降順）", "商号or名称（昇順）", "商号or名称（降順）",
    "代表者名（昇順）", "代表者名（降順）", "所在地（昇順）",     "所在地（降順）"};

}  // namespace

std::span<const ControlSpec> FormControls() {
  // The span covers the static array, so it stays valid for the whole run. Its docked prgBar works
  // out to top 287 - 15 = 272 across all 406 pixels, and lblStatus's left of 396 is its right
  // edge.
  return kControls;
}

const ControlSpec& FormControl(std::string_view name) {
  // Names are compared exactly, case included; every name in the table is distinct, so at most one
  // entry matches.
  const auto found = std::find_if(std::begin(kControls), std::end(kControls),
                                  [name](const ControlSpec& spec) { return spec.name == name; });
  if (found == std::end(kControls)) {
    // The message carries the name that was asked for.
    throw std::out_of_range("no control named " + std::string(name));
  }
  return *found;
}

const std::array<std::string_view, 8>& SortEntryTexts() {
  return kSortEntryTexts;
}

}  // namespace qv
