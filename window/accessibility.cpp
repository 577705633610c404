#include "accessibility.h"

#include "drop_area.h"

#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>

namespace {

template <typename Widget>
Widget* named(const QWidget& window, const char* object_name)
{
    return window.findChild<Widget*>(QString::fromLatin1(object_name));
}

} // namespace

void describe_for_assistive_tools(QWidget& window)
{
    auto* const drop_area = named<DropArea>(window, "dropArea");
    drop_area->setAccessibleName(QStringLiteral("파일 끌어놓기 영역"));
    drop_area->setAccessibleDescription(
        QStringLiteral("파일이나 폴더를 여기에 끌어놓으면 압축할 항목 목록에 추가됩니다."));

    auto* const path_table = named<QTableView>(window, "pathTable");
    path_table->setAccessibleName(QStringLiteral("추가된 항목 목록"));
    path_table->setAccessibleDescription(
        QStringLiteral("압축할 파일과 폴더의 이름, 경로, 크기, 종류입니다. 방향키로 항목을 고릅니다."));
    // Tab leaves the table for the next control instead of walking its cells.
    path_table->setTabKeyNavigation(false);
    named<QPushButton>(window, "cancelButton")
        ->setAccessibleDescription(QStringLiteral("진행 중인 작업을 멈추고 그 작업이 만든 파일을 지웁니다."));

    auto* const progress_bar = window.findChild<QProgressBar*>();
    progress_bar->setAccessibleName(QStringLiteral("작업 진행률"));
    progress_bar->setAccessibleDescription(
        QStringLiteral("압축하거나 해제하는 작업이 얼마나 진행되었는지 보여 줍니다."));

    // The status label's name stays its own text, which changes with the
    // task, so that a reader says the current state.
    named<QLabel>(window, "statusLabel")->setAccessibleDescription(QStringLiteral("현재 작업 상태입니다."));
    named<QLabel>(window, "percentLabel")
        ->setAccessibleDescription(QStringLiteral("작업 진행률(퍼센트)입니다."));

    auto* const password_check = named<QCheckBox>(window, "passwordCheck");
    password_check->setAccessibleName(QStringLiteral("압축 파일에 암호 설정"));
    password_check->setAccessibleDescription(
        QStringLiteral("켜면 압축할 때 암호를 두 번 묻고 ZIP 파일의 내용을 암호로 보호합니다."));

    // The layout's order: the sidebar's buttons top to bottom (the four
    // quick buttons share one name), then the password check above the
    // table, the table, then the status row's cancel button.
    QList<QWidget*> order{named<QPushButton>(window, "navPrimary"), named<QPushButton>(window, "navButton")};
    for (QPushButton* button : window.findChildren<QPushButton*>(QStringLiteral("quickButton")))
        order << button;
    order << password_check << path_table << named<QPushButton>(window, "cancelButton");
    for (qsizetype i = 0; i + 1 < order.size(); ++i) QWidget::setTabOrder(order[i], order[i + 1]);
}
