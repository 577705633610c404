// The archive view's widgets, found by their object names, and the steps
// that wait for it and press its buttons.
#pragma once

#include "archive_view.h"
#include "main_window.h"
#include "task_runner.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

namespace test_support {

inline ArchiveView* archive_view(const MainWindow& w)
{
    return w.findChild<ArchiveView*>(QStringLiteral("archiveView"));
}
inline QTreeView* archive_tree(const MainWindow& w)
{
    return w.findChild<QTreeView*>(QStringLiteral("archiveTree"));
}
inline QLineEdit* archive_filter(const MainWindow& w)
{
    return w.findChild<QLineEdit*>(QStringLiteral("archiveFilter"));
}
inline QPushButton* view_button(const MainWindow& w, const char* name)
{
    auto* button = w.findChild<QPushButton*>(QString::fromLatin1(name));
    EXPECT_NE(button, nullptr) << name;
    return button;
}

// The view is shown once the listing Task has ended (the window itself need
// not be on screen).
inline bool archive_view_shown(const MainWindow& w)
{
    return QTest::qWaitFor([&] { return !archive_view(w)->isHidden() && !w.task_runner().busy(); }, 20000);
}

// Waits for the view, then presses "모두 풀기": the folder dialog follows.
inline void unpack_all_when_shown(const MainWindow& w)
{
    ASSERT_TRUE(archive_view_shown(w));
    view_button(w, "unpackAllButton")->click();
}

} // namespace test_support
