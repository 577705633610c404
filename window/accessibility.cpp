#include "accessibility.h"

#include "drop_area.h"
#include "main_window.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>

void describe_for_assistive_tools(MainWindow& window)
{
    window.drop_area->setAccessibleName(QStringLiteral("파일 끌어놓기 영역"));
    window.drop_area->setAccessibleDescription(
        QStringLiteral("파일이나 폴더를 여기에 끌어놓으면 압축할 항목 목록에 추가됩니다."));

    window.path_table->setAccessibleName(QStringLiteral("추가된 항목 목록"));
    window.path_table->setAccessibleDescription(
        QStringLiteral("압축할 파일과 폴더의 이름, 경로, 크기, 종류입니다. 방향키로 항목을 고릅니다."));
    // Tab leaves the table for the next control instead of walking its cells.
    window.path_table->setTabKeyNavigation(false);

    window.progress_bar->setAccessibleName(QStringLiteral("작업 진행률"));
    window.progress_bar->setAccessibleDescription(QStringLiteral("압축하거나 해제하는 작업이 얼마나 진행되었는지 보여 줍니다."));

    // The status label's name stays its own text, which changes with the
    // job, so that a reader says the current state.
    window.status_label->setAccessibleDescription(QStringLiteral("현재 작업 상태입니다."));
    window.percent_label->setAccessibleDescription(QStringLiteral("작업 진행률(퍼센트)입니다."));

    // The layout's order: the sidebar's buttons top to bottom, then the table.
    QWidget* const order[] = {window.compress_nav,  window.extract_nav,  window.add_files_button,
                              window.add_folder_button, window.remove_button, window.clear_button,
                              window.path_table};
    for (std::size_t i = 0; i + 1 < std::size(order); ++i) QWidget::setTabOrder(order[i], order[i + 1]);
}
