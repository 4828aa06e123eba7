// TMyEdit: a single-line field that takes the digits 0-9 only. Typed and
// pasted text alike is filtered, so the field can only ever hold digits.
//
// Typed characters other than 0-9 are refused. Pasted or dropped text keeps
// its digits and loses everything else ("12a3" pastes as "123"). Text set by
// the program with setText() is taken as it is.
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

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void PasteDigits();
  void InsertDigitsOf(const QString& text);
};

}  // namespace qv
