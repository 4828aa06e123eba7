#include "qt/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <cstring>

namespace qv {

namespace {

struct MissingText {
  const char* context;
  const char* source;
  const char* japanese;
};

// Texts of Qt's own file dialog that Qt's Japanese catalogue lacks: the type
// column's words come from the icon provider, whose texts moved to a context
// the catalogue has no entries for.
constexpr MissingText kMissingTexts[] = {
    {"QAbstractFileIconProvider", "Folder", "フォルダ"},
    {"QAbstractFileIconProvider", "File Folder", "ファイル フォルダ"},
    {"QAbstractFileIconProvider", "Drive", "ドライブ"},
    {"QAbstractFileIconProvider", "File", "ファイル"},
    {"QAbstractFileIconProvider", "%1 File", "%1 ファイル"},
    {"QAbstractFileIconProvider", "Alias", "エイリアス"},
};

// Qt's catalogue first, then the texts it lacks.
class JapaneseQtTexts final : public QTranslator {
 public:
  bool Load() {
    return qtbase_.load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"),
                        QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
  }

  QString translate(const char* context, const char* sourceText, const char* disambiguation,
                    int n) const override {
    QString text = qtbase_.translate(context, sourceText, disambiguation, n);
    if (!text.isEmpty() || context == nullptr || sourceText == nullptr) return text;
    for (const MissingText& missing : kMissingTexts) {
      if (std::strcmp(context, missing.context) == 0 &&
          std::strcmp(sourceText, missing.source) == 0) {
        return QString::fromUtf8(missing.japanese);
      }
    }
    return text;
  }

  bool isEmpty() const override { return false; }

 private:
  QTranslator qtbase_;
};

}  // namespace

std::unique_ptr<QTranslator> InstallJapaneseQtTranslations() {
  auto translator = std::make_unique<JapaneseQtTexts>();
  if (!translator->Load()) return nullptr;
  QCoreApplication::installTranslator(translator.get());
  return translator;
}

}  // namespace qv
