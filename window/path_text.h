// Conversions between Qt's path texts and the engine's paths.
#pragma once

#include <QDir>
#include <QFile>
#include <QString>

#include <filesystem>

inline std::filesystem::path to_fs_path(const QString& text)
{
#ifdef _WIN32
    return std::filesystem::path(text.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(text).toStdString());
#endif
}

// The platform's native form (backslashes on Windows).
inline QString to_native_text(const std::filesystem::path& path)
{
#ifdef _WIN32
    return QDir::toNativeSeparators(QString::fromStdWString(path.native()));
#else
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
#endif
}
