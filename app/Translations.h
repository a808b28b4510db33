// Qt's own Simplified Chinese translations, so the standard dialogs (file chooser, message
// boxes), button boxes and the text boxes' context menus speak the program's language.
#pragma once

#include <QString>
#include <QStringList>

namespace app {

// The folders searched for "qtbase_zh_CN.qm", first match wins: Qt's own translations folder,
// then "translations" in the program's data folder.
QStringList QtTranslationFolders(const QString& dataFolder);
// Loads qtbase_zh_CN into the application and makes Chinese (China) the default locale; false
// when no translation file was found (the dialogs then stay in English).
bool LoadQtTranslations(const QString& dataFolder);

}  // namespace app
