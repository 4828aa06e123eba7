// The Win32 window's small components under Wine: the digits-only field, the
// check list, the taskbar flags, a label's tooltip and the save dialog's
// folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_window.h"
#include "win32/check_list.h"
#include "win32/clipboard.h"
#include "win32/myedit.h"
#include "win32/save_folder.h"
#include "win32/w7taskbar.h"
#include "win32/wnd.h"

// After windows.h (through the headers above), which it needs.
#include <commctrl.h>

namespace qv::win {
namespace {

using testing::MakeWindow;

// Each test gets a new parent window and digits-only field; parent_ is declared before field_, so
// it exists when SetUp creates the field and outlives the field at teardown.
class TMyEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(parent_, nullptr);
    // Child id 100 in a 72 by 20 box at 96 DPI.
    field_.Create(parent_.get(), 100, {0, 0, 72, 20}, 96);
    // Seven characters at most, so the tests below can overrun it.
    field_.SetLimit(7);
  }
  // Goes through the field's keyboard handling as a typed character would, so filtering and the
  // limit apply.
  void Type(wchar_t c) { ::SendMessageW(field_.Handle(), WM_CHAR, c, 0); }
  // The text goes through the real clipboard and the field's own WM_PASTE handling; a failed
  // clipboard write ends only this helper, so the caller's checks still run.
  void PasteText(const std::wstring& text) {
    ASSERT_TRUE(SetClipboardText(parent_.get(), text));
    ::SendMessageW(field_.Handle(), WM_PASTE, 0, 0);
  }

  UniqueWindow parent_ = MakeWindow();
  TMyEdit field_;
};

TEST_F(TMyEditTest, TypingTakesDigitsOnlyUpToSeven) {
  // The digits typed are 1234567890; the limit keeps the first seven, and the letters, dash, space
  // and plus are dropped.
  for (const wchar_t c : std::wstring(L"1a-2 +3b4567890")) Type(c);
  EXPECT_EQ(field_.Text(), L"1234567");
  // The field also carries the system's ES_NUMBER style, beside its own filtering.
  EXPECT_NE(::GetWindowLongW(field_.Handle(), GWL_STYLE) & ES_NUMBER, 0);
}

TEST_F(TMyEditTest, PasteKeepsTheDigitsWithinTheLimit) {
  struct Case {
    std::wstring before;
    std::wstring clipboard;
    std::wstring after;
  };
  // Only ASCII digits pass and only the room left is filled: "12345" plus "6789" has room for two,
  // giving "1234567"; a full field takes nothing.
  const std::vector<Case> cases = {
      {L"", L"12-34 56", L"123456"},
      {L"", L"ａ１２b3", L"3"},  // full-width digits are not ASCII digits
      {L"", L"abc", L""},
      {L"12345", L"6789", L"1234567"},
      {L"1234567", L"8", L"1234567"},
  };
  for (const Case& c : cases) {
    // The caret is put at the end, so each paste appends to the text set before it.
    field_.SetText(c.before);
    ::SendMessageW(field_.Handle(), EM_SETSEL, c.before.size(), c.before.size());
    PasteText(c.clipboard);
    EXPECT_EQ(field_.Text(), c.after)
        << "pasting into \"" << std::string(c.before.begin(), c.before.end()) << "\"";
  }
}

TEST_F(TMyEditTest, PasteReplacesTheSelection) {
  field_.SetText(L"1234567");
  ::SendMessageW(field_.Handle(), EM_SETSEL, 2, 5);
  PasteText(L"x9y8z");
  // Selecting 2 to 5 removes "345", leaving "12" and "67"; the digits of "x9y8z" are "98", so the
  // result is "129867", six characters.
  EXPECT_EQ(field_.Text(), L"129867");
}

// Text set by the program skips both the digit filter and the seven-character limit.
TEST_F(TMyEditTest, TextSetByTheProgramStaysWhole) {
  field_.SetText(L"12345678x");
  EXPECT_EQ(field_.Text(), L"12345678x");
}

class CheckListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(parent_, nullptr);
    // The check list gets 16 as its last argument, the row height that Click assumes.
    list_.Create(parent_.get(), 100, {0, 0, 130, 228}, 96, 16);
    for (const wchar_t* name : {L"北海道", L"青森県", L"岩手県"}) list_.Add(name);
    // Records each index the list reports as a user's toggle.
    list_.onClickCheck = [this](int index) { reported_.push_back(index); };
  }
  void Click(int x, int row) {
    // Aims at the vertical middle of the row: row 1 is at y 24.
    const LPARAM at = MAKELPARAM(x, row * 16 + 8);
    ::SendMessageW(list_.Handle(), WM_LBUTTONDOWN, MK_LBUTTON, at);
    ::SendMessageW(list_.Handle(), WM_LBUTTONUP, 0, at);
  }

  UniqueWindow parent_ = MakeWindow();
  CheckList list_;
  std::vector<int> reported_;
};

TEST_F(CheckListTest, AClickOnTheCheckBoxTogglesAndReports) {
  // x 6 falls on the check box of row 1, 青森県; the second click unchecks it, and both clicks are
  // reported.
  Click(6, 1);
  EXPECT_TRUE(list_.Checked(1));
  EXPECT_EQ(list_.Current(), 1);
  Click(6, 1);
  EXPECT_FALSE(list_.Checked(1));
  EXPECT_EQ(reported_, (std::vector<int>{1, 1}));
}

TEST_F(CheckListTest, AClickOnTheTextOnlyMovesTheHighlight) {
  // x 60 falls on the text, so the row is highlighted but neither checked nor reported.
  Click(60, 2);
  EXPECT_EQ(list_.Current(), 2);
  EXPECT_FALSE(list_.Checked(2));
  EXPECT_TRUE(reported_.empty());
}

TEST_F(CheckListTest, SpaceTogglesTheCurrentEntry) {
  // A key press sends both WM_KEYDOWN and WM_CHAR; the single reported index shows the entry
  // toggles once, not twice.
  list_.Highlight(2);
  ::SendMessageW(list_.Handle(), WM_KEYDOWN, VK_SPACE, 0);
  ::SendMessageW(list_.Handle(), WM_CHAR, L' ', 0);
  EXPECT_TRUE(list_.Checked(2));
  EXPECT_EQ(reported_, std::vector<int>{2});
}

TEST_F(CheckListTest, MarksSetByTheProgramReportNothing) {
  list_.SetChecked(0, true);
  // With three entries, index 5 does not exist: it is ignored, and Checked(5) reads false.
  list_.SetChecked(5, true);  // no such entry
  EXPECT_TRUE(list_.Checked(0));
  EXPECT_FALSE(list_.Checked(5));
  EXPECT_TRUE(reported_.empty());
}

// The tooltip control itself holds the text for the label; an empty text
// leaves none.
// A window of the program's own: its controls' notifications reach the
// Control that sent them, whatever their ids, and nothing else of them
// reaches the window.
class NotifiedWindow final : public Wnd {
 public:
  NotifiedWindow() {
    WNDCLASSEXW windowClass{};
    windowClass.lpszClassName = L"QvNotifiedWindow";
    RegisterWndClass(windowClass);
    CreateWnd(0, L"QvNotifiedWindow", L"test", WS_OVERLAPPEDWINDOW, RECT{0, 0, 300, 200}, nullptr);
  }
  ~NotifiedWindow() override { DestroyWnd(); }
  // Counts the commands and notifications that reach the window's own handler rather than a
  // control.
  int windowCommands = 0;

 protected:
  LRESULT HandleMessage(UINT message, WPARAM w, LPARAM l) override {
    if (message == WM_COMMAND || message == WM_NOTIFY) ++windowCommands;
    return DefaultHandling(message, w, l);
  }
};

class NotifiedControl final : public Control {
 public:
  void Create(HWND parent, int id) {
    Control::Create(parent, id, WC_STATICW, L"", 0, 0, Bounds{0, 0, 10, 10}, 96);
  }
  LRESULT OnNotify(const NMHDR& header) override {
    codes.push_back(header.code);
    // An odd answer, so the test can tell it is returned to the sender of WM_NOTIFY.
    return 7;
  }
  std::vector<UINT> codes;
};

TEST(WndTest, ForwardsCommandsAndNotificationsToTheControlThatSentThem) {
  NotifiedWindow window;
  Button first, second;
  NotifiedControl notified;
  // Two buttons of one id: only the handle tells them apart.
  first.Create(window.Handle(), 5, L"a", Bounds{0, 0, 50, 20}, 96);
  second.Create(window.Handle(), 5, L"b", Bounds{0, 30, 50, 20}, 96);
  notified.Create(window.Handle(), 6);
  int firstClicks = 0, secondClicks = 0;
  first.onClick = [&] { ++firstClicks; };
  second.onClick = [&] { ++secondClicks; };

  ::SendMessageW(window.Handle(), WM_COMMAND, MAKEWPARAM(5, BN_CLICKED),
                 reinterpret_cast<LPARAM>(second.Handle()));
  NMHDR header{notified.Handle(), 6, NM_CLICK};
  const LRESULT answer =
      ::SendMessageW(window.Handle(), WM_NOTIFY, 6, reinterpret_cast<LPARAM>(&header));
  // A menu's or accelerator's command has no control: the window gets it.
  ::SendMessageW(window.Handle(), WM_COMMAND, MAKEWPARAM(40001, 0), 0);

  EXPECT_EQ(firstClicks, 0);
  EXPECT_EQ(secondClicks, 1);
  EXPECT_EQ(notified.codes, std::vector<UINT>{static_cast<UINT>(NM_CLICK)});
  EXPECT_EQ(answer, 7);
  EXPECT_EQ(window.windowCommands, 1);
  // The window itself is not a Control, so no control is found for its handle.
  EXPECT_EQ(Control::Of(window.Handle()), nullptr);
}

TEST(ToolTipTest, TheLabelsToolHoldsTheTextSet) {
  UniqueWindow parent = MakeWindow();
  ASSERT_NE(parent, nullptr);
  Label label;
  label.Create(parent.get(), 101, L"status", 0, 0, 96, nullptr, SS_NOTIFY);
  ToolTip tip;
  tip.Attach(parent.get(), label.Handle());
  ASSERT_NE(tip.Handle(), nullptr);
  // Attaching makes exactly one tool on the tooltip.
  EXPECT_EQ(::SendMessageW(tip.Handle(), TTM_GETTOOLCOUNT, 0, 0), 1);

  const auto shown = [&] {
    wchar_t buffer[256] = L"";
    TTTOOLINFOW info{};
    info.cbSize = sizeof(info);
    info.hwnd = parent.get();
    // The tool is looked up by the parent window and the label's handle as its id.
    info.uId = reinterpret_cast<UINT_PTR>(label.Handle());
    info.lpszText = buffer;
    ::SendMessageW(tip.Handle(), TTM_GETTEXTW, 256, reinterpret_cast<LPARAM>(&info));
    return std::wstring(buffer);
  };
  for (const std::wstring& text :
       {std::wstring(L"経過 0:01:00、計 74 件、残り約 0:01:01"), std::wstring(L"")}) {
    tip.SetText(text);
    EXPECT_EQ(shown(), text);
  }
}

TEST(TaskbarTest, StatesMapToTheTaskbarFlags) {
  // The values are the taskbar's progress flags: none 0, indeterminate 1, normal 2, error 4,
  // paused 8.
  EXPECT_EQ(TaskbarFlagOf(TTaskBarProgressState::tbpsNone), 0);
  EXPECT_EQ(TaskbarFlagOf(TTaskBarProgressState::tbpsIndeterminate), 1);
  EXPECT_EQ(TaskbarFlagOf(TTaskBarProgressState::tbpsNormal), 2);
  EXPECT_EQ(TaskbarFlagOf(TTaskBarProgressState::tbpsError), 4);
  EXPECT_EQ(TaskbarFlagOf(TTaskBarProgressState::tbpsPaused), 8);
  // A state outside the enumeration maps to no progress.
  EXPECT_EQ(TaskbarFlagOf(static_cast<TTaskBarProgressState>(99)), 0);
}

TEST(TaskbarTest, WindowsSevenAndLaterOfferTheProgress) {
  struct Case {
    unsigned major, minor;
    bool offered;
  };
  // 10.0: Windows 10 and 11.
  for (const Case& c : {Case{5, 1, false}, Case{5, 2, false}, Case{6, 0, false}, Case{6, 1, true},
                        Case{6, 2, true}, Case{6, 3, true}, Case{10, 0, true}, Case{11, 0, true}}) {
    EXPECT_EQ(TaskbarVersionOffersProgress(c.major, c.minor), c.offered)
        << c.major << "." << c.minor;
  }
}

TEST(TaskbarTest, CallsWithoutTheInterfaceReturnFalse) {
  // After finalising there is no taskbar interface, so each call fails instead of crashing.
  FinalizeTaskbarAPI();
  EXPECT_FALSE(SetTaskbarProgressState(TTaskBarProgressState::tbpsNormal));
  EXPECT_FALSE(SetTaskbarProgressValue(1, 2));
}

TEST(TaskbarTest, ASecondInitialisationKeepsTheFirstObject) {
  const ComApartment com;
  const TaskbarApiScope scope;
  const UniqueWindow window = MakeWindow();
  SetTaskbarWindow(window.get());
  // Systems without the taskbar list skip the test instead of failing it.
  if (!InitializeTaskbarAPI()) GTEST_SKIP() << "no taskbar list on this system";
  // A second call succeeds and keeps the first object, so the progress calls below still work.
  EXPECT_TRUE(InitializeTaskbarAPI());
  EXPECT_TRUE(SetTaskbarProgressValue(1, 3));
  EXPECT_TRUE(SetTaskbarProgressState(TTaskBarProgressState::tbpsNone));
}

// The save dialog opens where the previous output went while that folder
// exists, else in Documents.
TEST(SaveFolderTest, ThePreviousOutputsFolderElseDocuments) {
  const std::filesystem::path documents = DocumentsFolder();
  ASSERT_FALSE(documents.empty());
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / L"qv-save-folder-test";
  std::filesystem::create_directories(folder);

  EXPECT_EQ(SaveDialogFolder(folder / L"賃貸住宅管理業者一覧.csv"), folder);
  // With no previous output, Documents is used.
  EXPECT_EQ(SaveDialogFolder({}), documents);
  std::filesystem::remove_all(folder);
  // Once the previous output's folder is gone, the dialog falls back to Documents.
  EXPECT_EQ(SaveDialogFolder(folder / L"賃貸住宅管理業者一覧.csv"), documents);
}

}  // namespace
}  // namespace qv::win
