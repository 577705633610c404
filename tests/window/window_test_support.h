// Small helpers shared by the window cases: a fresh temporary folder and files in it.
#pragma once

#include "drop_area.h"
#include "main_window.h"
#include "task_runner.h"

#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTableView>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>

// Readable failure messages for Qt's texts.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
// Both overloads stay in the global namespace, beside Qt's own types, because GoogleTest finds
// PrintTo through the argument's namespace. A list of a and b prints as { "a" "b" }, an empty one
// as { }.
inline void PrintTo(const QStringList& texts, std::ostream* out)
{
    *out << '{';
    for (const QString& text : texts) {
        *out << ' ';
        PrintTo(text, out);
    }
    *out << " }";
}

namespace test_support {

// The window's widgets, found by the object names they carry.
template <typename Widget>
Widget* named(const MainWindow& window, const char* object_name)
{
    // The search goes through all descendants and needs both the type and the object name to
    // match. A miss records a failure but does not end the test: the caller still gets the null
    // pointer.
    auto* widget = window.findChild<Widget*>(QString::fromLatin1(object_name));
    EXPECT_NE(widget, nullptr) << object_name;
    return widget;
}
// The four quick buttons share their name: top to bottom, add files, add a
// folder, remove the selection, clear the list.
inline QPushButton* quick_button(const MainWindow& window, int position)
{
    // The order is the one findChildren gives, not one measured on screen, so the positions depend
    // on how the window adds its buttons. A fifth button of this name fails the count and may
    // shift the others.
    const auto buttons = window.findChildren<QPushButton*>(QStringLiteral("quickButton"));
    EXPECT_EQ(buttons.size(), 4);
    // value() returns a null pointer for a position outside the list, where at() would assert.
    return buttons.value(position);
}
// Several names used below, such as navButton, dropArea and pathTable, are also selectors in the
// style sheet, so renaming a widget breaks its lookup here and its styling together.
inline QPushButton* compress_nav(const MainWindow& w) { return named<QPushButton>(w, "navPrimary"); }
inline QPushButton* extract_nav(const MainWindow& w) { return named<QPushButton>(w, "navButton"); }
inline QPushButton* add_files_button(const MainWindow& w) { return quick_button(w, 0); }
inline QPushButton* add_folder_button(const MainWindow& w) { return quick_button(w, 1); }
inline QPushButton* remove_button(const MainWindow& w) { return quick_button(w, 2); }
inline QPushButton* clear_button(const MainWindow& w) { return quick_button(w, 3); }
inline DropArea* drop_area(const MainWindow& w) { return named<DropArea>(w, "dropArea"); }
inline QLabel* count_label(const MainWindow& w) { return named<QLabel>(w, "listTitle"); }
inline QTableView* path_table(const MainWindow& w) { return named<QTableView>(w, "pathTable"); }
inline QLabel* status_label(const MainWindow& w) { return named<QLabel>(w, "statusLabel"); }
inline QLabel* percent_label(const MainWindow& w) { return named<QLabel>(w, "percentLabel"); }
// The window's only progress bar.
inline QProgressBar* progress_bar(const MainWindow& w) { return w.findChild<QProgressBar*>(); }

inline bool task_running(const MainWindow& window) { return window.task_runner().busy(); }

inline std::filesystem::path fs_path(const QString& path)
{
    // UTF-16 states the encoding of the source, so Korean names do not depend on how the platform
    // reads narrow strings.
    return std::filesystem::path(path.toStdU16String());
}

// A canonical temporary folder, so that expected Items compare as texts.
class TempFolder {
public:
    TempFolder() { EXPECT_TRUE(_dir.isValid()); }
    // canonicalPath resolves symbolic links, for example where the system's temporary folder is
    // itself a link.
    QString root() const { return QDir(_dir.path()).canonicalPath(); }
    QString path(const QString& relative) const { return root() + QLatin1Char('/') + relative; }

    QString file(const QString& relative, const std::string& content = std::string()) const
    {
        const QString full = path(relative);
        std::filesystem::create_directories(fs_path(full).parent_path());
        // The stream is a temporary: it is closed at the end of this statement, so the content can
        // be read as soon as the path is returned. An existing file is replaced, and binary mode
        // keeps line ends as given.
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
        // The target is stored as given and need not exist; a relative one is resolved from the
        // link's own folder.
        std::filesystem::create_symlink(fs_path(target), fs_path(full));
        return full;
    }

private:
    // Deletes the folder with its content when the object goes, so returned paths are of use only
    // while the TempFolder lives.
    QTemporaryDir _dir;
};

} // namespace test_support
