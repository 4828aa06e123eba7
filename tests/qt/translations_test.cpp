// Qt's own dialogs speak Japanese once the translations are installed.
#include "qt/translations.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QMessageBox>

namespace qv {
namespace {

TEST(JapaneseQtTranslations, StandardButtonsAndTheSaveDialogAreJapanese) {
  QMessageBox before;
  before.setStandardButtons(QMessageBox::Save | QMessageBox::Cancel);
  ASSERT_EQ(before.button(QMessageBox::Cancel)->text(), QStringLiteral("Cancel"));

  const std::unique_ptr<QTranslator> translator = InstallJapaneseQtTranslations();
  ASSERT_NE(translator, nullptr) << "qtbase_ja.qm is not installed";

  QMessageBox box;
  box.setStandardButtons(QMessageBox::Save | QMessageBox::Cancel);
  EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), QStringLiteral("キャンセル"));
  EXPECT_EQ(box.button(QMessageBox::Save)->text(), QStringLiteral("保存"));

  // Qt's own save dialog (not the desktop's): its labels come from Qt.
  QFileDialog dialog;
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  EXPECT_EQ(dialog.labelText(QFileDialog::Accept), QStringLiteral("保存(&S)"));
  EXPECT_EQ(dialog.labelText(QFileDialog::Reject), QStringLiteral("キャンセル"));
  // The dialog's type column, which Qt's catalogue leaves in English.
  QFileIconProvider icons;
  EXPECT_EQ(icons.type(QFileInfo(QDir::tempPath())), QStringLiteral("フォルダ"));

  QCoreApplication::removeTranslator(translator.get());
}

}  // namespace
}  // namespace qv
