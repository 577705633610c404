// The program under a stop signal (a log-out's SIGTERM): the signal reaches
// the GUI thread instead of killing the process, and a running pack stops and
// cleans up before the program ends.
#include "main_window.h"
#include "modal_script.h"
#include "stop_signals.h"
#include "window_test_support.h"

#include "zip_service.h"

#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <unistd.h>

using namespace test_support;

namespace {

std::string file_text(const QString& path)
{
    std::ifstream in(fs_path(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(StopSignals, ArriveOnTheGuiThreadInsteadOfEndingTheProcess)
{
    StopSignals stop_signals;
    std::vector<int> received;
    QObject::connect(&stop_signals, &StopSignals::received,
                     [&received](int number) { received.push_back(number); });
    ::kill(::getpid(), SIGTERM);
    ::kill(::getpid(), SIGHUP);
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.size() == 2; }, 10000));
    EXPECT_EQ(received, (std::vector<int>{SIGTERM, SIGHUP}));
}

TEST(StopSignals, SigtermDuringAPackStopsTheTaskAndEndsTheLoopWithoutAPartFile)
{
    TempFolder work;
    const QString first = work.file(QStringLiteral("first.txt"), "first");
    // Incompressible and large enough that the Task is still busy with it.
    std::string big(16u << 20, '\0');
    std::mt19937_64 generator(7);
    for (std::size_t i = 0; i + 8 <= big.size(); i += 8) {
        const std::uint64_t value = generator();
        std::memcpy(big.data() + i, &value, 8);
    }
    const QString large = work.file(QStringLiteral("big.bin"), big);
    const QString target = work.file(QStringLiteral("out.zip"), "old archive");

    // As start-up does it; the window goes before any of its queued calls
    // (the failure box of the stopped Task) could run, as at the program's end.
    auto window = std::make_unique<MainWindow>();
    window->add_paths({first, large});
    StopSignals stop_signals;
    QObject::connect(&stop_signals, &StopSignals::received, end_for_stop_signal);

    // "out" is fixed to out.zip, which is there: the window asks, and is told yes.
    DialogSeen save;
    ModalScript script({pick_file(work.path(QStringLiteral("out")), save), [](QWidget* widget) {
                            auto* box = qobject_cast<QMessageBox*>(widget);
                            ASSERT_NE(box, nullptr) << "expected the question about out.zip";
                            box->button(QMessageBox::Yes)->click();
                        }});
    QTimer::singleShot(0, test_support::compress_nav(*window), &QPushButton::click);
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (test_support::progress_bar(*window)->value() > 0) {
            poll.stop();
            ::kill(::getpid(), SIGTERM);
        }
    });
    poll.start();

    const int status = run_event_loop(window->task_runner());
    zip_service::clear_stop_request();
    EXPECT_EQ(status, 128 + SIGTERM);
    EXPECT_TRUE(script.done());
    ASSERT_NE(window->task_runner().task_thread(), nullptr)
        << "the Task was still running when the signal came";
    EXPECT_TRUE(window->task_runner().task_thread()->isFinished())
        << "the Task's thread ends before the window";
    window.reset();

    EXPECT_EQ(file_text(target), "old archive");
    EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral(".part")));
}

} // namespace
