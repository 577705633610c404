// Qt's own Korean texts: standard buttons, file dialogs, context menus.
#pragma once

#include <QString>
#include <QStringList>

class QCoreApplication;

// Where qtbase_ko.qm is looked for, first match wins: beside the program
// (a Windows copy keeps it in "translations" next to the executable, a macOS
// bundle in Contents/Resources/translations), then Qt's own translations
// folder (on Debian from qt6-translations-l10n).
QStringList qt_translation_folders(const QString& executable);

// Installs Qt's Korean translation on the application, whatever the
// system's language, since every other text of the program is Korean.
// False when no copy was found; the program then shows Qt's English texts.
bool install_qt_translation(QCoreApplication& app);
