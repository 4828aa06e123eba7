// The window's layout table: every control with the kind, caption, parent,
// bounds (96 DPI) and focus position the window is drawn with, in the order
// the focus visits them.
#include "window/form_layout.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace qv {
namespace {

struct Expected {
  const char* name;
  ControlKind kind;
  const char* caption;
  const char* parent;
  int left, top, width, height;
  int tabOrder;
};

using K = ControlKind;

TEST(FormLayoutTest, EveryControlAsTheWindowShowsIt) {
  const std::vector<Expected> expected = {
      {"grp01", K::GroupBox, " 業者選択 ", "", 8, 11, 250, 46, 0},
      {"rdSel1", K::RadioButton, "マンション管理", "grp01", 10, 18, 105, 17, 0},
      {"rdSel2", K::RadioButton, "賃貸住宅管理", "grp01", 132, 18, 100, 17, 1},
      {"grp02", K::GroupBox, " 条件設定 ", "", 8, 64, 250, 120, 1},
      {"lblName", K::Label, "商号名称 :  ", "grp02", 10, 20, 0, 0, -1},
      {"edtName", K::Edit, "", "grp02", 80, 17, 160, 20, 0},
      {"rdName1", K::RadioButton, "漢字", "grp02", 112, 41, 48, 17, 1},
      {"rdName2", K::RadioButton, "全角カナ", "grp02", 170, 41, 72, 17, 2},
      {"lblLicense", K::Label, "登録番号 : ", "grp02", 10, 67, 0, 0, -1},
      {"edtLicenseNo1", K::NumberEdit, "", "grp02", 80, 64, 72, 20, 3},
      {"lblBar", K::Label, " - ", "grp02", 153, 68, 0, 0, -1},
      {"edtLicenseNo2", K::NumberEdit, "", "grp02", 168, 64, 72, 20, 4},
      {"lblSort", K::Label, "出力順 :", "grp02", 8, 91, 0, 0, -1},
      {"cmbSort", K::ComboList, "", "grp02", 80, 88, 160, 20, 5},
      {"chkArea", K::CheckBox, " 都道府県の選択 : ", "", 271, 8, 119, 17, 2},
      {"lstArea", K::CheckList, "", "", 268, 28, 130, 228, 3},
      {"btnAction", K::Button, "取得開始 (&R)", "", 8, 194, 124, 30, 4},
      {"btnClear", K::Button, "クリア (&N)", "", 133, 194, 125, 30, 5},
      {"btnCancel", K::Button, "キャンセル (&C)", "", 8, 225, 250, 30, 6},
      {"prgBar", K::ProgressBar, "", "", 0, 272, 406, 15, -1},        // along the bottom edge
      {"lblStatus", K::StatusLabel, "　　", "", 396, 259, 0, 0, -1},  // right edge at 396
  };
  const auto controls = FormControls();
  ASSERT_EQ(controls.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const Expected& want = expected[i];
    const ControlSpec& got = controls[i];
    SCOPED_TRACE(want.name);
    EXPECT_EQ(got.name, want.name);
    EXPECT_EQ(got.kind, want.kind);
    EXPECT_EQ(got.caption, want.caption);
    EXPECT_EQ(got.parent, want.parent);
    EXPECT_EQ(got.left, want.left);
    EXPECT_EQ(got.top, want.top);
    EXPECT_EQ(got.width, want.width);
    EXPECT_EQ(got.height, want.height);
    EXPECT_EQ(got.tabOrder, want.tabOrder);
    EXPECT_EQ(&FormControl(want.name), &got);
  }
  EXPECT_EQ(kFormClientWidth, 406);
  EXPECT_EQ(kFormClientHeight, 287);
  EXPECT_THROW(FormControl("btnOk"), std::out_of_range);
}

// The views create the controls in the table's order and chain the focus in
// it, so within each parent the focus positions must rise in that order.
TEST(FormLayoutTest, TheTableOrderIsTheFocusOrderWithinEachParent) {
  std::map<std::string, int> next;
  for (const ControlSpec& spec : FormControls()) {
    if (spec.tabOrder < 0) continue;
    EXPECT_EQ(spec.tabOrder, next[std::string(spec.parent)]++) << spec.name;
    if (!spec.parent.empty()) {
      EXPECT_EQ(FormControl(spec.parent).kind, ControlKind::GroupBox) << spec.name;
    }
  }
}

TEST(FormLayoutTest, InitialStatesAndTheOrderList) {
  for (const ControlSpec& spec : FormControls()) {
    const std::string name(spec.name);
    EXPECT_EQ(spec.checked, name == "rdSel1" || name == "rdName1") << name;
    EXPECT_EQ(spec.enabled, name != "btnCancel") << name;
  }
  // Switched off while a job runs: every control but the group boxes,
  // キャンセル, the progress bar and the status line.
  std::vector<std::string_view> idleOnly;
  for (const ControlSpec& spec : FormControls()) {
    if (spec.idleOnly) idleOnly.push_back(spec.name);
  }
  EXPECT_EQ(idleOnly, (std::vector<std::string_view>{
                          "rdSel1", "rdSel2", "lblName", "edtName", "rdName1", "rdName2",
                          "lblLicense", "edtLicenseNo1", "lblBar", "edtLicenseNo2", "lblSort",
                          "cmbSort", "chkArea", "lstArea", "btnAction", "btnClear"}));
  const std::vector<std::string_view> entries(SortEntryTexts().begin(), SortEntryTexts().end());
  EXPECT_EQ(entries,
            (std::vector<std::string_view>{
                "登録番号（昇順）", "登録番号（降順）", "商号or名称（昇順）", "商号or名称（降順）",
                "代表者名（昇順）", "代表者名（降順）", "所在地（昇順）", "所在地（降順）"}));
}

}  // namespace
}  // namespace qv
