// TMyEdit: a single-line field that takes the digits 0-9 only. Typed and
// pasted text alike is filtered, so the field can only ever hold digits.
#pragma once

#include <QLineEdit>

namespace qv {

class TMyEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit TMyEdit(QWidget* parent = nullptr);
};

}  // namespace qv
