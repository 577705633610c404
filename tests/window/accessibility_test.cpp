// Qt's own texts in Korean, and what a screen reader and the Tab key get
// from the window.
#include "drop_area.h"
#include "main_window.h"
#include "window_test_support.h"

#include <QAccessible>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QCheckBox>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Checks the texts and the focus order that a Korean user meets, by asking Qt itself and not by
// looking at pixels. Button and label texts are read from standard dialogs that are built but
// never shown. Names, roles and descriptions come through QAccessible, the interface screen
// readers use, from a MainWindow that need not be on screen. The Tab test is the one that needs a
// shown and active window, because keyboard focus exists only there.
TEST(QtTranslation, StandardButtonsAndDialogsSpeakKorean)
{
    QMessageBox box;
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel | QMessageBox::Save | QMessageBox::Yes |
                           QMessageBox::No);
    EXPECT_EQ(box.button(QMessageBox::Ok)->text(), QStringLiteral("확인"));
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), QStringLiteral("취소"));
    EXPECT_EQ(box.button(QMessageBox::Save)->text(), QStringLiteral("저장"));
    EXPECT_EQ(box.button(QMessageBox::Yes)->text(), QStringLiteral("예(&Y)"));
    EXPECT_EQ(box.button(QMessageBox::No)->text(), QStringLiteral("아니요(&N)"));

    // Qt's own file dialog (the one Linux desktops without a portal get).
    QFileDialog dialog;
    // Makes Qt build the dialog from its own widgets; with a native dialog there would be no
    // labels or button box to find below.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    QStringList labels;
    for (const QLabel* label : dialog.findChildren<QLabel*>()) labels.append(label->text());
    EXPECT_TRUE(labels.contains(QStringLiteral("파일 이름(&N):"))) << labels.join(u'|').toStdString();
    const auto* buttons = dialog.findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    EXPECT_EQ(buttons->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("취소"));
}

// One row of the table in the next test. NoRole as the role means that the role is not compared.
struct Described {
    QWidget* widget;
    QAccessible::Role role;
    QString name;
    QString description;
};

TEST(Accessibility, ControlsCarryKoreanNamesAndDescriptions)
{
    MainWindow window;
    // The navigation button is read by its visible text, symbol and spaces included, and is
    // expected to have no description.
    const Described controls[] = {
        {test_support::drop_area(window), QAccessible::NoRole, QStringLiteral("파일 끌어놓기 영역"),
         QStringLiteral("파일이나 폴더를 여기에 끌어놓으면 압축할 항목 목록에 추가됩니다.")},
        {test_support::path_table(window), QAccessible::Table, QStringLiteral("추가된 항목 목록"),
         QStringLiteral("압축할 파일과 폴더의 이름, 경로, 크기, 종류입니다. 방향키로 항목을 고릅니다.")},
        {test_support::progress_bar(window), QAccessible::ProgressBar, QStringLiteral("작업 진행률"),
         QStringLiteral("압축하거나 해제하는 작업이 얼마나 진행되었는지 보여 줍니다.")},
        {test_support::status_label(window), QAccessible::StaticText, QStringLiteral("준비됨"),
         QStringLiteral("현재 작업 상태입니다.")},
        {test_support::compress_nav(window), QAccessible::Button, QStringLiteral("▣   압축하기"), QString()},
        {test_support::named<QCheckBox>(window, "passwordCheck"), QAccessible::CheckBox,
         QStringLiteral("압축 파일에 암호 설정"),
         QStringLiteral("켜면 압축할 때 암호를 두 번 묻고 ZIP 파일의 내용을 암호로 보호합니다.")},
    };
    for (const Described& control : controls) {
        SCOPED_TRACE(control.name.toStdString());
        QAccessibleInterface* read = QAccessible::queryAccessibleInterface(control.widget);
        // Stops here on null, because the checks below go through this pointer.
        ASSERT_NE(read, nullptr);
        if (control.role != QAccessible::NoRole) {
            EXPECT_EQ(read->role(), control.role);
        }
        EXPECT_EQ(read->text(QAccessible::Name), control.name);
        EXPECT_EQ(read->text(QAccessible::Description), control.description);
    }

    // The status label is read with its current text, not a fixed name.
    test_support::status_label(window)->setText(QStringLiteral("압축 중..."));
    // The interface is asked for again after the text has changed, so the answer has to come from
    // the label's present text.
    EXPECT_EQ(
        QAccessible::queryAccessibleInterface(test_support::status_label(window))->text(QAccessible::Name),
        QStringLiteral("압축 중..."));
    // The progress bar gives its value to the reader.
    test_support::progress_bar(window)->setValue(42);
    QAccessibleValueInterface* value =
        QAccessible::queryAccessibleInterface(test_support::progress_bar(window))->valueInterface();
    // Null if the control offers no value to assistive tools, in which case the next line could
    // not run.
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->currentValue().toInt(), 42);
}

TEST(Accessibility, TabFollowsTheLayoutAndLeavesTheTable)
{
    test_support::TempFolder temp;
    MainWindow window;
    // Two rows give the table cells to move between, so a Tab that walked through cells would show
    // up as a wrong stop.
    window.add_paths({temp.file(QStringLiteral("a.txt"), "a"), temp.file(QStringLiteral("b.txt"), "b")});
    window.show();
    window.activateWindow();
    // Without an active window focusWidget() may be null, and the key clicks would have no target.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    test_support::compress_nav(window)->setFocus(Qt::TabFocusReason);
    // The first entry is the starting widget, so visited[i] is where i Tabs lead. Eight steps make
    // nine entries: 0 to 7 are compared with the list below, and 8 by itself at the end.
    std::vector<QWidget*> visited{QApplication::focusWidget()};
    for (int step = 0; step < 8; ++step) {
        // The key goes to whatever holds the focus at that moment, as a real key press would, so
        // one wrong stop shifts the stops after it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited.push_back(QApplication::focusWidget());
    }
    const std::vector<QWidget*> expected = {test_support::compress_nav(window),
                                            test_support::extract_nav(window),
                                            test_support::add_files_button(window),
                                            test_support::add_folder_button(window),
                                            test_support::remove_button(window),
                                            test_support::clear_button(window),
                                            test_support::named<QCheckBox>(window, "passwordCheck"),
                                            test_support::path_table(window)};
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(visited[i], expected[i])
            << "step " << i << ": " << (visited[i] ? visited[i]->objectName().toStdString() : "none");
    // The ninth Tab has left the table, not moved to another of its cells:
    // past the cancel button, which takes focus only while a Task runs, it
    // comes round to the first button.
    EXPECT_EQ(visited[8], test_support::compress_nav(window));
}

} // namespace
