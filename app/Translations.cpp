/*
 * Makes Simplified Chinese (China) the default locale, then tries each folder from
 * QtTranslationFolders in order. The first qtbase file that loads is installed, with the
 * translator parented to the application so it lives as long as the application does. If no file
 * loads, the translator is deleted.
 */
#include "app/Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace app {

QStringList QtTranslationFolders(const QString& dataFolder) {
  return {QLibraryInfo::path(QLibraryInfo::TranslationsPath), dataFolder + "/translations"};
}

bool LoadQtTranslations(const QString& dataFolder) {
  QLocale chinese(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China);
  QLocale::setDefault(chinese);
  auto* translator = new QTranslator(QCoreApplication::instance());
  for (const QString& folder : QtTranslationFolders(dataFolder)) {
    if (translator->load(chinese, "qtbase", "_", folder)) {
      QCoreApplication::installTranslator(translator);
      return true;
    }
  }
  delete translator;
  return false;
}

}  // namespace app
