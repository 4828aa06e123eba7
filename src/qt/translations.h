// Qt's own texts in Japanese: the save dialog and its overwrite question,
// standard buttons, the text fields' context menus. Every other text of the
// window is Japanese, so these are too, whatever the locale.
#pragma once

#include <QTranslator>
#include <memory>

namespace qv {

// Loads Qt's Japanese translations from the folder Qt was built to read them
// from and installs them in the running application; keep the result for as
// long as the application runs. Null when they are not installed.
std::unique_ptr<QTranslator> InstallJapaneseQtTranslations();

}  // namespace qv
