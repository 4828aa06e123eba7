/*
 * Checks that OpenWithAssociatedProgram hands the desktop's opener a local file URL that maps back
 * to the exact path, even with spaces, '#', '?', '%' and non-Latin characters. A recorder
 * registered as the handler for the file scheme catches each URL in call order, so no real program
 * is started.
 */
#include "qt/desktop.h"

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QObject>
#include <QUrl>
#include <vector>

namespace qv {
namespace {

// Stands in for the desktop's file opener and records what it was asked.
class OpenRecorder : public QObject {
  Q_OBJECT
 public:
  std::vector<QUrl> opened;
 public slots:
  void Open(const QUrl& url) { opened.push_back(url); }
};

TEST(DesktopTest, OpensTheFileNamedByThePathWhateverItsCharacters) {
  OpenRecorder recorder;
  QDesktopServices::setUrlHandler("file", &recorder, "Open");
  const std::vector<QString> paths = {
      "/tmp/out/list.csv",
      "/tmp/out/a b#1?x=%41.csv",
      QString::fromUtf16(u"/tmp/\u696D\u8005/\u30EA\u30B9\u30C8 (2).csv"),
  };
  for (const QString& path : paths) OpenWithAssociatedProgram(path);
  QDesktopServices::unsetUrlHandler("file");

  ASSERT_EQ(recorder.opened.size(), paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    EXPECT_TRUE(recorder.opened[i].isLocalFile()) << paths[i].toStdString();
    EXPECT_EQ(recorder.opened[i].toLocalFile(), paths[i]);
  }
}

}  // namespace
}  // namespace qv

#include "desktop_test.moc"
