// A window whose commands run real Tasks, with a home folder of the test's
// own (so Downloads is the test's) and a work folder for its files.
#pragma once

#include "main_window.h"
#include "modal_script.h"
#include "window_test_support.h"

#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

namespace test_support {

class WindowTaskFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        _saved_home = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(_home.root()));
        _home.folder(QStringLiteral("Downloads"));
    }
    void TearDown() override
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !task_running(_window); }, 20000));
        qputenv("HOME", _saved_home);
    }

    // The script's dialogs answered, then the Task ended.
    bool finish(ModalScript& script)
    {
        return QTest::qWaitFor([&] { return script.done(); }, 30000) &&
               QTest::qWaitFor([&] { return !task_running(_window); }, 30000);
    }

    TempFolder _home;
    TempFolder _work;
    MainWindow _window;
    QByteArray _saved_home;
};

} // namespace test_support
