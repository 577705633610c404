// The task runner: one Task at a time on its own thread, progress carried to
// the window, the busy state and the closing boxes.
#include "main_window.h"
#include "modal_script.h"
#include "task_status.h"
#include "window_test_support.h"

#include "zip_service.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QPointer>
#include <QMessageBox>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>
#include <future>

using namespace test_support;

namespace {

// The buttons that must be disabled while a Task runs and enabled otherwise. The cancel button is
// left out because it behaves the other way round.
QList<QPushButton*> sidebar_buttons(const MainWindow& window)
{
    return {test_support::compress_nav(window),     test_support::extract_nav(window),
            test_support::add_files_button(window), test_support::add_folder_button(window),
            test_support::remove_button(window),    test_support::clear_button(window)};
}

// A Task that blocks until the test opens the gate, so the Running state can be
// looked at without sleeping. The gate opens at the latest when it goes away.
class Gate {
public:
    // A failed ASSERT returns from the test early. Opening here keeps the Task's thread from
    // waiting forever on a gate that nobody can open any more.
    ~Gate() { open(); }
    void open()
    {
        // Only the first call sets the promise. A test opens the gate itself and the destructor
        // then calls this again, and a second set_value would throw std::future_error.
        if (!_opened.exchange(true)) _promise.set_value();
    }
    Task task(QString result = QStringLiteral("done"))
    {
        // The Task gets its own copy of the shared future, so it holds no reference to the Gate.
        auto future = _future;
        return [future, result](const ProgressReport& report) {
            // Reporting before the wait gives the test a visible sign, "10%", that the Task has
            // started and is now blocked.
            report(10);
            future.wait();
            return result;
        };
    }

private:
    // Must stay declared before _future, whose initialiser takes its shared state from this
    // promise.
    std::promise<void> _promise;
    std::shared_future<void> _future = _promise.get_future().share();
    std::atomic<bool> _opened = false;
};

bool wait_until_idle(const MainWindow& window)
{
    // qWaitFor keeps handling events while it waits, so work queued for the GUI thread can still
    // run. It gives false if the Task has not gone after 20 seconds.
    return QTest::qWaitFor([&] { return !task_running(window); }, 20000);
}

TEST(TaskRunner, RunningTaskDisablesTheSidebarAndDropsFurtherTasks)
{
    MainWindow window;
    Gate gate;
    BoxSeen box;
    // The script is set up before the Task starts, so that it is ready to answer the success box
    // whenever that appears.
    ModalScript script({close_box(box)});

    window.task_status().start_task(gate.task(QStringLiteral("/tmp/result.zip")),
                                    QStringLiteral("ZIP 압축 진행 중..."), QStringLiteral("압축 완료"),
                                    QStringLiteral("ZIP 압축 파일을 만들었습니다."));
    ASSERT_NE(window.task_runner().task_thread(), nullptr);
    QThread* first_thread = window.task_runner().task_thread();
    EXPECT_EQ(test_support::status_label(window)->text(), QStringLiteral("ZIP 압축 진행 중..."));
    for (QPushButton* button : sidebar_buttons(window)) EXPECT_FALSE(button->isEnabled());
    // Progress crosses from the Task's thread to the window through the event loop, so the label
    // has to be waited for. The 10 is what the gate's Task reports before it blocks.
    ASSERT_TRUE(QTest::qWaitFor([&] { return test_support::percent_label(window)->text() == "10%"; }, 10000));

    // Running: a second Task is dropped without any sign, and never runs.
    std::atomic<bool> second_ran = false;
    window.task_status().start_task(
        [&](const ProgressReport&) {
            second_ran = true;
            return QString();
        },
        QStringLiteral("다른 작업"), QStringLiteral("x"), QStringLiteral("y"));
    // The same thread and the unchanged status text show that the second call left the running
    // Task alone.
    EXPECT_EQ(window.task_runner().task_thread(), first_thread);
    EXPECT_EQ(test_support::status_label(window)->text(), QStringLiteral("ZIP 압축 진행 중..."));

    gate.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return script.done(); }, 20000));
    // An answered box does not yet mean that the thread is gone, so the idle state is waited for
    // separately before the buttons are checked.
    ASSERT_TRUE(wait_until_idle(window));

    EXPECT_EQ(box.icon, QMessageBox::Information);
    EXPECT_EQ(box.title, QStringLiteral("압축 완료"));
    EXPECT_EQ(box.text, QStringLiteral("ZIP 압축 파일을 만들었습니다.\n\n저장 위치:\n/tmp/result.zip"));
    EXPECT_EQ(test_support::status_label(window)->text(), QStringLiteral("완료"));
    // The Task itself never reported more than 10, so the step to 100 comes from its successful
    // end.
    EXPECT_EQ(test_support::progress_bar(window)->value(), 100);
    EXPECT_EQ(test_support::percent_label(window)->text(), QStringLiteral("100%"));
    for (QPushButton* button : sidebar_buttons(window)) EXPECT_TRUE(button->isEnabled());

    // The single-task rule looks at the thread alone: in the Ending state,
    // where a task without a box hands over its result, the buttons are
    // enabled again but the thread is still there, and a Task is still dropped.
    bool ended = false;
    QThread* ending_thread = nullptr;
    // This form takes a function for the result in place of the box texts. It runs on the way out
    // of the Task, before the runner is idle.
    window.task_status().start_task([](const ProgressReport&) { return QString(); }, QStringLiteral("진행"),
                                    [&](const QString&) {
                                        ended = true;
                                        ending_thread = window.task_runner().task_thread();
                                        ASSERT_NE(ending_thread, nullptr);
                                        for (QPushButton* button : sidebar_buttons(window))
                                            EXPECT_TRUE(button->isEnabled());
                                        // Started from inside the result function, where enabled
                                        // buttons might suggest that a new Task is welcome. It
                                        // must be dropped like the one above.
                                        window.task_status().start_task(
                                            [&](const ProgressReport&) {
                                                second_ran = true;
                                                return QString();
                                            },
                                            QStringLiteral("다른 작업"), QStringLiteral("x"),
                                            QStringLiteral("y"));
                                        EXPECT_EQ(window.task_runner().task_thread(), ending_thread);
                                    });
    ASSERT_TRUE(wait_until_idle(window));
    // Without this check, a result function that was never called would skip all the expectations
    // inside it unnoticed.
    EXPECT_TRUE(ended);
    // One flag serves both dropped Tasks, so it is read only after the runner has become idle for
    // the last time.
    EXPECT_FALSE(second_ran);
}

TEST(TaskRunner, EveryProgressValueReachesTheBarInOrder)
{
    MainWindow window;
    BoxSeen box;
    ModalScript script({close_box(box)});
    QList<int> shown;
    // QProgressBar emits valueChanged only when the value differs, so the 100 set again at a
    // successful end adds no extra entry to the list.
    QObject::connect(test_support::progress_bar(window), &QProgressBar::valueChanged,
                     [&](int value) { shown << value; });

    window.task_status().start_task(
        [](const ProgressReport& report) {
            // The values are reported without a pause, faster than the window is likely to show
            // them, which would expose any merging of queued updates.
            for (int value = 1; value <= 100; ++value) report(value);
            return QStringLiteral("r");
        },
        QStringLiteral("진행"), QStringLiteral("t"), QStringLiteral("m"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return script.done(); }, 20000));
    ASSERT_TRUE(wait_until_idle(window));

    QList<int> expected;
    for (int value = 1; value <= 100; ++value) expected << value;
    EXPECT_EQ(shown, expected) << "no value may be dropped, merged or reordered";
}

TEST(TaskRunner, ProgressIsClampedToZeroToHundred)
{
    MainWindow window;
    // One value above the range, one below and one inside: 150 becomes 100, -5 becomes 0, and 42
    // stays as it is.
    const std::pair<int, QString> cases[] = {{150, "100%"}, {-5, "0%"}, {42, "42%"}};
    for (const auto& [reported, text] : cases) {
        // A failure leaves the last value shown.
        BoxSeen box;
        ModalScript script({close_box(box)});
        // The init-capture copies the number into the Task; before C++20 a lambda cannot capture a
        // structured binding directly.
        window.task_status().start_task(
            [reported = reported](const ProgressReport& report) -> QString {
                report(reported);
                // A Task that succeeded would end at 100% and hide what became of the reported
                // value.
                throw zip_service::NotFoundError("x");
            },
            QStringLiteral("진행"), QStringLiteral("t"), QStringLiteral("m"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return script.done(); }, 20000));
        ASSERT_TRUE(wait_until_idle(window));
        EXPECT_EQ(test_support::percent_label(window)->text(), text) << reported;
        // chopped(1) removes the percent sign, so "42%" is compared with the bar as 42.
        EXPECT_EQ(test_support::progress_bar(window)->value(), text.chopped(1).toInt()) << reported;
    }
}

TEST(TaskRunner, FailureShowsTheFailureTextAndKeepsTheLastProgress)
{
    MainWindow window;
    BoxSeen box;
    ModalScript script({close_box(box)});
    window.task_status().start_task(
        [](const ProgressReport& report) -> QString {
            report(40);
            // Thrown on the Task's thread, yet its text must arrive unchanged in a box on the GUI
            // thread, line break and Korean characters included.
            throw zip_service::NotFoundError("파일 또는 폴더를 찾을 수 없습니다:\n/없는/파일");
        },
        QStringLiteral("진행"), QStringLiteral("t"), QStringLiteral("m"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return script.done(); }, 20000));
    ASSERT_TRUE(wait_until_idle(window));

    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.title, QStringLiteral("작업 실패"));
    EXPECT_EQ(box.text, QStringLiteral("파일 또는 폴더를 찾을 수 없습니다:\n/없는/파일"));
    EXPECT_EQ(test_support::status_label(window)->text(), QStringLiteral("작업 실패"));
    // The bar stays at 40, neither reset to 0 nor filled to 100, so the user can see how far the
    // Task came.
    EXPECT_EQ(test_support::progress_bar(window)->value(), 40);
    EXPECT_EQ(test_support::percent_label(window)->text(), QStringLiteral("40%"));
    for (QPushButton* button : sidebar_buttons(window)) EXPECT_TRUE(button->isEnabled());
}

TEST(TaskRunner, TwoTasksInARowRunOnTwoThreads)
{
    MainWindow window;
    QList<QThread*> task_threads;
    for (int round = 0; round < 2; ++round) {
        BoxSeen box;
        ModalScript script({close_box(box)});
        QThread* seen = nullptr;
        window.task_status().start_task(
            [&seen](const ProgressReport&) {
                // Written on the Task's thread and read by the test only after the runner is idle
                // again.
                seen = QThread::currentThread();
                return QStringLiteral("r");
            },
            QStringLiteral("진행"), QStringLiteral("t"), QStringLiteral("m"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return script.done(); }, 20000));
        ASSERT_TRUE(wait_until_idle(window));
        // A Task that never ran would leave this null, and the comparison below would then pass
        // for the wrong reason.
        ASSERT_NE(seen, nullptr);
        EXPECT_NE(seen, QThread::currentThread()) << "the Task must not run on the GUI thread";
        task_threads << seen;
    }
    EXPECT_NE(task_threads[0], task_threads[1]);
}

TEST(TaskRunner, ClosingDuringATaskKeepsTheWindowUntilTheTaskEnds)
{
    MainWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    Gate gate;
    BoxSeen notice;
    BoxSeen success;
    // The order matters: the first box is the note raised by closing, the second is the success
    // box once the gate has opened.
    ModalScript script({close_box(notice), close_box(success)});

    window.task_status().start_task(gate.task(), QStringLiteral("진행"), QStringLiteral("t"),
                                    QStringLiteral("m"));
    // close() gives false when the window refuses the close event, which it must do while the Task
    // is blocked at the gate.
    EXPECT_FALSE(window.close());
    ASSERT_TRUE(QTest::qWaitFor([&] { return script.answered() == 1; }, 10000));
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(notice.title, QStringLiteral("작업 진행 중"));
    // Answering the note must not stop the Task: its thread is still there.
    EXPECT_NE(window.task_runner().task_thread(), nullptr);

    gate.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return script.done(); }, 20000));
    ASSERT_TRUE(wait_until_idle(window));
    // The refusal lasted only as long as the Task, so the same call is now accepted.
    EXPECT_TRUE(window.close());
}

// The note about closing must not outlive the Task it is about.
TEST(TaskRunner, TheClosingNoteGoesWhenTheTaskEnds)
{
    MainWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    Gate gate;
    // A QPointer turns null when the box is deleted, so the test can look at it later even if the
    // window has already destroyed it.
    QPointer<QMessageBox> note;
    BoxSeen success;
    // The first step only remembers the note and leaves it open, so that the end of the Task has
    // to take it away.
    ModalScript script(
        {[&](QWidget* widget) { note = qobject_cast<QMessageBox*>(widget); }, close_box(success)});

    window.task_status().start_task(gate.task(), QStringLiteral("진행"), QStringLiteral("t"),
                                    QStringLiteral("m"));
    EXPECT_FALSE(window.close());
    ASSERT_TRUE(QTest::qWaitFor([&] { return script.answered() == 1; }, 10000));
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->windowTitle(), QStringLiteral("작업 진행 중"));
    // A second close while the note is up adds no second note.
    EXPECT_FALSE(window.close());
    // Gives a wrongly queued second note time to appear before the boxes are counted.
    QTest::qWait(50);
    EXPECT_EQ(window.findChildren<QMessageBox*>().size(), 1);

    gate.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return script.done(); }, 20000));
    ASSERT_TRUE(wait_until_idle(window));
    // Both a deleted and a merely hidden note count as gone.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !note || !note->isVisible(); }, 5000));
    EXPECT_EQ(success.title, QStringLiteral("t"));
}

// "폴더 열기" beside 확인 opens the folder of the result: the output folder
// itself, or the folder that holds a new archive; plain 확인 opens nothing.
TEST(TaskRunner, TheSuccessBoxOpensTheResultsFolder)
{
    MainWindow window;
    QStringList opened;
    // The replacement only records the folder, so the test can compare it and no file manager
    // opens.
    window.task_status().set_folder_opener([&](const QString& folder) { opened << folder; });
    // With "result" the path is opened as it stands. With "holding_result" it is the parent, so
    // /tmp/out/사진.zip gives /tmp/out. The last row clicks 확인 and expects no folder at all.
    const struct {
        TaskStatus::ResultFolder which;
        QString result;
        bool click_open;
        QStringList expected;
    } cases[] = {
        {TaskStatus::ResultFolder::result,
         QStringLiteral("/tmp/out/사진"),
         true,
         {QStringLiteral("/tmp/out/사진")}},
        {TaskStatus::ResultFolder::holding_result,
         QStringLiteral("/tmp/out/사진.zip"),
         true,
         {QStringLiteral("/tmp/out")}},
        {TaskStatus::ResultFolder::result, QStringLiteral("/tmp/out/사진"), false, {}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.result.toStdString());
        opened.clear();
        QStringList buttons;
        ModalScript script({[&](QWidget* widget) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            ASSERT_NE(box, nullptr);
            QPushButton* open = nullptr;
            for (QAbstractButton* button : box->buttons()) {
                buttons << button->text();
                if (button->text() == QStringLiteral("폴더 열기")) open = qobject_cast<QPushButton*>(button);
            }
            // An ASSERT in here leaves only this lambda, not the test, but it does prevent a click
            // through a null pointer.
            ASSERT_NE(open, nullptr);
            if (row.click_open) {
                open->click();
            } else {
                box->button(QMessageBox::Ok)->click();
            }
        }});
        // The result is copied into the Task, which runs on another thread and so needs nothing
        // from the row.
        window.task_status().start_task([result = row.result](const ProgressReport&) { return result; },
                                        QStringLiteral("진행"), QStringLiteral("t"), QStringLiteral("m"),
                                        row.which);
        ASSERT_TRUE(QTest::qWaitFor([&] { return script.done(); }, 20000));
        ASSERT_TRUE(wait_until_idle(window));
        EXPECT_EQ(opened, row.expected);
        EXPECT_TRUE(buttons.contains(QStringLiteral("확인"))) << buttons.join(QLatin1Char(',')).toStdString();
    }

    // A Task without a folder to show offers none.
    QStringList buttons;
    ModalScript script({[&](QWidget* widget) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        ASSERT_NE(box, nullptr);
        for (QAbstractButton* button : box->buttons()) buttons << button->text();
        box->accept();
    }});
    // No ResultFolder is passed here, and the box must then have 확인 as its only button.
    window.task_status().start_task([](const ProgressReport&) { return QStringLiteral("r"); },
                                    QStringLiteral("진행"), QStringLiteral("t"), QStringLiteral("m"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return script.done(); }, 20000));
    ASSERT_TRUE(wait_until_idle(window));
    EXPECT_EQ(buttons, QStringList({QStringLiteral("확인")}));
}

// 취소하기 works only while a Task runs; it stops the engine at its next safe
// point, which takes back what the Task made; the status says so, no box
// shows, and the next Task runs normally.
TEST(TaskRunner, CancelStopsTheTaskAndTakesBackWhatItMade)
{
    MainWindow window;
    // The button is looked up by its object name, so renaming the object breaks this test.
    auto* cancel = window.findChild<QPushButton*>(QStringLiteral("cancelButton"));
    ASSERT_NE(cancel, nullptr);
    TempFolder work;
    std::vector<std::filesystem::path> sources;
    for (int i = 0; i < 5; ++i)
        sources.push_back(
            fs_path(work.file(QStringLiteral("src/%1.txt").arg(i), std::string(1000, 'a' + i))));
    const QString ready = work.path(QStringLiteral("ready.zip"));
    // Packed directly on the test's own thread, without the runner, to give the unpack case and
    // the final Task an archive to read.
    zip_service::create_archive(sources, fs_path(ready), "zip");

    // Each case names the engine call to interrupt and the path that must be absent afterwards:
    // the new archive for a pack, the output folder for an unpack.
    const struct {
        const char* task;
        std::function<void(const zip_service::ProgressCallback&)> run;
        QString leaves_nothing_at;
    } cases[] = {
        {"pack",
         [&](const zip_service::ProgressCallback& report) {
             zip_service::create_archive(sources, fs_path(work.path(QStringLiteral("new.zip"))), "zip",
                                         report);
         },
         work.path(QStringLiteral("new.zip"))},
        {"unpack",
         [&](const zip_service::ProgressCallback& report) {
             zip_service::extract_archive(fs_path(ready), fs_path(work.path(QStringLiteral("out"))), report);
         },
         work.path(QStringLiteral("out"))},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.task);
        EXPECT_FALSE(cancel->isEnabled()) << "nothing to cancel while idle";
        // The Task waits at its first report until the click has been made.
        std::atomic<bool> reported = false;
        // Atomic, like the flag above, because one thread sets it while the other polls it.
        std::atomic<bool> clicked = false;
        // Let the Task go on whatever happens to this case.
        const std::unique_ptr<std::atomic<bool>, void (*)(std::atomic<bool>*)> release(
            &clicked, [](std::atomic<bool>* flag) { *flag = true; });
        window.task_status().start_task(
            [&](const ProgressReport& report) {
                // The engine's callback is wrapped: it passes the value on, tells the test that
                // work has begun, and then holds the engine inside the callback. The cancel
                // therefore arrives in the middle of the work, however fast the machine is.
                row.run([&](int value) {
                    report(value);
                    reported = true;
                    while (!clicked) QThread::msleep(1);
                });
                return QStringLiteral("r");
            },
            QStringLiteral("진행"), QStringLiteral("t"), QStringLiteral("m"),
            TaskStatus::ResultFolder::result);
        ASSERT_TRUE(QTest::qWaitFor([&] { return reported.load(); }, 10000));
        ASSERT_TRUE(cancel->isEnabled());
        cancel->click();
        // Set only after the click, so the stop request is already made when the engine leaves its
        // callback.
        clicked = true;
        ASSERT_TRUE(wait_until_idle(window));

        // No ModalScript is active in this loop, so a box shown by mistake would still be open
        // here.
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "a cancel is no failure to show";
        EXPECT_EQ(test_support::status_label(window)->text(), QStringLiteral("작업을 취소했습니다."));
        EXPECT_FALSE(cancel->isEnabled());
        for (QPushButton* button : sidebar_buttons(window)) EXPECT_TRUE(button->isEnabled());
        EXPECT_FALSE(QFileInfo::exists(row.leaves_nothing_at));
        // The temporary name beside the target must be gone too, not just the finished result.
        EXPECT_FALSE(QFileInfo::exists(row.leaves_nothing_at + QStringLiteral(".part")));
    }

    // The stop request went with the cancelled Task.
    BoxSeen box;
    ModalScript script({close_box(box)});
    window.task_status().start_task(
        [&](const ProgressReport& report) {
            // The same engine call as in the unpack case, but with the window's report passed
            // straight in, so nothing holds it up. A stop request left over from before would end
            // it early.
            zip_service::extract_archive(fs_path(ready), fs_path(work.path(QStringLiteral("again"))), report);
            return QStringLiteral("r");
        },
        QStringLiteral("진행"), QStringLiteral("t"), QStringLiteral("m"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return script.done(); }, 20000));
    ASSERT_TRUE(wait_until_idle(window));
    EXPECT_EQ(box.title, QStringLiteral("t"));
    // The sources are numbered 0 to 4, so this is the last one added to the archive. Finding it
    // shows that the unpacking went beyond the first files.
    EXPECT_TRUE(QFileInfo::exists(work.path(QStringLiteral("again/4.txt"))));
}

} // namespace
