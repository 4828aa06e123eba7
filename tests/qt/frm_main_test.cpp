// The Qt view on the offscreen platform: its controls as built, the events it
// forwards, what it shows of a job, and the shipped message box and save
// dialog. The window's decisions are tested over a scripted view.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include "job/output_file.h"
#include "register/detail_pages.h"
#include "register/prefectures.h"
#include "support/register_pages.h"
#include "support/window_jobs.h"
#include "window/csv_path.h"
#include "window_test_support.h"

// Registering both enums as metatypes lets QTest data columns hold them.
Q_DECLARE_METATYPE(qv::MessageAnswer)
Q_DECLARE_METATYPE(qv::MessageButtons)

using namespace qv;
using namespace qv::test;

namespace {

constexpr int kWaitMs = 30000;  // an upper bound for a job on a loaded machine
// Row index of 東京都 in the area list; it is also the position set to '1' in the stored Area string.
constexpr int kTokyo = 12;

// Idle again, and the worker of the last job gone.
#define WAIT_UNTIL_IDLE() QTRY_VERIFY_WITH_TIMEOUT(Settled(), kWaitMs)

// These texts are compared character for character with what the scripted message service records.
const QString kPrefectureMissing = QStringLiteral("都道府県は１つ以上を選択してください。");
const QString kCompletion =
    QStringLiteral("業者情報の取得が完了しました。\n保存したファイルを開きますか？");
const QString kNothingFound = QStringLiteral("該当する業者情報は見つかりませんでした。");
const QString kCancelQuestion = QStringLiteral("取得処理を中断します。\nよろしいですか？");
const QString kCloseQuestion = QStringLiteral("取得処理の実行中ですが終了しますか？");

// Splits on '\n' only and drops the empty piece after a final newline, so each line keeps its
// '\r'. For example, "a\r\nb\r\n" gives "a\r" and "b\r".
QList<QByteArray> CsvLines(const QByteArray& bytes) {
  QList<QByteArray> lines = bytes.split('\n');
  if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
  return lines;
}

}  // namespace

// Every test gets a window that already has a usable origin and has applied its settings, so
// starting a job goes straight to the save dialog.
class FrmMainTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<WindowFixture> f;

  QPushButton* Button(const char* name) { return f->Find<QPushButton>(name); }
  QListWidget* Area() { return f->Find<QListWidget>("lstArea"); }
  QCheckBox* SelectAll() { return f->Find<QCheckBox>("chkArea"); }

  void CheckPrefecture(int index) { Area()->item(index)->setCheckState(Qt::Checked); }

  int CheckedCount() {
    int count = 0;
    // The comparison gives a bool, which adds 0 or 1 to the count.
    for (int i = 0; i < Area()->count(); ++i) count += Area()->item(i)->checkState() == Qt::Checked;
    return count;
  }

  // Running means start, clear and the list are disabled, cancel is enabled, and a busy cursor has
  // been pushed as the application override.
  bool LooksRunning() {
    return !Button("btnAction")->isEnabled() && !Button("btnClear")->isEnabled() &&
           !Area()->isEnabled() && Button("btnCancel")->isEnabled() &&
           QApplication::overrideCursor() != nullptr &&
           QApplication::overrideCursor()->shape() == Qt::BusyCursor;
  }

  // Idle requires that no override cursor is pushed at all, not just a normal-shaped one.
  bool LooksIdle() {
    return Button("btnAction")->isEnabled() && Button("btnClear")->isEnabled() &&
           Area()->isEnabled() && f->Find<QLineEdit>("edtName")->isEnabled() &&
           !Button("btnCancel")->isEnabled() && QApplication::overrideCursor() == nullptr;
  }

  // Starts a job for 東京都 whose file the dialog answers with `picked`.
  void StartTokyo(const QString& picked) {
    CheckPrefecture(kTokyo);
    f->dialog->answer = picked;
    Button("btnAction")->click();
  }

  // The idle look alone is not enough: a worker may still be ending after the controls come back.
  // Waiting for both keeps one test's job from running into the next.
  bool Settled() { return LooksIdle() && !f->window->Logic().HasEndingWorkers(); }

 private slots:
  // The [Register] origin keeps each job from stopping at the connection dialog.
  void init() {
    f = std::make_unique<WindowFixture>();
    QVERIFY(f->folder.isValid());
    f->WriteIni(std::string("[Register]\r\nOrigin=") + kTestOrigin + "\r\n");
    f->Create();
    f->window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f->window.get()));
    QCoreApplication::processEvents();  // the settings, posted when shown
  }

  // Pops every override cursor a test may have left by ending mid-job, so the next test starts
  // with none.
  void cleanup() {
    f.reset();
    while (QApplication::overrideCursor() != nullptr) QApplication::restoreOverrideCursor();
  }

  // Lists each control with its class, shown text and geometry. A width of -1 marks a label whose
  // size depends on its font, so only its position is checked.
  void controlsAsBuilt_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QRect>("bounds");  // labels: only the top-left corner counts
    // Converts the narrow strings into the column types: names as Latin-1 and texts as UTF-8.
    auto row = [](const char* name, const char* kind, const char* text, QRect bounds) {
      QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(kind)
                          << QString::fromUtf8(text) << bounds;
    };
    row("grp01", "QGroupBox", " 業者選択 ", {8, 11, 250, 46});
    row("rdSel1", "QRadioButton", "マンション管理", {10, 18, 105, 17});
    row("rdSel2", "QRadioButton", "賃貸住宅管理", {132, 18, 100, 17});
    row("grp02", "QGroupBox", " 条件設定 ", {8, 64, 250, 120});
    row("lblName", "QLabel", "商号名称 :  ", {10, 20, -1, -1});
    row("edtName", "QLineEdit", "", {80, 17, 160, 20});
    row("rdName1", "QRadioButton", "漢字", {112, 41, 48, 17});
    row("rdName2", "QRadioButton", "全角カナ", {170, 41, 72, 17});
    row("lblLicense", "QLabel", "登録番号 : ", {10, 67, -1, -1});
    row("edtLicenseNo1", "qv::TMyEdit", "", {80, 64, 72, 20});
    row("lblBar", "QLabel", " - ", {153, 68, -1, -1});
    row("edtLicenseNo2", "qv::TMyEdit", "", {168, 64, 72, 20});
    row("lblSort", "QLabel", "出力順 :", {8, 91, -1, -1});
    row("cmbSort", "QComboBox", "登録番号（昇順）", {80, 88, 160, 20});
    row("chkArea", "QCheckBox", " 都道府県の選択 : ", {271, 8, 119, 17});
    row("lstArea", "QListWidget", "", {268, 28, 130, 228});
    row("btnAction", "QPushButton", "取得開始 (&R)", {8, 194, 124, 30});
    row("btnClear", "QPushButton", "クリア (&N)", {133, 194, 125, 30});
    row("btnCancel", "QPushButton", "キャンセル (&C)", {8, 225, 250, 30});
    row("prgBar", "QProgressBar", "", {0, 272, 406, 15});
  }

  void controlsAsBuilt() {
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QFETCH(QRect, bounds);
    auto* control = f->window->findChild<QWidget*>(name);
    QVERIFY(control != nullptr);
    // className gives the qualified name, which is how the custom edit shows as qv::TMyEdit.
    QCOMPARE(QString::fromLatin1(control->metaObject()->className()), kind);
    // Takes the text from whichever type the control is; radio buttons, check boxes and push
    // buttons all go through QAbstractButton.
    QString shown;
    if (auto* box = qobject_cast<QGroupBox*>(control)) shown = box->title();
    if (auto* button = qobject_cast<QAbstractButton*>(control)) shown = button->text();
    if (auto* label = qobject_cast<QLabel*>(control)) shown = label->text();
    if (auto* edit = qobject_cast<QLineEdit*>(control)) shown = edit->text();
    if (auto* combo = qobject_cast<QComboBox*>(control)) shown = combo->currentText();
    QCOMPARE(shown, text);
    // QRect(x, y, -1, -1) has width -1, which selects the position-only check.
    if (bounds.width() < 0) {
      QCOMPARE(control->pos(), bounds.topLeft());
    } else {
      QCOMPARE(control->geometry(), bounds);
    }
  }

  void windowFrameFontsAndLists() {
    QtMainWindow& window = *f->window;
    QCOMPARE(window.windowTitle(), QStringLiteral("Quorvane"));
    QCOMPARE(window.size(), QSize(406, 287));
    // A minimum equal to the maximum keeps the window at 406 by 287.
    QCOMPARE(window.minimumSize(), window.maximumSize());
    QVERIFY(!(window.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(window.windowFlags() & Qt::WindowMinimizeButtonHint);
    // The window opens at the top-left corner of the screen's available area.
    QCOMPARE(window.pos(), window.screen()->availableGeometry().topLeft());

    // fontconfig does not map the Windows family to its Debian twin by itself.
    const QFontInfo font(window.font());
    QVERIFY2(font.family() == QStringLiteral("ＭＳ Ｐゴシック") ||
                 font.family() == QStringLiteral("IPAPGothic"),
             qPrintable(font.family()));
    QCOMPARE(font.pixelSize(), 12);

    const auto* sort = f->Find<QComboBox>("cmbSort");
    QStringList orders;
    for (int i = 0; i < sort->count(); ++i) orders << sort->itemText(i);
    QCOMPARE(orders, QStringList({"登録番号（昇順）", "登録番号（降順）", "商号or名称（昇順）",
                                  "商号or名称（降順）", "代表者名（昇順）", "代表者名（降順）",
                                  "所在地（昇順）", "所在地（降順）"}));
    QVERIFY(!sort->isEditable());
    QCOMPARE(sort->maxVisibleItems(), 20);

    QListWidget* area = Area();
    // The list shows each prefecture name from PrefectureNamesUtf8 in order, each unchecked and
    // checkable.
    QCOMPARE(area->count(), kPrefectureCount);
    for (int i = 0; i < area->count(); ++i) {
      const std::string_view name = PrefectureNamesUtf8()[static_cast<std::size_t>(i)];
      QCOMPARE(area->item(i)->text(), QString::fromUtf8(name.data(), name.size()));
      QVERIFY(area->item(i)->flags() & Qt::ItemIsUserCheckable);
      QCOMPARE(area->item(i)->checkState(), Qt::Unchecked);
    }
    QCOMPARE(QFontInfo(area->font()).pixelSize(), 13);
    QCOMPARE(area->visualItemRect(area->item(1)).height(), 16);
    QCOMPARE(area->currentRow(), 0);  // no settings file: 北海道 highlighted

    QVERIFY(!f->Find<QProgressBar>("prgBar")->isTextVisible());

    // Tab order, as the focus chain visits the controls.
    const QStringList expected{"rdSel1",        "rdSel2",        "edtName",  "rdName1", "rdName2",
                               "edtLicenseNo1", "edtLicenseNo2", "cmbSort",  "chkArea", "lstArea",
                               "btnAction",     "btnClear",      "btnCancel"};
    // Walks the focus chain once around from rdSel1 and records the first visit to each expected
    // name. Other widgets in the chain are passed over.
    QStringList visited;
    QWidget* start = f->Find<QWidget>("rdSel1");
    QWidget* widget = start;
    do {
      if (expected.contains(widget->objectName()) && !visited.contains(widget->objectName())) {
        visited << widget->objectName();
      }
      widget = widget->nextInFocusChain();
    } while (widget != start);
    QCOMPARE(visited, expected);
    // Labels, including the status line, never take focus.
    for (const char* label : {"lblName", "lblLicense", "lblBar", "lblSort", "lblStatus"}) {
      QCOMPARE(f->Find<QLabel>(label)->focusPolicy(), Qt::NoFocus);
    }
  }

  // The status label keeps its right edge at x 396, so a longer text moves its left edge further
  // left.
  void statusLineGrowsToTheLeft() {
    auto* status = f->Find<QLabel>("lblStatus");
    // Starts as two ideographic spaces.
    QCOMPARE(status->text(), QStringLiteral("　　"));
    QCOMPARE(status->geometry().right() + 1, 396);
    QCOMPARE(status->y(), 259);
    const int shortLeft = status->x();
    StartTokyo(f->PathIn("out.csv"));
    QCOMPARE(status->text(), QStringLiteral("ページ情報を取得中です。しばらくお待ちください。"));
    QCOMPARE(status->geometry().right() + 1, 396);
    QVERIFY(status->x() < shortLeft);
  }

  // Without a usable origin the window asks for the connection, checks it as
  // the command line does, asks again with the problem, and writes a good
  // one to [Register] before going on to the save dialog.
  void registerDialogWhenNoUsableOrigin_data() {
    // Each entry is one scripted answer to the connection dialog; each explanation is a part the
    // matching ask must contain.
    QTest::addColumn<QString>("ini");
    QTest::addColumn<QStringList>("entries");       // "origin|caFile"; "-": cancel
    QTest::addColumn<QStringList>("explanations");  // one per ask: a part it holds
    QTest::addColumn<QString>("stored");            // the [Register] lines written, or empty
    const QString origin = QString::fromLatin1(kTestOrigin);
    // Entering the origin with a trailing '/' is accepted, and the origin is stored without it,
    // followed by an empty CAFile.
    QTest::newRow("missing, entered")
        << QString() << QStringList{origin + "/|"} << QStringList{"設定されていません"}
        << QString("[Register]\r\nOrigin=%1\r\nCAFile=\r\n").arg(origin);
    // The wrong origin in the file and a plain-http entry each cause another ask. The third entry
    // is good, and its relative CA file is stored as typed.
    QTest::newRow("wrong, then still wrong, then good")
        << QString("[Register]\r\nOrigin=https://example.invalid/x\r\n")
        << QStringList{"http://plain.test|", origin + "|ca.pem"}
        << QStringList{"正しくありません", "https://"}
        << QString("[Register]\r\nOrigin=%1\r\nCAFile=ca.pem\r\n").arg(origin);
    // A CA file that does not exist makes the second ask mention the CA file; the cancel that
    // follows stores nothing.
    QTest::newRow("a CA file that is not there, then cancel")
        << QString() << QStringList{origin + "|missing.pem", "-"}
        << QStringList{"設定されていません", "CA ファイル"} << QString();
    QTest::newRow("cancelled at once")
        << QString() << QStringList{"-"} << QStringList{"設定されていません"} << QString();
  }

  void registerDialogWhenNoUsableOrigin() {
    QFETCH(QString, ini);
    QFETCH(QStringList, entries);
    QFETCH(QStringList, explanations);
    QFETCH(QString, stored);
    f->WriteIni(ini.toStdString());
    // Writes ca.pem beside the settings file, since a relative CA path is resolved from there.
    QFile ca(f->PathIn("ca.pem"));  // a relative CA file is found beside the settings
    QVERIFY(ca.open(QIODevice::WriteOnly));
    ca.write("-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n");
    ca.close();
    for (const QString& entry : entries) {
      // std::nullopt is the scripted form of cancelling the dialog.
      if (entry == "-") {
        f->registerDialog->answers.push_back(std::nullopt);
      } else {
        const QStringList parts = entry.split('|');
        f->registerDialog->answers.push_back(
            RegisterEntry{parts[0].toStdString(), parts[1].toStdString()});
      }
    }
    CheckPrefecture(kTokyo);
    // With no save answer queued, reaching the save dialog cancels it, so no job starts.
    f->dialog->answer.reset();

    Button("btnAction")->click();

    QCOMPARE(f->registerDialog->asked.size(), static_cast<std::size_t>(explanations.size()));
    for (int i = 0; i < explanations.size(); ++i) {
      const RegisterRequest& asked = f->registerDialog->asked[static_cast<std::size_t>(i)];
      const QString text = QString::fromStdString(asked.explanation);
      QCOMPARE(QString::fromStdString(asked.title), QStringLiteral("接続先の設定"));
      QVERIFY2(text.contains(explanations[i]), qPrintable(text));
      // Every ask names the settings file it will write to.
      QVERIFY2(text.contains(f->PathIn("qvn.ini")), qPrintable(text));
    }
    // Only the row with a file sets ini; its first ask starts with the stored origin.
    if (!ini.isEmpty()) {
      // The fields start with what the file holds.
      QCOMPARE(QString::fromStdString(f->registerDialog->asked.front().origin),
               QStringLiteral("https://example.invalid/x"));
    }
    const QByteArray file = f->ReadFile(f->PathIn("qvn.ini"));
    // When nothing is stored, the save dialog is never reached.
    if (stored.isEmpty()) {
      QVERIFY2(!file.contains("Origin=https://127"), file.data());
      QVERIFY(f->dialog->asked.empty());
    } else {
      // The [Register] lines are written at the end of the file.
      QVERIFY2(file.endsWith(stored.toLatin1()), file.data());
      QCOMPARE(f->dialog->asked.size(), std::size_t{1});  // and on to the save dialog
    }
    // Problems are shown inside the dialog, not as message boxes, and the window ends idle.
    QVERIFY(f->messages->shown.empty());
    QVERIFY(LooksIdle());
  }

  // A job as the widgets show it: progress, status line, busy cursor and
  // the enabled controls, also while the completion question is open.
  void completedJob_data() {
    QTest::addColumn<MessageAnswer>("answer");
    QTest::addColumn<bool>("removeFileFirst");
    QTest::addColumn<QStringList>("expectedTexts");
    QTest::addColumn<bool>("opened");
    QTest::newRow("Yes opens the file")
        << MessageAnswer::Yes << false << QStringList{kCompletion} << true;
  }

  void completedJob() {
    QFETCH(MessageAnswer, answer);
    QFETCH(bool, removeFileFirst);
    QFETCH(QStringList, expectedTexts);
    QFETCH(bool, opened);
    // TokyoPages(2) serves two records. That gives the "2/2 件" status and three CSV lines: the
    // header plus two rows.
    f->pages = TokyoPages(2);
    f->messages->answers = {answer};
    const QString output = f->PathIn("out.csv");
    // While the question is open, the window still shows the job's last state.
    QString statusDuringQuestion;
    QString toolTipDuringQuestion;
    int progressDuringQuestion = -1;
    bool runningLookDuringQuestion = false;
    // Runs while the completion question is open and takes a snapshot of the window, to check its
    // look before it is reset.
    f->messages->whileShown = [&](const ShownMessage& request) {
      if (request.text != kCompletion) return;
      statusDuringQuestion = f->Find<QLabel>("lblStatus")->text();
      toolTipDuringQuestion = f->Find<QLabel>("lblStatus")->toolTip();
      progressDuringQuestion = f->Find<QProgressBar>("prgBar")->value();
      runningLookDuringQuestion = !Button("btnAction")->isEnabled();
      // Removing the output before the answer makes opening it fail, after which a message titled
      // Error follows.
      if (removeFileFirst) QFile::remove(output);
    };

    StartTokyo(output);
    // Just after the click the window already looks running, with progress still at 0.
    QVERIFY(LooksRunning());
    QCOMPARE(f->Find<QProgressBar>("prgBar")->value(), 0);
    WAIT_UNTIL_IDLE();

    QCOMPARE(f->messages->Texts(), expectedTexts);
    const ShownMessage& question = f->messages->shown.front();
    QCOMPARE(question.title, QStringLiteral("処理確認"));
    QCOMPARE(question.buttons, MessageButtons::YesNo);
    QCOMPARE(question.icon, MessageIcon::Question);
    QVERIFY(question.noIsDefault);
    if (removeFileFirst) QCOMPARE(f->messages->shown.back().title, QStringLiteral("Error"));
    QCOMPARE(f->desktop->questionSounds, 1);
    QCOMPARE(f->desktop->flashes, 1);
    QCOMPARE(f->desktop->opened, opened ? QStringList{output} : QStringList{});

    QCOMPARE(statusDuringQuestion,
             QStringLiteral("マンション管理業者 - 東京都 : 2/2 件 取得中..."));
    QVERIFY2(toolTipDuringQuestion.endsWith(QStringLiteral("、計 2 件、残り約 0:00:00")),
             qPrintable(toolTipDuringQuestion));
    // During the question the bar is at 1 and the taskbar shows 1 of 1. After the answer, the bar,
    // the status text and the tooltip are all cleared.
    QCOMPARE(progressDuringQuestion, 1);
    QVERIFY(runningLookDuringQuestion);
    QCOMPARE(f->desktop->taskbarValues,
             (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{1, 1}}));
    QCOMPARE(f->desktop->taskbarClears, 1);
    QCOMPARE(f->Find<QProgressBar>("prgBar")->value(), 0);
    QCOMPARE(f->Find<QLabel>("lblStatus")->text(), QString());
    QCOMPARE(f->Find<QLabel>("lblStatus")->toolTip(), QString());

    if (!removeFileFirst) {
      const QList<QByteArray> lines = CsvLines(f->ReadFile(output));
      // The header line ends in '\r' because CsvLines splits on '\n' only.
      QCOMPARE(lines.size(), 3);
      QCOMPARE(lines.front(), QByteArray::fromStdString(CsvHeader(RegistryKind::MS) + "\r"));
    }
  }

  void closeDuringJob_data() {
    QTest::addColumn<MessageAnswer>("answer");
    QTest::newRow("No") << MessageAnswer::No;
    QTest::newRow("Yes") << MessageAnswer::Yes;
  }

  void closeDuringJob() {
    QFETCH(MessageAnswer, answer);
    f->pages = TokyoPages(2);
    // The first answer is for the close question; the queued No answers the completion question if
    // the job runs to its end.
    f->messages->answers = {answer, MessageAnswer::No};
    StartTokyo(f->PathIn("out.csv"));

    // close() returns false in both cases: the window stays up while the job is still running.
    QVERIFY(!f->window->close());

    const ShownMessage& question = f->messages->shown.front();
    QCOMPARE(question.text, kCloseQuestion);
    QCOMPARE(question.title, QStringLiteral("終了確認"));
    QCOMPARE(question.buttons, MessageButtons::YesNo);
    QVERIFY(f->window->isVisible());
    QVERIFY(LooksRunning());
    // With No, the job finishes and asks its completion question, and the criteria are not saved
    // because the window never closed.
    if (answer == MessageAnswer::No) {
      WAIT_UNTIL_IDLE();
      QCOMPARE(f->messages->Texts(), (QStringList{kCloseQuestion, kCompletion}));
      QVERIFY(f->window->isVisible());
      QVERIFY(!QFile::exists(f->PathIn("qvn.ini")) ||
              !f->ReadFile(f->PathIn("qvn.ini")).contains("[Config]"));
      return;
    }
    // With Yes, the job ends for the confirmed close, and the window hides once its workers have
    // stopped.
    QCOMPARE(f->window->Logic().CurrentEndReason(), EndReason::CloseConfirmed);
    QTRY_VERIFY_WITH_TIMEOUT(!f->window->isVisible(), kWaitMs);
    QCOMPARE(f->messages->Texts(), QStringList{kCloseQuestion});
    QVERIFY(!Button("btnCancel")->isEnabled());
    const QByteArray ini = f->ReadFile(f->PathIn("qvn.ini"));
    // The stored Area string is 47 '0's with '1' at index 12 for 東京都.
    QByteArray area(47, '0');
    area[kTokyo] = '1';
    QVERIFY(ini.contains("Area=" + area + "\r\n"));
    QVERIFY(ini.contains(QByteArray("Origin=") + kTestOrigin));  // the rest of the file stays
  }

  // The user's toggles keep the select-all box in step; the box's own
  // changes by the program never undo the user's marks.
  void selectAllAndListStayInStep() {
    // Activation lets the synthetic mouse and key events reach the window's widgets.
    f->window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f->window.get()));
    QCheckBox* all = SelectAll();
    QListWidget* area = Area();

    // Clicking at x 5 lands on the check box's indicator, at half its height.
    QTest::mouseClick(all, Qt::LeftButton, {}, QPoint(5, all->height() / 2));
    QVERIFY(all->isChecked());
    QCOMPARE(CheckedCount(), 47);
    // Checking the box by a click moves the focus to the list.
    QCOMPARE(QApplication::focusWidget(), area);

    area->setCurrentRow(5);
    QTest::keyClick(area, Qt::Key_Space);  // the user unchecks 山形県
    QCOMPARE(area->item(5)->checkState(), Qt::Unchecked);
    QVERIFY(!all->isChecked());
    QCOMPARE(CheckedCount(), 46);

    QTest::keyClick(area, Qt::Key_Space);  // and checks it again
    QVERIFY(all->isChecked());
    QCOMPARE(CheckedCount(), 47);

    QTest::mouseClick(all, Qt::LeftButton, {}, QPoint(5, all->height() / 2));
    QVERIFY(!all->isChecked());
    QCOMPARE(CheckedCount(), 0);

    // Checking every entry one by one checks the box without touching others.
    for (int i = 0; i < area->count(); ++i) {
      // Space toggles the check mark of the current row.
      area->setCurrentRow(i);
      QTest::keyClick(area, Qt::Key_Space);
    }
    QVERIFY(all->isChecked());
    QCOMPARE(CheckedCount(), 47);
  }

  // The shipped message box shows the request as asked, with Japanese
  // buttons, and answers with the button pressed.
  void shippedMessageBox_data() {
    QTest::addColumn<MessageButtons>("buttons");
    QTest::addColumn<bool>("noIsDefault");
    QTest::addColumn<MessageAnswer>("defaultAnswer");
    // With noIsDefault the default button is No; otherwise a question defaults to Yes and a notice
    // to OK.
    QTest::newRow("completion question") << MessageButtons::YesNo << true << MessageAnswer::No;
    QTest::newRow("other question") << MessageButtons::YesNo << false << MessageAnswer::Yes;
    QTest::newRow("notice") << MessageButtons::Ok << false << MessageAnswer::Ok;
  }

  void shippedMessageBox() {
    QFETCH(MessageButtons, buttons);
    QFETCH(bool, noIsDefault);
    QFETCH(MessageAnswer, defaultAnswer);
    const bool question = buttons == MessageButtons::YesNo;
    const MessageRequest request{"一行目\r\n二行目", "題名", buttons,
                                 question ? MessageIcon::Question : MessageIcon::Information,
                                 noIsDefault};
    QString text;
    QString title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttonTexts;
    bool modalOnTop = false;
    // A zero-delay timer fires inside the message box's own event loop, since Show blocks until
    // the box closes. This lets the lambda read the box and press its default button.
    QTimer::singleShot(0, this, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return;
      text = box->text();
      title = box->windowTitle();
      icon = box->icon();
      for (QAbstractButton* button : box->buttons()) buttonTexts << button->text();
      modalOnTop = box->windowModality() == Qt::ApplicationModal &&
                   (box->windowFlags() & Qt::WindowStaysOnTopHint);
      box->defaultButton()->click();
    });

    const MessageAnswer answer =
        WithDefaults(QtServices{}).messages->Show(f->window.get(), request);

    QCOMPARE(answer, defaultAnswer);
    // The request's "\r\n" is shown as "\n".
    QCOMPARE(text, QStringLiteral("一行目\n二行目"));
    QCOMPARE(title, QStringLiteral("題名"));
    QCOMPARE(icon, question ? QMessageBox::Question : QMessageBox::Information);
    // Sorting makes the comparison independent of the platform's button order.
    buttonTexts.sort();
    QCOMPARE(buttonTexts, (question ? QStringList{"いいえ(&N)", "はい(&Y)"} : QStringList{"OK"}));
    // The box is application-modal and stays on top.
    QVERIFY(modalOnTop);
  }

  // A long message is broken between phrases, and the box shows those lines
  // as they are instead of wrapping them between any two kana.
  void shippedMessageBoxBreaksLinesBetweenPhrases() {
    const std::string text =
        "登録簿サイトの接続先が設定されていません。接続先を https://ホスト名 または "
        "https://ホスト名:ポート番号 の形で入力してください。しばらく時間を置いてから"
        "再度実行してください。";
    QString shown;
    bool wraps = true;
    QTimer::singleShot(0, this, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return;
      auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
      if (label != nullptr) {
        shown = label->text();
        wraps = label->wordWrap();
      }
      box->defaultButton()->click();
    });
    WithDefaults(QtServices{})
        .messages->Show(f->window.get(),
                        {text, "Error", MessageButtons::Ok, MessageIcon::Information, false});

    // The breaks are inserted by the program, with word wrap off. Removing the line breaks and
    // spaces must give back the original text without spaces, so nothing else was changed.
    QVERIFY2(shown.contains(u'\n'), qPrintable(shown));
    QVERIFY2(!wraps, qPrintable(shown));
    QString joined = shown;
    joined.remove(u'\n').remove(u' ');
    QCOMPARE(joined, QString::fromStdString(text).remove(u' '));
    // No line may start with the end of "ください。", so "ください。" is never split.
    for (const QString& line : shown.split(u'\n')) {
      QVERIFY2(!line.startsWith(QStringLiteral("い。")), qPrintable(shown));
      QVERIFY2(!line.startsWith(QStringLiteral("さい。")), qPrintable(shown));
    }
    QVERIFY2(shown.contains(QStringLiteral("再度実行してください。")), qPrintable(shown));
  }

  // The connection dialog at any time: an item of the window's context menu
  // (a right click beside the controls), also on Ctrl+Shift+S; the form's
  // controls stay where they are.
  void registerItemInTheContextMenu() {
    // With ActionsContextMenu, the window's single action forms its right-click menu.
    QCOMPARE(f->window->contextMenuPolicy(), Qt::ActionsContextMenu);
    const QList<QAction*> actions = f->window->actions();
    QCOMPARE(actions.size(), 1);
    QCOMPARE(actions.front()->text(), QStringLiteral("接続先の設定(&S)..."));
    QCOMPARE(actions.front()->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    const QRect button = Button("btnAction")->geometry();

    // One trigger and one shortcut press give two asks, each starting with the stored origin.
    actions.front()->trigger();
    QApplication::setActiveWindow(f->window.get());  // a shortcut needs the active window
    QTest::keyClick(f->window.get(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);

    QCOMPARE(f->registerDialog->asked.size(), std::size_t{2});
    QCOMPARE(QString::fromStdString(f->registerDialog->asked.front().origin),
             QString::fromUtf8(kTestOrigin));
    // Opening the dialog does not move the form's controls.
    QCOMPARE(Button("btnAction")->geometry(), button);
    QVERIFY(LooksIdle());
  }

  // The connection dialog's labels take their Alt keys: Alt+C moves to the
  // CA file, Alt+O to the origin.
  void shippedRegisterDialogLabelsTakeTheirAltKeys() {
    QString caLabel;
    QString afterAltC;
    QString afterAltO;
    QTimer::singleShot(0, this, [&] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr) return;
      // Reads the label text with its '&' so the mnemonic can be checked.
      if (auto* label = dialog->findChild<QLabel*>(QStringLiteral("lblCaFile"))) {
        caLabel = label->text();
      }
      // The offscreen platform leaves the main window active; a key goes to
      // the active window, as it does when the user has the dialog in front.
      QApplication::setActiveWindow(dialog);
      // Alt+C should move focus to the CA file edit and Alt+O to the origin edit; each result is
      // read right after its key.
      QTest::keyClick(dialog, Qt::Key_C, Qt::AltModifier);
      if (QWidget* focus = dialog->focusWidget()) afterAltC = focus->objectName();
      QTest::keyClick(dialog, Qt::Key_O, Qt::AltModifier);
      if (QWidget* focus = dialog->focusWidget()) afterAltO = focus->objectName();
      // Rejecting the dialog ends Ask, so the test goes on.
      dialog->reject();
    });
    WithDefaults(QtServices{})
        .registerDialog->Ask(f->window.get(),
                             {"接続先の設定", "説明", "https://register.test", ""});

    QCOMPARE(afterAltC, QStringLiteral("edtCaFile"));
    QCOMPARE(afterAltO, QStringLiteral("edtOrigin"));
    QCOMPARE(caLabel, QStringLiteral("CA ファイル(&C):"));
  }

  // The shipped save dialog: its title and both file types, the proposed
  // name, an overwrite question, and the name back exactly as picked with the
  // file type chosen.
  void shippedSaveDialog() {
    QString title;
    QStringList filters;
    QString proposed;
    QString suffix = QStringLiteral("unset");
    bool confirmsOverwrite = false;
    // The picked name has no extension, and the chosen filter says which type was meant.
    const QString picked = f->PathIn("result");
    QTimer::singleShot(0, this, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr) return;
      title = dialog->windowTitle();
      filters = dialog->nameFilters();
      proposed = QFileInfo(dialog->selectedFiles().value(0)).fileName();
      suffix = dialog->defaultSuffix();
      confirmsOverwrite = dialog->acceptMode() == QFileDialog::AcceptSave &&
                          !dialog->testOption(QFileDialog::DontConfirmOverwrite);
      // Picks the file and the Excel filter the way a user would before pressing Save.
      dialog->selectFile(picked);
      dialog->selectNameFilter(QStringLiteral("Excel ブック (*.xlsx)"));
      static_cast<QDialog*>(dialog)->accept();  // QFileDialog::accept, as the Save button
    });

    const auto answer =
        WithDefaults(QtServices{})
            .saveDialog->Ask(f->window.get(),
                             {"取得情報の保存先を指定してください", "CSVファイル (*.csv)", "*.csv",
                              "Excel ブック (*.xlsx)", "*.xlsx", "マンション管理業者一覧.csv"});

    QCOMPARE(title, QStringLiteral("取得情報の保存先を指定してください"));
    QCOMPARE(filters, (QStringList{QStringLiteral("CSVファイル (*.csv)"),
                                   QStringLiteral("Excel ブック (*.xlsx)")}));
    QCOMPARE(proposed, QStringLiteral("マンション管理業者一覧.csv"));
    // No default suffix is set, so the name comes back exactly as picked; secondType reports the
    // Excel choice.
    QCOMPARE(suffix, QString());
    QVERIFY(confirmsOverwrite);
    QVERIFY(answer);
    QCOMPARE(answer->path, picked);
    QVERIFY(answer->secondType);
  }

  // Alt+R, Alt+N and Alt+C run start, clear and cancel. The first two are checked through the
  // messages they cause while idle.
  void acceleratorsRunTheButtons() {
    f->window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f->window.get()));
    f->messages->answers = {MessageAnswer::No, MessageAnswer::Yes};

    // With no prefecture checked, Alt+R gives only the prefecture notice.
    QTest::keyClick(f->window.get(), Qt::Key_R, Qt::AltModifier);
    QTRY_COMPARE_WITH_TIMEOUT(f->messages->Texts(), QStringList{kPrefectureMissing}, kWaitMs);

    // Alt+N asks the change-confirmation question, the second message.
    QTest::keyClick(f->window.get(), Qt::Key_N, Qt::AltModifier);
    QTRY_COMPARE_WITH_TIMEOUT(f->messages->shown.size(), std::size_t{2}, kWaitMs);
    QCOMPARE(f->messages->shown.back().title, QStringLiteral("変更確認"));

    // Pass is called on each request of the fake transport. The test waits until the gate reports
    // it was reached, and opens it only after the cancel question, so the job is still running
    // when Alt+C arrives.
    auto gate = std::make_shared<Gate>();
    f->pages = [gate](FakeTransport& transport) {
      TokyoPages(2)(transport);
      transport.OnRequest([gate](const FakeTransport::Request&) { gate->Pass(); });
    };
    CheckPrefecture(kTokyo);
    f->dialog->answer = f->PathIn("out.csv");
    QTest::keyClick(f->window.get(), Qt::Key_R, Qt::AltModifier);
    QTRY_VERIFY_WITH_TIMEOUT(gate->Reached(), kWaitMs);
    QVERIFY(LooksRunning());
    QTest::keyClick(f->window.get(), Qt::Key_C, Qt::AltModifier);
    QTRY_COMPARE_WITH_TIMEOUT(f->messages->shown.size(), std::size_t{3}, kWaitMs);
    QCOMPARE(f->messages->shown.back().text, kCancelQuestion);
    gate->Open();
    WAIT_UNTIL_IDLE();
    // No further message appears once the job ends after the cancel question.
    QCOMPARE(f->messages->shown.size(), std::size_t{3});
  }
};

QTEST_MAIN(FrmMainTest)
#include "frm_main_test.moc"
