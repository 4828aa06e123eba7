// TMyEdit: a single-line field that takes the digits 0-9 only. Typed and
// pasted text alike is filtered, so the field can only ever hold digits.
//
// Typed characters other than 0-9 are refused. Pasted or dropped text keeps
// its digits and loses everything else ("12a3" pastes as "123"). Text set by
// the program with setText() is taken as it is; SetTextAsStored() also keeps
// a text longer than the field's maximum length.
#pragma once

#include <QLineEdit>

class QMenu;

namespace qv {

class TMyEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit TMyEdit(QWidget* parent = nullptr);

  // The field's context menu, whose Paste entry pastes digits only. The
  // caller owns the menu.
  QMenu* CreateContextMenu();

  // Sets the text as stored, not as typed: it is kept whole even when longer
  // than maxLength(), which applies to typing again once the user's edits
  // have brought the text within it.
  void SetTextAsStored(const QString& text);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void PasteDigits();
  void InsertDigitsOf(const QString& text);

  int typingLimit_ = 0;  // maxLength() before a longer stored text; 0: none
};

}  // namespace qv
