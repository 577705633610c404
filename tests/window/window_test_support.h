// Small helpers shared by the window cases: a fresh temporary folder and files in it.
#pragma once

#include <QDir>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>

// Readable failure messages for Qt's texts.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& texts, std::ostream* out)
{
    *out << '{';
    for (const QString& text : texts) {
        *out << ' ';
        PrintTo(text, out);
    }
    *out << " }";
}

namespace window_test {

inline std::filesystem::path fs_path(const QString& path)
{
    return std::filesystem::path(path.toStdU16String());
}

// A canonical temporary folder, so that expected Items compare as texts.
class TempFolder {
public:
    TempFolder() { EXPECT_TRUE(dir_.isValid()); }
    QString root() const { return QDir(dir_.path()).canonicalPath(); }
    QString path(const QString& relative) const { return root() + QLatin1Char('/') + relative; }

    QString file(const QString& relative, const std::string& content = std::string()) const
    {
        const QString full = path(relative);
        std::filesystem::create_directories(fs_path(full).parent_path());
        std::ofstream(fs_path(full), std::ios::binary) << content;
        return full;
    }
    QString folder(const QString& relative) const
    {
        const QString full = path(relative);
        std::filesystem::create_directories(fs_path(full));
        return full;
    }
    QString link(const QString& relative, const QString& target) const
    {
        const QString full = path(relative);
        std::filesystem::create_directories(fs_path(full).parent_path());
        std::filesystem::create_symlink(fs_path(target), fs_path(full));
        return full;
    }

private:
    QTemporaryDir dir_;
};

} // namespace window_test
