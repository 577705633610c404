// Finding the program's data files and loading its pictures.
#pragma once

#include <QPixmap>
#include <QString>
#include <QStringList>

// Where a data file may be, as far as the running program knows it.
struct ResourceLocations {
    // The running executable, links resolved; empty when unknown.
    QString executable;
    // Whether an application bundle's Resources folder is looked at (macOS).
    bool bundle_lookup = false;
    // The folder holding the installed data files; empty when there is none.
    QString unpack_folder;
    // The start-up source file, links resolved.
    QString main_unit;
    QString working_folder;
};

// The locations of the running program.
ResourceLocations current_resource_locations();

// Every candidate for relative_path ("/" as separator), in the order of lookup.
QStringList resource_candidates(const QString& relative_path, const ResourceLocations& where);

// The first candidate at which an entry exists, else the first candidate.
QString resource_path(const QString& relative_path, const ResourceLocations& where);
QString resource_path(const QString& relative_path);

// The image scaled to fit width x height with its aspect ratio kept; null
// when the file cannot be loaded.
QPixmap load_scaled_pixmap(const QString& path, int width, int height);

// Whether any file-system entry (a dangling link included) exists at path.
bool entry_exists(const QString& path);

// Looked up once, when the program starts, and fixed for the run.
extern const QString APP_ICON;
extern const QString LOGO_ICON;
