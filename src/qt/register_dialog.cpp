/*
 * Each call to Ask builds a modal dialog on the stack that asks for the register's origin and CA
 * file path, prefilled from the request, and returns what was entered, or nothing when the user
 * cancels. The browse button opens a file picker that writes into the CA field. The child widgets
 * are parented to the dialog, so they go away with it when Ask returns.
 */
#include "qt/register_dialog.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace qv {

namespace {

class QtRegisterDialog final : public RegisterDialog {
 public:
  std::optional<RegisterEntry> Ask(QWidget* owner, const RegisterRequest& request) override {
    QDialog dialog(owner);
    dialog.setWindowTitle(QString::fromStdString(request.title));
    dialog.setWindowModality(Qt::ApplicationModal);

    // Plain text that wraps and can be selected with the mouse, so the explanation can be copied
    // but is never read as markup.
    auto* explanation = new QLabel(QString::fromStdString(request.explanation), &dialog);
    explanation->setTextFormat(Qt::PlainText);
    explanation->setWordWrap(true);
    explanation->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* origin = new QLineEdit(QString::fromStdString(request.origin), &dialog);
    // The object names let these widgets be found with findChild.
    origin->setObjectName(QStringLiteral("edtOrigin"));
    origin->setPlaceholderText(QStringLiteral("https://ホスト名:ポート番号"));
    auto* caFile = new QLineEdit(QString::fromStdString(request.caFile), &dialog);
    caFile->setObjectName(QStringLiteral("edtCaFile"));
    auto* browse = new QPushButton(QStringLiteral("参照(&B)..."), &dialog);
    // The picker opens at the field's current text; a cancelled picker returns an empty string,
    // which leaves the field unchanged.
    QObject::connect(browse, &QPushButton::clicked, &dialog, [&dialog, caFile] {
      const QString picked = QFileDialog::getOpenFileName(
          &dialog, QStringLiteral("CA ファイルを選択してください"), caFile->text(),
          QStringLiteral("証明書 (*.pem *.crt);;すべてのファイル (*)"));
      if (!picked.isEmpty()) caFile->setText(picked);
    });
    // caRow has no parent when it is made; addRow hands it to the form layout.
    auto* caRow = new QHBoxLayout;
    caRow->addWidget(caFile, 1);
    caRow->addWidget(browse);

    // A row made of a layout gets a label without a buddy, which shows its
    // "&" and takes no Alt key; each label here names its own field.
    auto* originLabel = new QLabel(QStringLiteral("接続先(&O):"), &dialog);
    originLabel->setBuddy(origin);
    auto* caFileLabel = new QLabel(QStringLiteral("CA ファイル(&C):"), &dialog);
    caFileLabel->setObjectName(QStringLiteral("lblCaFile"));
    caFileLabel->setBuddy(caFile);
    auto* fields = new QFormLayout;
    fields->addRow(originLabel, origin);
    fields->addRow(caFileLabel, caRow);

    // OK and Cancel are wired to accept and reject, so exec returns Accepted only through OK.
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("キャンセル"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);

    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(explanation);
    layout->addLayout(fields);
    layout->addWidget(buttons);
    // A fixed width of 520 pixels, with the height taken from the size hint so the wrapped
    // explanation fits.
    dialog.resize(520, dialog.sizeHint().height());
    // The origin field takes focus first, since it is the entry the dialog exists to ask for.
    origin->setFocus();

    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    // Only the origin is trimmed; the CA path is returned exactly as typed, spaces included, and
    // may be empty.
    return RegisterEntry{origin->text().trimmed().toStdString(), caFile->text().toStdString()};
  }
};

}  // namespace

// Each call returns a new dialog object; it holds no state between calls.
std::shared_ptr<RegisterDialog> MakeQtRegisterDialog() {
  return std::make_shared<QtRegisterDialog>();
}

}  // namespace qv
