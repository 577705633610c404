// Conversions between Qt's path texts and the engine's paths, through the
// engine's own UTF-8 conversions.
#pragma once

#include "zip_service.h"

#include <QDir>
#include <QString>

#include <filesystem>

inline std::filesystem::path to_fs_path(const QString& text)
{
    return zip_service::path_from_utf8(text.toStdString());
}

// The platform's native form (backslashes on Windows).
inline QString to_native_text(const std::filesystem::path& path)
{
    return QDir::toNativeSeparators(QString::fromStdString(zip_service::path_to_utf8(path)));
}
