// The Alt-key repaint fix: watchers come and go with the windows, and a
// window that got WM_UPDATEUISTATE is repainted with its controls at the next
// idle moment, and only then.
#include "win32/vista_alt_fix.h"

#include <gtest/gtest.h>

#include <vector>

#include "test_window.h"

namespace qv::win {
namespace {

using testing::MakeWindow;

bool NeedsPaint(HWND window) {
  return ::GetUpdateRect(window, nullptr, FALSE) != FALSE;
}

class VistaAltFixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(form_, nullptr);
    ASSERT_NE(child_, nullptr);
    ASSERT_NE(grandchild_, nullptr);
  }
  void PaintAll() {
    for (HWND window : {form_.get(), child_.get(), grandchild_.get()}) {
      ::ValidateRect(window, nullptr);
    }
  }
  TVistaAltFix::FormList Forms() {
    return [this] { return forms_; };
  }

  UniqueWindow form_ = MakeWindow();
  UniqueWindow child_ = MakeWindow(form_.get());
  UniqueWindow grandchild_ = MakeWindow(child_.get());
  std::vector<HWND> forms_{form_.get()};
};

TEST_F(VistaAltFixTest, RepaintsTheWholeWindowAtTheIdleAfterTheMessage) {
  TVistaAltFix fix(Forms(), true);
  fix.ApplicationEventsIdle();
  EXPECT_EQ(fix.WatcherCount(), 1u);
  PaintAll();

  fix.ApplicationEventsIdle();  // no message: nothing to repaint
  EXPECT_FALSE(NeedsPaint(form_.get()));
  EXPECT_FALSE(NeedsPaint(grandchild_.get()));

  ::SendMessageW(form_.get(), WM_UPDATEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEACCEL), 0);
  PaintAll();  // whatever the message itself caused
  fix.ApplicationEventsIdle();
  EXPECT_TRUE(NeedsPaint(form_.get()));
  EXPECT_TRUE(NeedsPaint(child_.get()));
  EXPECT_TRUE(NeedsPaint(grandchild_.get()));

  PaintAll();
  fix.ApplicationEventsIdle();  // once per message
  EXPECT_FALSE(NeedsPaint(child_.get()));
}

TEST_F(VistaAltFixTest, AWindowGoneFromTheListLosesItsWatcher) {
  TVistaAltFix fix(Forms(), true);
  fix.ApplicationEventsIdle();
  UniqueWindow other = MakeWindow();
  forms_.push_back(other.get());
  fix.ApplicationEventsIdle();
  EXPECT_EQ(fix.WatcherCount(), 2u);
  forms_.pop_back();
  other.reset();
  fix.ApplicationEventsIdle();
  EXPECT_EQ(fix.WatcherCount(), 1u);
}

// The watcher hands every message on to the window's own procedure, and
// gives the window its procedure back when the fix goes: the window goes on
// getting its messages, and a later fix watches it as the first one did.
TEST_F(VistaAltFixTest, TheWindowKeepsWorkingAfterTheFixHasGone) {
  static int uiStateMessages = 0;
  uiStateMessages = 0;
  static const wchar_t* const countingClass = [] {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = [](HWND hwnd, UINT message, WPARAM w, LPARAM l) -> LRESULT {
      if (message == WM_UPDATEUISTATE) ++uiStateMessages;
      return ::DefWindowProcW(hwnd, message, w, l);
    };
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"QvCountingWindow";
    ::RegisterClassW(&windowClass);
    return L"QvCountingWindow";
  }();
  const UniqueWindow form(
      ::CreateWindowExW(0, countingClass, L"counting", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200,
                        200, nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr));
  ASSERT_NE(form, nullptr);
  const UniqueWindow child = MakeWindow(form.get());
  forms_ = {form.get()};
  auto pressAlt = [&] {
    ::SendMessageW(form.get(), WM_UPDATEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEACCEL), 0);
  };

  {
    TVistaAltFix fix(Forms(), true);
    fix.ApplicationEventsIdle();
    pressAlt();
    EXPECT_EQ(uiStateMessages, 1);  // through the watcher
  }
  pressAlt();
  EXPECT_EQ(uiStateMessages, 2);

  TVistaAltFix again(Forms(), true);
  again.ApplicationEventsIdle();
  ::ValidateRect(child.get(), nullptr);
  again.ApplicationEventsIdle();
  EXPECT_FALSE(NeedsPaint(child.get()));  // the message before this fix counts for nothing
  pressAlt();
  EXPECT_EQ(uiStateMessages, 3);
  ::ValidateRect(form.get(), nullptr);
  ::ValidateRect(child.get(), nullptr);
  again.ApplicationEventsIdle();
  EXPECT_TRUE(NeedsPaint(child.get()));
}

TEST_F(VistaAltFixTest, InactiveItWatchesNothing) {
  TVistaAltFix fix(Forms(), false);
  fix.ApplicationEventsIdle();
  EXPECT_EQ(fix.WatcherCount(), 0u);
  ::SendMessageW(form_.get(), WM_UPDATEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEACCEL), 0);
  PaintAll();
  fix.ApplicationEventsIdle();
  EXPECT_FALSE(NeedsPaint(child_.get()));
}

}  // namespace
}  // namespace qv::win
