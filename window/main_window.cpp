/*
 * Builds the window and connects its parts, leaving the work to the task status, the item list and
 * the archive view. The constructor's order matters: the status and the item list come first
 * because _build_content() places their widgets, then the two build methods create the buttons and
 * views, and only then can signals be connected to them. Afterwards, list changes flow back as
 * status texts, and the start and end of a Task switch the sidebar's buttons off and on.
 */
#include "main_window.h"

#include "accessibility.h"
#include "archive_view.h"
#include "close_guard.h"
#include "drop_area.h"
#include "item_list.h"
#include "item_list_view.h"
#include "main_window_registration.h"
#include "resources.h"
#include "task_runner.h"
#include "task_status.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

MainWindow::MainWindow()
{
    setWindowTitle(QStringLiteral("TavimorZIP"));
    resize(1080, 720);
    setMinimumSize(900, 620);
    if (entry_exists(APP_ICON)) {
        setWindowIcon(QIcon(APP_ICON));
    }

    // Needed before _build_content(), which passes it to the archive view and places its row; the
    // same holds for the item list below.
    _status = new TaskStatus(this);
    connect(_status, &TaskStatus::busy_changed, this, &MainWindow::_show_busy);
    _items = new ItemList(this);
    connect(_items, &ItemList::added, this, [this](int count) {
        _status->show_text(QStringLiteral("%1개 항목이 추가되었습니다.").arg(count));
    });
    connect(_items, &ItemList::removed, this, [this](int remaining) {
        _status->show_text(QStringLiteral("%1개 항목이 남았습니다.").arg(remaining));
    });

    auto* central = new QWidget;
    central->setObjectName(QStringLiteral("central"));
    auto* layout = new QHBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The sidebar keeps its fixed 300 pixels and the content takes the rest: 780 at the starting
    // width of 1080, 600 at the minimum of 900.
    layout->addWidget(_build_sidebar(), 0);
    layout->addWidget(_build_content(), 1);
    setCentralWidget(central);
    // By now the widgets hang under the window, where a search by object name can reach them.
    describe_for_assistive_tools(*this);

    // Item list.
    connect(add_files_button, &QPushButton::clicked, this, &MainWindow::choose_files);
    connect(add_folder_button, &QPushButton::clicked, this, &MainWindow::choose_folder);
    connect(remove_button, &QPushButton::clicked, this, &MainWindow::remove_selected);
    connect(clear_button, &QPushButton::clicked, this, &MainWindow::clear_paths);
    connect(drop_area, &DropArea::paths_dropped, this, &MainWindow::add_paths);

    // Registration: the sidebar's context menu and a shortcut, where offered.
    install_registration_entry_points(*this);

    // Commands; the extract button's checked flag is ignored.
    connect(compress_nav, &QPushButton::clicked, this, &MainWindow::compress_items);
    // The call without an argument passes an empty path, which makes the window ask for an
    // archive.
    connect(extract_nav, &QPushButton::clicked, this, [this] { open_archive(); });
    // Slots run in the order they were connected. A click on compress_nav therefore runs
    // compress_items() to its end, dialogs included, before the archive view closes and the list
    // returns.
    _connect_archive_view();

    // Closing while a Task runs would destroy its running thread.
    new CloseGuard(this, _status->runner());
}

TaskRunner& MainWindow::task_runner() const { return _status->runner(); }

// The leading :: picks the free function; the bare name would find this member, which takes no
// argument, and fail to compile.
void MainWindow::register_as_default_app() { ::register_as_default_app(*this); }

void MainWindow::_show_busy(bool busy)
{
    // The table, its keys and the drop area are left out on purpose of the rule that the list
    // stays open: compress_items() copies the paths into its Task, so later changes to the list do
    // not reach a running one.
    for (QPushButton* button :
         {compress_nav, extract_nav, add_files_button, add_folder_button, remove_button, clear_button})
        button->setEnabled(!busy);
}

namespace {

QPushButton* sidebar_button(const QString& text, const QString& object_name)
{
    // Has no parent yet; adding it to a layout that already belongs to a widget gives it one.
    auto* button = new QPushButton(text);
    button->setObjectName(object_name);
    return button;
}

QLabel* named_label(const QString& text, const QString& object_name)
{
    auto* label = new QLabel(text);
    label->setObjectName(object_name);
    return label;
}

} // namespace

// Fills the six button members that the constructor connects and _show_busy() switches, so it has
// to run before either.
QWidget* MainWindow::_build_sidebar()
{
    auto* sidebar = new QFrame;
    sidebar->setObjectName(QStringLiteral("sidebar"));
    // With side margins of 24 each, 252 pixels remain for the contents.
    sidebar->setFixedWidth(300);
    auto* layout = new QVBoxLayout(sidebar);
    layout->setContentsMargins(24, 24, 24, 18);
    layout->setSpacing(10);

    // Brand: the mark keeps its 52 x 52 place even without a picture.
    auto* brand = new QHBoxLayout;
    auto* mark = new QLabel;
    mark->setObjectName(QStringLiteral("brandMark"));
    mark->setFixedSize(52, 52);
    if (entry_exists(LOGO_ICON)) {
        mark->setPixmap(load_scaled_pixmap(LOGO_ICON, 48, 48));
    }
    brand->addWidget(mark, 0);
    auto* brand_text = new QVBoxLayout;
    brand_text->setSpacing(1);
    auto* title = named_label(QStringLiteral("Tavimor<span style='color:#218963'>ZIP</span>"),
                              QStringLiteral("brandTitle"));
    title->setTextFormat(Qt::RichText);
    brand_text->addWidget(title);
    auto* description = named_label(QStringLiteral("파일과 폴더를 간편하게 압축하고 해제합니다."),
                                    QStringLiteral("brandDesc"));
    // On a single line the text would ask for its full width, which the fixed sidebar has to share
    // with the mark.
    description->setWordWrap(true);
    brand_text->addWidget(description);
    brand->addLayout(brand_text, 1);
    layout->addLayout(brand);

    layout->addSpacing(16);
    layout->addWidget(named_label(QStringLiteral("작업"), QStringLiteral("sectionTitle")));
    compress_nav = sidebar_button(QStringLiteral("▣   압축하기"), QStringLiteral("navPrimary"));
    layout->addWidget(compress_nav);
    extract_nav = sidebar_button(QStringLiteral("⇧   압축 해제"), QStringLiteral("navButton"));
    layout->addWidget(extract_nav);

    layout->addSpacing(16);
    layout->addWidget(named_label(QStringLiteral("빠른 작업"), QStringLiteral("sectionTitle")));
    // The four quick buttons share one object name, so one style rule fits them all, but a search
    // by that name alone cannot tell them apart.
    add_files_button = sidebar_button(QStringLiteral("＋   파일 추가"), QStringLiteral("quickButton"));
    layout->addWidget(add_files_button);
    add_folder_button = sidebar_button(QStringLiteral("□   폴더 추가"), QStringLiteral("quickButton"));
    layout->addWidget(add_folder_button);
    remove_button = sidebar_button(QStringLiteral("⌫   선택 삭제"), QStringLiteral("quickButton"));
    layout->addWidget(remove_button);
    clear_button = sidebar_button(QStringLiteral("▱   전체 비우기"), QStringLiteral("quickButton"));
    layout->addWidget(clear_button);

    // Takes up the spare height, which keeps the picture and the footer at the bottom.
    layout->addStretch();

    auto* mascot = new QLabel;
    mascot->setObjectName(QStringLiteral("mascot"));
    mascot->setAlignment(Qt::AlignCenter);
    if (entry_exists(APP_ICON)) {
        mascot->setPixmap(load_scaled_pixmap(APP_ICON, 150, 150));
    }
    layout->addWidget(mascot);

    // The footer keeps its texts for the whole run, also while a task runs.
    auto* footer = new QHBoxLayout;
    footer->addWidget(named_label(QStringLiteral("v1.1.0"), QStringLiteral("sidebarFooter")));
    footer->addStretch();
    footer->addWidget(named_label(QStringLiteral("●  준비됨"), QStringLiteral("readyText")));
    layout->addLayout(footer);

    return sidebar;
}

// Needs _status and _items to exist. Their label, table and row were made without a place, and the
// layouts here adopt them.
QWidget* MainWindow::_build_content()
{
    auto* wrapper = new QWidget;
    wrapper->setObjectName(QStringLiteral("contentWrapper"));
    auto* layout = new QVBoxLayout(wrapper);
    layout->setContentsMargins(28, 28, 28, 18);
    layout->setSpacing(14);

    drop_area = new DropArea;
    layout->addWidget(drop_area, 0);

    auto* title_row = new QHBoxLayout;
    title_row->addWidget(_items->count_label());
    title_row->addStretch();
    password_check = new QCheckBox(QStringLiteral("암호 설정"));
    password_check->setObjectName(QStringLiteral("passwordCheck"));
    title_row->addWidget(password_check);
    layout->addLayout(title_row);

    // The list and the archive view both have stretch 1, but a hidden widget takes no room in a
    // layout, so whichever one shows gets all the spare height.
    layout->addWidget(_items->view(), 1);
    // In the list's place while an archive is open.
    archive_view = new ArchiveView(*_status);
    // Hidden explicitly, as a child would otherwise appear together with the window.
    // close_archive_view() also relies on this state: it returns early while the view is hidden.
    archive_view->hide();
    layout->addWidget(archive_view, 1);

    layout->addLayout(_status->row());

    return wrapper;
}
