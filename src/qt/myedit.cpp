#include "qt/myedit.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QValidator>

namespace qv {
namespace {

bool IsAsciiDigit(QChar c) {
  return c >= u'0' && c <= u'9';
}

bool IsDigitsOnly(QStringView text) {
  for (const QChar c : text) {
    if (!IsAsciiDigit(c)) return false;
  }
  return true;
}

QString DigitsOf(QStringView text) {
  QString digits;
  for (const QChar c : text) {
    if (IsAsciiDigit(c)) digits.append(c);
  }
  return digits;
}

// True when a key press would type something that is not a digit. Control
// characters (Backspace, Enter, Ctrl+letter) are left to the line edit.
bool TypesNonDigit(QStringView text) {
  for (const QChar c : text) {
    if (c.isPrint() && !IsAsciiDigit(c)) return true;
  }
  return false;
}

// Refuses any edit whose result holds a character other than 0-9; this also
// covers input that does not come through the handlers below (input methods).
class DigitsValidator final : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& input, int& /*pos*/) const override {
    return IsDigitsOnly(input) ? Acceptable : Invalid;
  }
};

// The standard menu's Paste entry: named "edit-paste" by newer Qt versions,
// otherwise known by its (translated) text, which ends in a tab and the shortcut.
bool IsPasteEntry(const QAction* action) {
  return action->objectName() == QLatin1String("edit-paste") ||
         action->text().section(QLatin1Char('\t'), 0, 0) == QLineEdit::tr("&Paste");
}

}  // namespace

TMyEdit::TMyEdit(QWidget* parent) : QLineEdit(parent) {
  setValidator(new DigitsValidator(this));
  setInputMethodHints(Qt::ImhDigitsOnly);
  connect(this, &QLineEdit::textEdited, this, [this](const QString& text) {
    if (typingLimit_ > 0 && text.size() <= typingLimit_) {
      setMaxLength(typingLimit_);
      typingLimit_ = 0;
    }
  });
}

void TMyEdit::SetTextAsStored(const QString& text) {
  if (text == this->text()) return;
  const int limit = typingLimit_ > 0 ? typingLimit_ : maxLength();
  if (text.size() > limit) {
    typingLimit_ = limit;
    setMaxLength(static_cast<int>(text.size()));
  } else if (typingLimit_ > 0) {
    setMaxLength(typingLimit_);
    typingLimit_ = 0;
  }
  setText(text);
}

void TMyEdit::InsertDigitsOf(const QString& text) {
  if (isReadOnly()) return;
  insert(DigitsOf(text));
}

void TMyEdit::PasteDigits() {
  InsertDigitsOf(QGuiApplication::clipboard()->text());
}

void TMyEdit::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Paste)) {
    PasteDigits();
    event->accept();
    return;
  }
  // The validator alone would let letters through once the program has set a
  // text that is not all digits; refusing them here keeps typing digits-only.
  // With Ctrl or Meta held the key is a command, never typed text.
  const bool command = event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
  if (!command && TypesNonDigit(event->text())) {
    event->accept();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

void TMyEdit::mouseReleaseEvent(QMouseEvent* event) {
  // Middle-click pastes the primary selection on X11.
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (event->button() == Qt::MiddleButton && clipboard->supportsSelection() && !isReadOnly()) {
    deselect();
    InsertDigitsOf(clipboard->text(QClipboard::Selection));
    event->accept();
    return;
  }
  QLineEdit::mouseReleaseEvent(event);
}

void TMyEdit::dropEvent(QDropEvent* event) {
  const QMimeData* dropped = event->mimeData();
  if (!dropped || !dropped->hasText()) {
    QLineEdit::dropEvent(event);
    return;
  }
  const QString text = dropped->text();
  const QString digits = DigitsOf(text);
  if (digits.isEmpty()) {
    event->ignore();  // nothing to take: the source keeps its text
    return;
  }
  // When characters are left out, the drop is a copy, so a move does not
  // delete them from the source.
  const Qt::DropActions actions = digits == text ? event->possibleActions() : Qt::CopyAction;
  QMimeData filtered;
  filtered.setText(digits);
  QDropEvent forwarded(event->position(), actions, &filtered, event->buttons(), event->modifiers(),
                       event->type());
  QLineEdit::dropEvent(&forwarded);
  event->setDropAction(forwarded.dropAction());
  event->setAccepted(forwarded.isAccepted());
}

QMenu* TMyEdit::CreateContextMenu() {
  QMenu* menu = createStandardContextMenu();
  for (QAction* action : menu->actions()) {
    if (IsPasteEntry(action)) {
      disconnect(action, &QAction::triggered, this, nullptr);
      connect(action, &QAction::triggered, this, &TMyEdit::PasteDigits);
    }
  }
  return menu;
}

void TMyEdit::contextMenuEvent(QContextMenuEvent* event) {
  QPointer<QMenu> menu = CreateContextMenu();
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(event->globalPos());
}

}  // namespace qv
