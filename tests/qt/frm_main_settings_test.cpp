// The Qt view's criteria controls as the settings file fills and reads them:
// applied once the window is shown, written when it closes.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "window_test_support.h"

using namespace qv;
using namespace qv::test;

namespace {

// Builds a string of count copies of c. For example, Repeat('1', 47) gives the Area value that
// marks every prefecture.
QString Repeat(char c, int count) {
  return QString(count, QLatin1Char(c));
}

// Gives indices 0 to 46, one for each row of the area list.
QList<int> AllPrefectures() {
  QList<int> all;
  for (int i = 0; i < 47; ++i) all << i;
  return all;
}

}  // namespace

// init gives each test function a fresh WindowFixture and cleanup drops it, so no settings file or
// window carries over between rows.
class FrmMainSettingsTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<WindowFixture> f;

  QListWidget* Area() { return f->Find<QListWidget>("lstArea"); }

  // Gives the indices of checked rows in list order, for comparison with the expected lists.
  QList<int> Checked() {
    QList<int> checked;
    for (int i = 0; i < Area()->count(); ++i) {
      if (Area()->item(i)->checkState() == Qt::Checked) checked << i;
    }
    return checked;
  }

  // After exposure, processEvents runs the message posted on showing, which is where the stored
  // settings are applied.
  void Show() {
    f->window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f->window.get()));
    QCoreApplication::processEvents();
  }

 private slots:
  void init() {
    f = std::make_unique<WindowFixture>();
    QVERIFY(f->folder.isValid());
  }

  void cleanup() { f.reset(); }

  // Each row pairs a settings file with the control states expected once it is applied. A null ini
  // means no file is written at all.
  void load_data() {
    QTest::addColumn<QString>("ini");  // null: no file
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("licenseFrom");
    QTest::addColumn<QString>("licenseTo");
    QTest::addColumn<int>("sort");
    QTest::addColumn<bool>("rental");
    QTest::addColumn<bool>("katakana");
    QTest::addColumn<QList<int>>("checked");
    QTest::addColumn<bool>("selectAll");
    QTest::addColumn<int>("highlighted");

    // With no file, every control keeps its built state and the first row, 北海道, stays highlighted.
    QTest::newRow("no file") << QString() << ""
                             << ""
                             << "" << 0 << false << false << QList<int>{} << false << 0;
    // Forty-seven '1's check every row, and the select-all box follows.
    QTest::newRow("47 ones") << "[Config]\r\nArea=" + Repeat('1', 47) + "\r\n"
                             << ""
                             << ""
                             << "" << 0 << false << false << AllPrefectures() << true << 0;
    // A shorter string is read position by position: "0001" checks only index 3, and that row
    // becomes the highlighted one.
    QTest::newRow("0001") << "[Config]\r\nArea=0001\r\n"
                          << ""
                          << ""
                          << "" << 0 << false << false << QList<int>{3} << false << 3;
    // SelCheck=2 picks rdSel2 and NameCheck=1 picks rdName2, so both rental and katakana are true.
    QTest::newRow("SelCheck 2, NameCheck 1")
        << "[Config]\r\nSelCheck=2\r\nNameCheck=1\r\n"
        << ""
        << ""
        << "" << 0 << true << true << QList<int>{} << false << 0;
    // The sort box has eight orders (0 to 7), so Sort=8 is out of range and leaves no order
    // selected (index -1).
    QTest::newRow("Sort 8") << "[Config]\r\nSort=8\r\n"
                            << ""
                            << ""
                            << "" << -1 << false << false << QList<int>{} << false << 0;
    // Section and key names match regardless of case, and the stored text keeps its ideographic
    // spaces exactly.
    QTest::newRow("texts as stored, names in any case")
        << "[config]\r\nNAME=　山田　商事\r\nlicneseno1=0012345\r\nLicneseNo2=99\r\n"
        << "　山田　商事"
        << "0012345"
        << "99" << 0 << false << false << QList<int>{} << false << 0;
    // The fields' typing limit does not cut a stored text.
    QTest::newRow("registration numbers longer than the typing limit")
        << "[Config]\r\nLicneseNo1=0123456789\r\nLicneseNo2=12345678\r\n"
        << ""
        << "0123456789"
        << "12345678" << 0 << false << false << QList<int>{} << false << 0;
  }

  void load() {
    QFETCH(QString, ini);
    QFETCH(QString, name);
    QFETCH(QString, licenseFrom);
    QFETCH(QString, licenseTo);
    QFETCH(int, sort);
    QFETCH(bool, rental);
    QFETCH(bool, katakana);
    QFETCH(QList<int>, checked);
    QFETCH(bool, selectAll);
    QFETCH(int, highlighted);
    // An empty but non-null ini still writes a file; only a null QString skips it.
    if (!ini.isNull()) f->WriteIni(ini.toStdString());
    f->Create();

    // The window is shown without waiting, so the checks that follow see the controls before the
    // settings are applied.
    f->window->show();
    // Applied only once the queue reaches the message posted on showing.
    QVERIFY(f->Find<QLineEdit>("edtName")->text().isEmpty());
    QVERIFY(Checked().isEmpty());
    QVERIFY(QTest::qWaitForWindowExposed(f->window.get()));
    QCoreApplication::processEvents();

    // After the posted message runs, each field holds the stored text as it is.
    QCOMPARE(f->Find<QLineEdit>("edtName")->text(), name);
    QCOMPARE(f->Find<QLineEdit>("edtLicenseNo1")->text(), licenseFrom);
    QCOMPARE(f->Find<QLineEdit>("edtLicenseNo2")->text(), licenseTo);
    QCOMPARE(f->Find<QComboBox>("cmbSort")->currentIndex(), sort);
    QCOMPARE(f->Find<QRadioButton>("rdSel2")->isChecked(), rental);
    QCOMPARE(f->Find<QRadioButton>("rdSel1")->isChecked(), !rental);
    QCOMPARE(f->Find<QRadioButton>("rdName2")->isChecked(), katakana);
    QCOMPARE(Checked(), checked);
    QCOMPARE(f->Find<QCheckBox>("chkArea")->isChecked(), selectAll);
    QCOMPARE(Area()->currentRow(), highlighted);
    // Checking the select-all box runs its click reaction, which moves the
    // focus to the list; the list's own marks never undo that.
    QCOMPARE(f->window->focusWidget() == Area(), selectAll);
  }

  // A round trip: closing the window writes the criteria, and a new window made by Create reads
  // them back.
  void savedCriteriaComeBack() {
    f->Create();
    Show();
    f->Find<QLineEdit>("edtName")->setText(QStringLiteral("ヤマダ"));
    f->Find<QRadioButton>("rdName2")->setChecked(true);
    f->Find<QComboBox>("cmbSort")->setCurrentIndex(6);
    // After reopening, all 47 rows come back checked along with the box.
    f->Find<QCheckBox>("chkArea")->setChecked(true);
    QVERIFY(f->window->close());

    f->Create();
    Show();
    QCOMPARE(f->Find<QLineEdit>("edtName")->text(), QStringLiteral("ヤマダ"));
    QVERIFY(f->Find<QRadioButton>("rdName2")->isChecked());
    QCOMPARE(f->Find<QComboBox>("cmbSort")->currentIndex(), 6);
    QVERIFY(f->Find<QCheckBox>("chkArea")->isChecked());
    QCOMPARE(Checked(), AllPrefectures());
  }

  // An installed program keeps the criteria in a per-user file whose folder
  // it makes; the connection asked for goes there too, and the dialog names
  // that file.
  void perUserSettings() {
    // Sets up the placement of an installed program, so the settings go into a per-user folder
    // that does not exist yet.
    ProgramFiles files;
    files.portable = false;
    files.programFolder = f->Folder() / "bin";
    files.settingsFile = f->Folder() / "config" / "quorvane" / "qvn.ini";
    const QString settingsPath = QString::fromStdString(files.settingsFile.string());
    f->files = files;
    // One queued answer for the connection dialog, which the click below triggers because the
    // per-user file holds no origin.
    f->registerDialog->answers.push_back(RegisterEntry{kTestOrigin, ""});
    f->Create();
    Show();
    // Checking 東京都 (row 12) lets the start button pass the prefecture check and go on to ask for
    // the connection.
    Area()->item(12)->setCheckState(Qt::Checked);
    f->Find<QPushButton>("btnAction")->click();
    QCOMPARE(f->registerDialog->asked.size(), std::size_t{1});
    // The connection dialog's text names the per-user settings file, not a file beside the
    // program.
    QVERIFY(QString::fromStdString(f->registerDialog->asked.front().explanation)
                .contains(settingsPath));
    // A good answer goes on to the save dialog exactly once.
    QCOMPARE(f->dialog->asked.size(), std::size_t{1});

    f->Find<QLineEdit>("edtName")->setText(QStringLiteral("山田"));
    QVERIFY(f->window->close());
    const QByteArray saved = f->ReadFile(settingsPath);
    // The file is written in CP932, so the expected line is converted before the bytes are
    // compared.
    QVERIFY2(saved.contains(QByteArray::fromStdString(Cp932("Name=山田\r\n"))), saved.data());
    QVERIFY2(saved.contains(QByteArray("Origin=") + kTestOrigin), saved.data());
    // No qvn.ini is made beside the fixture's program, and no message box was needed along the
    // way.
    QVERIFY(!QFile::exists(f->PathIn("qvn.ini")));
    QVERIFY(f->messages->shown.empty());
  }
};

QTEST_MAIN(FrmMainSettingsTest)
#include "frm_main_settings_test.moc"
