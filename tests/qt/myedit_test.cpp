/*
 * Tests for TMyEdit as a field held to 7 characters. They check that typing, paste by key sequence
 * or context menu, and drop let in ASCII digits and refuse every other character, full-width
 * digits included. Text set by the program through setText or SetTextAsStored is kept as given.
 * Each test drives the widget with QTest key events or sent drag-and-drop events, then reads
 * text().
 */
#include "qt/myedit.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <memory>
#include <vector>

namespace qv {
namespace {

// The field as the window sets it up: at most 7 characters.
class MyEditTest : public ::testing::Test {
 protected:
  // Each test gets a fresh, empty field whose limit of 7 is what the length cases count against.
  MyEditTest() { edit_.setMaxLength(7); }

  // Types each character as a key press carrying that text.
  void Type(const QString& text) {
    for (const QChar c : text) {
      // Characters below 0x80 go through keyClick with a char, which QTest maps to a key code.
      // Others, such as full-width digits, have no such key, so they are sent as Key_unknown
      // carrying the character as the event's text.
      if (c.unicode() < 0x80) {
        QTest::keyClick(&edit_, static_cast<char>(c.unicode()));
      } else {
        QTest::sendKeyEvent(QTest::Click, &edit_, Qt::Key_unknown, QString(c), Qt::NoModifier);
      }
    }
  }

  TMyEdit edit_;
};

TEST_F(MyEditTest, TypingTakesDigitsOnlyUpToTheMaximumLength) {
  struct Case {
    QString typed;
    QString expected;
  };
  // The fourth case shows the limit: of nine digits typed, the first seven are kept and 8 and 9
  // are refused.
  const std::vector<Case> cases = {
      {"0123456", "0123456"},
      {"1a2B3", "123"},
      {"-5 +6.7,", "567"},
      {"123456789", "1234567"},
      {QString::fromUtf16(u"\uFF11\uFF12\u4E00 9"),
       "9"},  // full-width digits and a kanji are refused
  };
  for (const Case& c : cases) {
    // Clearing between cases makes each start empty, so the limit counts from zero.
    edit_.clear();
    Type(c.typed);
    EXPECT_EQ(edit_.text(), c.expected) << c.typed.toStdString();
  }
}

// A text set as stored stays whole; typing may not make it longer, and once
// the user's edits bring it within the maximum length that applies again.
TEST_F(MyEditTest, StoredTextLongerThanTheMaximumLengthStaysWhole) {
  edit_.SetTextAsStored("0123456789");
  EXPECT_EQ(edit_.text(), "0123456789");
  // end(false) puts the cursor after the last character without selecting, so the typed 5 would
  // append, but the text is already over 7.
  edit_.end(false);
  Type("5");
  EXPECT_EQ(edit_.text(), "0123456789");
  // Three backspaces take the 10 characters down to 7, exactly the limit, so the next digit is
  // refused as an ordinary overflow.
  for (int i = 0; i < 3; ++i) QTest::keyClick(&edit_, Qt::Key_Backspace);
  EXPECT_EQ(edit_.text(), "0123456");
  Type("7");
  EXPECT_EQ(edit_.text(), "0123456");
  // Storing a longer text leaves the configured limit unchanged.
  EXPECT_EQ(edit_.maxLength(), 7);

  // From a stored "12", typing seven digits fills the field to 7 and refuses 8 and 9.
  edit_.SetTextAsStored("12");
  Type("3456789");
  EXPECT_EQ(edit_.text(), "1234567");
}

TEST_F(MyEditTest, EditingKeysStillWork) {
  Type("1234");
  QTest::keyClick(&edit_, Qt::Key_Backspace);
  // After Backspace the text is 123, and Home moves the cursor before the 1, so the 9 is inserted
  // at the front.
  QTest::keyClick(&edit_, Qt::Key_Home);
  Type("9");
  EXPECT_EQ(edit_.text(), "9123");
  QTest::keySequence(&edit_, QKeySequence::SelectAll);
  Type("x");  // a refused letter does not replace the selection
  EXPECT_EQ(edit_.text(), "9123");
  // Everything is still selected, so an accepted digit replaces it.
  Type("5");
  EXPECT_EQ(edit_.text(), "5");
}

TEST_F(MyEditTest, TextSetByTheProgramIsKeptAndTypingStaysFiltered) {
  // setText is not filtered, so the letter stays, while typing afterwards still refuses b.
  edit_.setText("12a");
  EXPECT_EQ(edit_.text(), "12a");
  Type("b3");
  EXPECT_EQ(edit_.text(), "12a3");
}

struct PasteCase {
  QString before;
  QString clipboard;
  QString expected;
};

const std::vector<PasteCase>& PasteCases() {
  // setText leaves the cursor at the end, so the paste appends and is then filtered and cut to 7:
  // 123456 plus 78 gives 1234567.
  static const std::vector<PasteCase> cases = {
      {"", "12a3", "123"},
      {"", "abc", ""},
      {"", " 1234567890", "1234567"},
      {"", QString::fromUtf16(u"\uFF14\uFF156"), "6"},
      {"12", "a3-4", "1234"},
      {"123456", "78", "1234567"},
  };
  return cases;
}

TEST_F(MyEditTest, PasteKeepsOnlyTheDigits) {
  for (const PasteCase& c : PasteCases()) {
    edit_.setText(c.before);
    QGuiApplication::clipboard()->setText(c.clipboard);
    QTest::keySequence(&edit_, QKeySequence::Paste);
    EXPECT_EQ(edit_.text(), c.expected) << c.clipboard.toStdString();
  }
}

TEST_F(MyEditTest, ContextMenuPasteKeepsOnlyTheDigits) {
  for (const PasteCase& c : PasteCases()) {
    edit_.setText(c.before);
    QGuiApplication::clipboard()->setText(c.clipboard);
    // The menu is owned here and deleted at the end of each case.
    const std::unique_ptr<QMenu> menu(edit_.CreateContextMenu());
    QAction* paste = nullptr;
    for (QAction* action : menu->actions()) {
      // A prefix match tolerates text after the label, such as a shortcut.
      if (action->text().startsWith("&Paste")) paste = action;
    }
    ASSERT_NE(paste, nullptr);
    paste->trigger();
    EXPECT_EQ(edit_.text(), c.expected) << c.clipboard.toStdString();
  }
}

TEST_F(MyEditTest, DropKeepsOnlyTheDigitsAndNeverMovesWhatItLeavesOut) {
  struct Case {
    QString dropped;
    QString expected;
    bool accepted;
    Qt::DropAction action;
  };
  // Pure digits keep the proposed move, a drop with refused characters is accepted only as a copy
  // so the source keeps its text, and a drop with no digits is refused.
  const std::vector<Case> cases = {
      {"42", "42", true, Qt::MoveAction},
      {"9x8", "98", true, Qt::CopyAction},
      {"abc", "", false, Qt::MoveAction},
  };
  for (const Case& c : cases) {
    edit_.clear();
    QMimeData data;
    data.setText(c.dropped);
    // Shift proposes a move.
    QDropEvent drop(QPointF(2, 2), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                    Qt::ShiftModifier);
    // Shift makes Qt propose MoveAction; the case table depends on it.
    ASSERT_EQ(drop.proposedAction(), Qt::MoveAction);
    // A drag enter with the same data and actions comes first, as in a real drag.
    QDragEnterEvent enter(QPoint(2, 2), drop.possibleActions(), &data, Qt::LeftButton,
                          Qt::ShiftModifier);
    QApplication::sendEvent(&edit_, &enter);
    QApplication::sendEvent(&edit_, &drop);
    EXPECT_EQ(edit_.text(), c.expected) << c.dropped.toStdString();
    EXPECT_EQ(drop.isAccepted(), c.accepted) << c.dropped.toStdString();
    // The drop action is checked only for accepted drops.
    if (c.accepted) {
      EXPECT_EQ(drop.dropAction(), c.action) << c.dropped.toStdString();
    }
  }
}

}  // namespace
}  // namespace qv
