// Files the system asks us to open, before and after the window is ready.
#include "system_integration/file_open_filter.h"

#include <QCoreApplication>
#include <QFileOpenEvent>

#include <gtest/gtest.h>

#include <memory>

using system_integration::FileOpenFilter;

namespace {

// Delivered like the system delivers it: to the application object.
bool send_open(const QString& path)
{
    QFileOpenEvent event(path);
    return QCoreApplication::sendEvent(QCoreApplication::instance(), &event);
}

struct FilterTest : testing::Test {
    std::unique_ptr<FileOpenFilter> filter = std::make_unique<FileOpenFilter>(*QCoreApplication::instance());
    QStringList delivered;
};

} // namespace

TEST_F(FilterTest, HoldsEarlyFilesUntilTheWindowIsReadyThenDeliversEachOnce)
{
    send_open("/tmp/early.zip");
    send_open("/tmp/second.tar.gz");
    QCoreApplication::processEvents();
    EXPECT_EQ(filter->pending(), (QStringList{"/tmp/early.zip", "/tmp/second.tar.gz"}));

    filter->deliver_to([this](const QString& path) { delivered.append(path); });
    // Queued, like the archive argument: nothing runs inside deliver_to.
    EXPECT_TRUE(delivered.isEmpty());
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(delivered, (QStringList{"/tmp/early.zip", "/tmp/second.tar.gz"}));
    EXPECT_TRUE(filter->pending().isEmpty());

    QCoreApplication::processEvents();
    EXPECT_EQ(delivered.size(), 2);
}

TEST_F(FilterTest, AfterReadyEachFileGoesOutOnTheNextTurnOfTheLoop)
{
    filter->deliver_to([this](const QString& path) { delivered.append(path); });
    QCoreApplication::processEvents();
    EXPECT_TRUE(delivered.isEmpty());

    EXPECT_TRUE(send_open("/tmp/late.jar")); // consumed by the filter
    EXPECT_TRUE(delivered.isEmpty());
    QCoreApplication::processEvents();
    EXPECT_EQ(delivered, QStringList{"/tmp/late.jar"});
}

TEST_F(FilterTest, AFileArrivingDuringAHandlerWaitsForIt)
{
    // The real handler runs modal dialogs, that is a nested event loop.
    bool inside = false;
    filter->deliver_to([&](const QString& path) {
        EXPECT_FALSE(inside) << "handler entered twice";
        inside = true;
        delivered.append(path);
        if (path == QLatin1String("/tmp/first.zip")) {
            send_open("/tmp/during.zip");
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
        }
        inside = false;
    });
    send_open("/tmp/first.zip");
    QCoreApplication::processEvents();
    EXPECT_EQ(delivered, QStringList{"/tmp/first.zip"});
    QCoreApplication::processEvents();
    EXPECT_EQ(delivered, (QStringList{"/tmp/first.zip", "/tmp/during.zip"}));
}
