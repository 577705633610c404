// The window's side of the registration: its boxes, when the settings open,
// and where the user finds it.
#include "fake_platform.h"

#include "main_window.h"
#include "main_window_registration.h"
#include "system_integration/file_open_filter.h"
#include "system_integration/system_integration.h"

#include <QAction>
#include <QApplication>
#include <QFileOpenEvent>
#include <QFrame>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace system_integration;

namespace {

// Watches for the next modal message box, notes what it says and closes it.
class BoxAnswerer {
public:
    // Must be created before the call that opens the box. That call does not return until the box
    // is closed, and the timer fires inside the box's own event loop.
    BoxAnswerer()
    {
        QObject::connect(&_timer, &QTimer::timeout, [this] {
            // The cast also gives null when no modal widget is open or when it is not a message
            // box; the timer then simply tries again.
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr) return;
            // Stopping here means one object answers one box. A second box would stay open and
            // block the test.
            _timer.stop();
            seen = true;
            icon = box->icon();
            title = box->windowTitle();
            text = box->text();
            parent = box->parentWidget();
            buttons = box->standardButtons();
            // Comes last, after the contents have been copied, because the box may be gone once it
            // is accepted.
            box->accept();
        });
        _timer.start(10);
    }

    // Tests check this first: while it is false, the fields below hold only their defaults.
    bool seen = false;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QString text;
    // Kept for comparing with the window's address only.
    QWidget* parent = nullptr;
    QMessageBox::StandardButtons buttons;

private:
    QTimer _timer;
};

QAction* registration_action(MainWindow& window)
{
    // Null when the window has no such action, which the tests use to tell whether the entry
    // points were installed.
    return window.findChild<QAction*>(QStringLiteral("registerDefaultApp"));
}

} // namespace

TEST(RegisterAsDefaultApp, OnThisLinuxSystemWarnsThatItIsNotSupported)
{
#if !defined(Q_OS_LINUX)
    GTEST_SKIP() << "checks the real services of a Linux system";
#endif
    MainWindow window;
    BoxAnswerer box;
    // Returns after the box has been answered, so its contents can be checked right away.
    window.register_as_default_app();
    ASSERT_TRUE(box.seen);
    EXPECT_EQ(box.icon, QMessageBox::Warning);
    EXPECT_EQ(box.title, QStringLiteral("기본 프로그램 등록 실패"));
    EXPECT_EQ(box.text, QStringLiteral("현재 운영체제에서는 자동 등록을 지원하지 않습니다."));
    EXPECT_EQ(box.parent, &window);
    EXPECT_EQ(box.buttons, QMessageBox::Ok);
}

TEST(RegisterAsDefaultApp, OpensTheSettingsOnlyAfterTheSuccessBoxIsClosed)
{
    FakePlatform fake;
    fake.system = OperatingSystem::windows;
    fake.executable = QStringLiteral(R"(C:\Program Files\TavimorZIP\TavimorZIP.exe)");
    // Comes before the window, whose constructor already asks for the system. The window is then
    // also destroyed first, while the fake is still in place.
    ServicesOverride services(fake);
    MainWindow window;
    BoxAnswerer box;
    bool box_closed_before_settings = false;
    // Runs at the moment the settings are opened. `seen` alone would not be enough, as it is set
    // just before the box closes; the missing modal widget shows that it has really gone.
    fake.on_settings_opened = [&] {
        box_closed_before_settings = box.seen && QApplication::activeModalWidget() == nullptr;
    };
    window.register_as_default_app();

    ASSERT_TRUE(box.seen);
    EXPECT_EQ(box.icon, QMessageBox::Information);
    EXPECT_EQ(box.parent, &window);
    EXPECT_TRUE(box.text.startsWith(QStringLiteral("우클릭 메뉴와 ‘연결 프로그램’ 목록에 등록했습니다.")));
    EXPECT_EQ(fake.writes.size(), 77u);
    EXPECT_EQ(fake.opened_uris, QStringList{QStringLiteral("ms-settings:defaultapps")});
    EXPECT_TRUE(box_closed_before_settings);
}

TEST(RegisterAsDefaultApp, AFailedRegistrationWarnsAndOpensNothing)
{
    FakePlatform fake;
    fake.system = OperatingSystem::macos;
    fake.executable = QStringLiteral("/Applications/TavimorZIP.app/Contents/MacOS/tavimorzip");
    fake.existing_paths = {QStringLiteral("/System/Library/Frameworks/CoreServices.framework/"
                                          "Frameworks/LaunchServices.framework/Support/lsregister")};
    // The tool starts but exits with 1. Its trimmed words become the second line of the box.
    fake.process_output = {true, 1, {}, "lsregister: 권한 없음\n"};
    ServicesOverride services(fake);
    MainWindow window;
    BoxAnswerer box;
    window.register_as_default_app();

    ASSERT_TRUE(box.seen);
    EXPECT_EQ(box.icon, QMessageBox::Warning);
    EXPECT_EQ(box.title, QStringLiteral("기본 프로그램 등록 실패"));
    EXPECT_EQ(box.text, QStringLiteral("연결 프로그램 등록에 실패했습니다.\nlsregister: 권한 없음"));
    // The settings open through a process on macOS and through a URI on Windows, so both records
    // have to be empty.
    EXPECT_TRUE(fake.plain_runs.empty());
    EXPECT_TRUE(fake.opened_uris.isEmpty());
}

TEST(RegistrationEntryPoints, AreOfferedOnWindowsAndMacOnly)
{
    struct Case {
        OperatingSystem system;
        bool offered;
    };
    for (const Case c : {Case{OperatingSystem::windows, true}, Case{OperatingSystem::macos, true},
                         Case{OperatingSystem::other, false}}) {
        FakePlatform fake;
        fake.system = c.system;
        ServicesOverride services(fake);
        MainWindow window; // the constructor installs what the system allows
        QAction* action = registration_action(window);
        auto* sidebar = window.findChild<QFrame*>(QStringLiteral("sidebar"));
        // The sidebar exists on each system; only its menu depends on the registration being
        // offered.
        ASSERT_NE(sidebar, nullptr);
        EXPECT_EQ(action != nullptr, c.offered);
        // With this policy Qt builds the right-click menu from the widget's own actions, so the
        // action and the policy are needed together.
        EXPECT_EQ(sidebar->contextMenuPolicy() == Qt::ActionsContextMenu, c.offered);
        if (action != nullptr) {
            EXPECT_TRUE(sidebar->actions().contains(action));
            EXPECT_EQ(action->text(), QStringLiteral("기본 프로그램으로 등록…"));
            EXPECT_EQ(action->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D));
        }
    }
}

TEST(RegistrationEntryPoints, TheShortcutRunsTheRegistration)
{
    FakePlatform fake;
    fake.system = OperatingSystem::other; // nothing installed by the constructor
    ServicesOverride services(fake);
    MainWindow window;
    ASSERT_EQ(registration_action(window), nullptr);
    // Installs the action regardless of the system. The registration itself still refuses, and
    // that message later proves that the shortcut reached it.
    ASSERT_NE(install_registration_entry_points(window, true), nullptr);
    window.show();
    window.activateWindow();
    // Qt delivers a window's shortcut only while the window is active, so the key press has to
    // wait for that.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    BoxAnswerer box;
    QTest::keyClick(&window, Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    QTRY_VERIFY_WITH_TIMEOUT(box.seen, 5000);
    EXPECT_EQ(box.text, QStringLiteral("현재 운영체제에서는 자동 등록을 지원하지 않습니다."));
}

TEST(FileOpenEvents, ReachTheWindowOnlyOnceItIsShown)
{
    FileOpenFilter filter(*QCoreApplication::instance());
    QFileOpenEvent early(QStringLiteral("/tmp/early.zip"));
    // Sent before anyone has asked for files, so the filter has to keep the path until a receiver
    // is set.
    QCoreApplication::sendEvent(QCoreApplication::instance(), &early);

    MainWindow window;
    QStringList delivered;
    bool shown_at_delivery = true;
    window.show();
    filter.deliver_to([&](const QString& path) {
        // Once false it stays false, so a single delivery to a hidden window is enough to fail the
        // test.
        shown_at_delivery = shown_at_delivery && window.isVisible();
        delivered.append(path);
    });
    // Setting the receiver does not call it on the spot; the kept path arrives only when the event
    // loop runs, as in the next line.
    EXPECT_TRUE(delivered.isEmpty());
    QTRY_COMPARE(delivered, QStringList{QStringLiteral("/tmp/early.zip")});

    QFileOpenEvent late(QStringLiteral("/tmp/late.tar.bz2"));
    QCoreApplication::sendEvent(QCoreApplication::instance(), &late);
    // Two entries in all: the late file came through the same receiver and the early one was not
    // delivered again.
    QTRY_COMPARE(delivered.size(), 2);
    EXPECT_EQ(delivered.last(), QStringLiteral("/tmp/late.tar.bz2"));
    EXPECT_TRUE(shown_at_delivery);
}
