/*
 * Looks through a short list of folders for Qt's Korean texts and installs the first copy that
 * loads. The folders near the executable come before Qt's own, so a shipped copy wins.
 */
#include "qt_translation.h"

#include "resources.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTranslator>

QStringList qt_translation_folders(const QString& executable)
{
    QStringList folders;
    // With an unknown executable only Qt's own folder remains.
    if (!executable.isEmpty()) {
        const QString folder = QFileInfo(executable).absolutePath();
        folders.append(QDir::cleanPath(folder + QStringLiteral("/translations")));
        // From Contents/MacOS this cleans up to Contents/Resources/translations.
        folders.append(QDir::cleanPath(folder + QStringLiteral("/../Resources/translations")));
    }
    folders.append(QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    return folders;
}

bool install_qt_translation(QCoreApplication& app)
{
    const ResourceLocations where = current_resource_locations();
    for (const QString& folder : qt_translation_folders(where.executable)) {
        // The application is the parent because installing does not transfer ownership, and the
        // translator must outlive this function.
        auto* translator = new QTranslator(&app);
        if (translator->load(QStringLiteral("qtbase_ko"), folder)) {
            QCoreApplication::installTranslator(translator);
            return true;
        }
        delete translator;
    }
    return false;
}
