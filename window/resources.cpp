/*
 * Finds the program's asset files by trying a fixed order of places. current_resource_locations
 * gathers the starting points from the system, resource_candidates turns them into full paths, and
 * resource_path picks the first one present. Gathering is kept apart from choosing, so the choice
 * can be made for any given set of locations. The two icon paths at the end run through all of
 * this once, at start-up.
 */
#include "resources.h"

#include <QDir>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

#if defined(Q_OS_MACOS)
#include <mach-o/dyld.h>
#include <vector>
#elif defined(Q_OS_WIN)
#include <windows.h>

#include <string>
#endif

namespace {

// Asks the system for the running program's path, by a different call on each platform, and
// returns an empty text when that fails.
QString executable_file()
{
    QString path;
#if defined(Q_OS_MACOS)
    uint32_t size = 0;
    // The first call has no room to write, so it fails but stores the needed size, which the
    // second call then uses.
    _NSGetExecutablePath(nullptr, &size);
    std::vector<char> buffer(size + 1, '\0');
    if (_NSGetExecutablePath(buffer.data(), &size) == 0) {
        path = QString::fromUtf8(buffer.data());
    }
#elif defined(Q_OS_WIN)
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            break;
        }
        // A path that does not fit is cut and reported with the full buffer size, so only a
        // smaller length means it is whole. Otherwise the buffer doubles, from 260 to 520 and on.
        if (length < buffer.size()) {
            path = QString::fromWCharArray(buffer.data(), static_cast<qsizetype>(length));
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
#else
    std::error_code error;
    // The overload with an error code does not throw; on failure the path stays empty.
    const std::filesystem::path link = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        path = QString::fromStdString(link.string());
    }
#endif
    if (path.isEmpty()) {
        return path;
    }
    // Follows symbolic links, so that neighbouring folders are sought beside the real file.
    // canonicalFilePath is empty when the file does not exist, hence the fallback.
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return resolved.isEmpty() ? QDir::cleanPath(QFileInfo(path).absoluteFilePath()) : resolved;
}

// Works for a path that may not exist here, such as one compiled in on another machine: it then
// becomes absolute and tidy instead of empty.
QString resolved_or_clean(const QString& path)
{
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return resolved.isEmpty() ? QDir::cleanPath(QFileInfo(path).absoluteFilePath()) : resolved;
}

QString joined(const QString& base, const QString& relative_path)
{
    // cleanPath folds the ".." parts by text alone: "/a/src/.." with "assets/x.png" gives
    // "/a/assets/x.png".
    return QDir::cleanPath(base + QLatin1Char('/') + relative_path);
}

} // namespace

bool entry_exists(const QString& path)
{
    const QFileInfo info(path);
    // exists follows links and is false for a dangling one, so the second test counts the link
    // itself as an entry.
    return info.exists() || info.isSymLink();
}

// How the lookup groups map onto this build:
//  1. a macOS bundle: Contents/Resources beside Contents/MacOS/<executable>;
//  2. the "unpack folder" is the installed data folder, <exe dir>/../share/tavimorzip
//     (what `cmake --install` lays out), present only when that folder exists;
//  3. the "main unit" is the start-up source file whose location is compiled
//     in, so a copy run from its build tree finds the repository's assets/;
//  4. the working folder.
ResourceLocations current_resource_locations()
{
    ResourceLocations where;
    where.executable = executable_file();
#if defined(Q_OS_MACOS)
    where.bundle_lookup = true;
#endif
    if (!where.executable.isEmpty()) {
        // An executable in /usr/bin leads to /usr/share/tavimorzip.
        const QString data = QDir::cleanPath(QFileInfo(where.executable).absolutePath() +
                                             QStringLiteral("/../share/tavimorzip"));
        if (QFileInfo(data).isDir()) {
            where.unpack_folder = data;
        }
    }
    where.main_unit = resolved_or_clean(QStringLiteral(TAVIMOR_MAIN_UNIT));
    where.working_folder = QDir::currentPath();
    return where;
}

// Lists the full paths in order of preference without checking that they exist. The last two are
// added unconditionally, so the list is never empty.
QStringList resource_candidates(const QString& relative_path, const ResourceLocations& where)
{
    QStringList candidates;
    if (where.bundle_lookup && !where.executable.isEmpty()) {
        // Folder names only, compared exactly: no look at the disk here.
        const QString macos = QFileInfo(where.executable).absolutePath();
        const QString contents = QFileInfo(macos).absolutePath();
        if (QFileInfo(macos).fileName() == QLatin1String("MacOS") &&
            QFileInfo(contents).fileName() == QLatin1String("Contents")) {
            candidates.append(joined(contents + QStringLiteral("/Resources"), relative_path));
        }
    }
    if (!where.unpack_folder.isEmpty()) {
        const QString unpack = QDir::cleanPath(where.unpack_folder);
        // For /usr/share/tavimorzip the three bases are that folder, /usr/share/Resources and
        // /usr/Resources.
        candidates.append(joined(unpack, relative_path));
        candidates.append(joined(unpack + QStringLiteral("/../Resources"), relative_path));
        candidates.append(joined(unpack + QStringLiteral("/../../Resources"), relative_path));
    }
    const QString main_unit_folder = QFileInfo(where.main_unit).absolutePath();
    // One level above the source file's folder: /p/src/main.cpp searches from /p.
    candidates.append(joined(main_unit_folder + QStringLiteral("/.."), relative_path));
    candidates.append(joined(where.working_folder, relative_path));
    return candidates;
}

QString resource_path(const QString& relative_path, const ResourceLocations& where)
{
    const QStringList candidates = resource_candidates(relative_path, where);
    for (const QString& candidate : candidates) {
        if (entry_exists(candidate)) {
            return candidate;
        }
    }
    // With no match the preferred place is returned, so the caller gets a path that does not exist
    // rather than an empty one.
    return candidates.first();
}

QString resource_path(const QString& relative_path)
{
    return resource_path(relative_path, current_resource_locations());
}

QPixmap load_scaled_pixmap(const QString& path, int width, int height)
{
    const QPixmap pixmap(path);
    if (pixmap.isNull()) {
        return QPixmap();
    }
    // Fits the picture inside the box without distorting it: 200x100 into 50x50 gives 50x25. A
    // file that cannot be read has already returned a null pixmap.
    return pixmap.scaled(width, height, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// Set during static initialization, before main has made an application object, so the lookup must
// work without one. Later changes of the working folder do not affect these paths.
const QString APP_ICON = resource_path(QStringLiteral("assets/app_icon.png"));
const QString LOGO_ICON = resource_path(QStringLiteral("assets/logo_mark.png"));
