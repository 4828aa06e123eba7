/*
 * Appends ".csv" unless the file name already ends in it in any case: "a/b.CSV" stays as it is,
 * and "a.b/c" becomes "a.b/c.csv".
 */
#include "app/csv_path.h"

namespace qv {

QString WithCsvExtension(const QString& path) {
  const qsizetype nameStart = path.lastIndexOf(QLatin1Char('/')) + 1;
  const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
  const QString extension = dot >= nameStart ? path.mid(dot) : QString();
  if (extension.compare(QLatin1String(".csv"), Qt::CaseInsensitive) == 0) return path;
  return path + QLatin1String(".csv");
}

}  // namespace qv
