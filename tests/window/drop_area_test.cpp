/*
 * Sends hand-built drag and drop events to widgets and checks who accepts them and which paths
 * come out. Two helpers build an event, deliver it synchronously and report whether it was
 * accepted. Tests on a lone DropArea pair a drag enter with a drop and watch paths_dropped through
 * a spy. The last test aims the same drag at the widgets of a whole main window.
 */
#include "drop_area.h"
#include "main_window.h"
#include "window_test_support.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

bool drag_enter_accepted(QWidget* target, const QMimeData& data)
{
    QDragEnterEvent event(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // Starts as refused, so a true result can only come from a handler that accepted it.
    event.ignore();
    QApplication::sendEvent(target, &event);
    return event.isAccepted();
}

// Call this after an accepted drag enter: QApplication passes a drop to the drag's current target,
// which that step sets.
bool drop(QWidget* target, const QMimeData& data)
{
    QDropEvent event(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    event.ignore();
    QApplication::sendEvent(target, &event);
    return event.isAccepted();
}

TEST(DropArea, LocalFilesAreEmittedInDropOrder)
{
    DropArea area;
    QSignalSpy spy(&area, &DropArea::paths_dropped);
    QMimeData data;
    // "b" precedes "a" and the web link sits between them, so sorting or a leaked link would
    // change the result.
    data.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/b 파일.txt")),
                  QUrl(QStringLiteral("https://example.org/x.zip")),
                  QUrl::fromLocalFile(QStringLiteral("/tmp/a"))});

    EXPECT_TRUE(drag_enter_accepted(&area, data));
    EXPECT_TRUE(drop(&area, data));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toStringList(),
              QStringList({QStringLiteral("/tmp/b 파일.txt"), QStringLiteral("/tmp/a")}));
}

TEST(DropArea, WebLinkIsTakenButAddsNothing)
{
    DropArea area;
    QSignalSpy spy(&area, &DropArea::paths_dropped);
    QMimeData data;
    data.setUrls({QUrl(QStringLiteral("https://example.org/archive.zip"))});

    EXPECT_TRUE(drag_enter_accepted(&area, data));
    EXPECT_TRUE(drop(&area, data));
    // No signal at all, rather than one carrying an empty list.
    EXPECT_EQ(spy.count(), 0);
}

TEST(DropArea, PlainTextIsRefused)
{
    DropArea area;
    QMimeData data;
    data.setText(QStringLiteral("/tmp/a"));
    EXPECT_FALSE(drag_enter_accepted(&area, data));
}

TEST(DropArea, OnlyTheDropAreaTakesDrops)
{
    MainWindow window;
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp"))});

    // A drag over one of the area's labels reaches the area itself.
    auto* title = test_support::drop_area(window)->findChild<QLabel*>(QStringLiteral("dropTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(drag_enter_accepted(title, data));

    // Everywhere else the drag finds no taker.
    EXPECT_FALSE(drag_enter_accepted(test_support::path_table(window)->viewport(), data));
    EXPECT_FALSE(drag_enter_accepted(test_support::count_label(window), data));
    EXPECT_FALSE(drag_enter_accepted(test_support::status_label(window), data));
    EXPECT_FALSE(drag_enter_accepted(test_support::add_files_button(window), data));
    // The search is recursive but leaves out the window itself, which is checked separately below.
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        if (widget != test_support::drop_area(window)) {
            EXPECT_FALSE(widget->acceptDrops())
                << widget->metaObject()->className() << " " << widget->objectName().toStdString();
        }
    }
    EXPECT_FALSE(window.acceptDrops());
}

} // namespace
