/*
 * Puts a listed archive on screen and turns buttons and drags into tasks on one shared status. A
 * listing task fills a vector that its completion handler passes to the model, and the tree shows
 * that model through a sorting and filtering proxy. Selected rows are read back through the proxy
 * as member names, which decide what is unpacked. `_archive` changes only once a listing has
 * succeeded, so unpacking acts on the archive whose members are shown. A drag differs from the
 * buttons: it waits in a nested event loop for its files, and its temporary folders stay until
 * they are discarded or the view goes.
 */
#include "archive_view.h"

#include "archive_contents_model.h"
#include "archive_tree.h"
#include "failure_text.h"
#include "human_size.h"
#include "path_text.h"
#include "task_passwords.h"
#include "task_runner.h"
#include "task_status.h"
#include "unpacking_task.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QSortFilterProxyModel>
#include <QTemporaryDir>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

namespace {

// The button has no parent yet. The view takes it over, and later deletes it, once the row of
// buttons is added to the view's layout.
QPushButton* view_button(const QString& text, const QString& object_name, const QString& accessible_name)
{
    auto* button = new QPushButton(text);
    button->setObjectName(object_name);
    button->setAccessibleName(accessible_name);
    return button;
}

} // namespace

ArchiveView::ArchiveView(TaskStatus& status, QWidget* parent) : QWidget(parent), _status(status)
{
    setObjectName(QStringLiteral("archiveView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    auto* title_row = new QHBoxLayout;
    _title = new QLabel;
    _title->setObjectName(QStringLiteral("archiveTitle"));
    title_row->addWidget(_title, 1);
    _filter_box = new QLineEdit;
    _filter_box->setObjectName(QStringLiteral("archiveFilter"));
    _filter_box->setPlaceholderText(QStringLiteral("이름으로 찾기"));
    _filter_box->setClearButtonEnabled(true);
    _filter_box->setMinimumWidth(260);
    // Files dropped anywhere but the drop area are not taken.
    _filter_box->setAcceptDrops(false);
    _filter_box->setAccessibleName(QStringLiteral("항목 이름으로 찾기"));
    _filter_box->setAccessibleDescription(
        QStringLiteral("입력하는 동안 이름에 이 글자가 든 항목과 그 상위 폴더만 보여 줍니다."));
    title_row->addWidget(_filter_box, 0);
    layout->addLayout(title_row);

    // The tree's indexes belong to the proxy, not to this model: read them through their own
    // data(), or map them first.
    _model = new ArchiveContentsModel(this);
    _proxy = new QSortFilterProxyModel(this);
    _proxy->setSourceModel(_model);
    // Compared as shown text, "10 KB" would come before "9 KB"; the role's numbers keep sizes in
    // order.
    _proxy->setSortRole(ArchiveContentsModel::SORT_ROLE);
    _proxy->setSortLocaleAware(true);
    _proxy->setFilterKeyColumn(ArchiveContentsModel::NAME);
    _proxy->setFilterCaseSensitivity(Qt::CaseInsensitive);
    // A match deep down keeps the folders above it; a folder that matches
    // keeps what it holds.
    _proxy->setRecursiveFilteringEnabled(true);
    // With the filter "img" and a member site/img/a.png, the recursive setting keeps site, and
    // this one keeps a.png.
    _proxy->setAutoAcceptChildRows(true);

    // The selection is read when a drag starts, not here, so the callback needs no update when the
    // selection changes.
    _tree = new ArchiveTree([this] { return prepare_drag(_selected_members()); });
    _tree->setObjectName(QStringLiteral("archiveTree"));
    // This gives the tree its selection model, so the selectionChanged connection below has to
    // come later. A second setModel would leave that connection on the replaced selection model.
    _tree->setModel(_proxy);
    _tree->setSortingEnabled(true);
    _tree->sortByColumn(ArchiveContentsModel::NAME, Qt::AscendingOrder);
    _tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    _tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    _tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _tree->setUniformRowHeights(true);
    _tree->setAllColumnsShowFocus(true);
    _tree->setAccessibleName(QStringLiteral("압축 파일 항목 목록"));
    _tree->setAccessibleDescription(
        QStringLiteral("압축 파일에 든 파일과 폴더의 이름, 크기, 수정한 날짜, 종류입니다. 방향키로 항목을 "
                       "고르고 폴더를 펼칩니다. 고른 항목을 파일 관리자나 바탕 화면으로 끌어 놓으면 그곳에 "
                       "풀립니다."));
    QHeaderView* header = _tree->header();
    header->setStretchLastSection(false);
    // The name column takes the width the others leave, which is why the last section must not
    // stretch as well.
    header->setSectionResizeMode(ArchiveContentsModel::NAME, QHeaderView::Stretch);
    for (int column :
         {ArchiveContentsModel::SIZE, ArchiveContentsModel::MODIFIED, ArchiveContentsModel::KIND})
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    layout->addWidget(_tree, 1);

    _summary = new QLabel;
    _summary->setObjectName(QStringLiteral("archiveSummary"));
    _summary->setAccessibleDescription(QStringLiteral("압축 파일에 든 파일과 폴더의 수, 전체 크기입니다."));
    layout->addWidget(_summary);

    auto* buttons = new QHBoxLayout;
    _unpack_all_button = view_button(QStringLiteral("모두 풀기"), QStringLiteral("unpackAllButton"),
                                     QStringLiteral("모든 항목 풀기"));
    _unpack_selected_button =
        view_button(QStringLiteral("선택 항목 풀기"), QStringLiteral("unpackSelectedButton"),
                    QStringLiteral("선택한 항목 풀기"));
    _unpack_here_button = view_button(QStringLiteral("여기에 풀기"), QStringLiteral("unpackHereButton"),
                                      QStringLiteral("압축 파일이 있는 폴더에 풀기"));
    _close = view_button(QStringLiteral("닫기"), QStringLiteral("closeArchiveButton"),
                         QStringLiteral("압축 파일 내용 닫기"));
    _unpack_all_button->setAccessibleDescription(QStringLiteral("고른 폴더에 모든 항목을 풉니다."));
    _unpack_selected_button->setAccessibleDescription(
        QStringLiteral("고른 폴더에 선택한 파일과 폴더를 상위 폴더와 함께 풉니다."));
    _unpack_here_button->setAccessibleDescription(
        QStringLiteral("압축 파일이 있는 폴더에 풉니다. 모든 항목이 한 폴더 안에 있으면 그 폴더로, 아니면 "
                       "압축 파일 이름의 새 폴더로 풉니다."));
    _close->setAccessibleDescription(QStringLiteral("압축할 항목 목록으로 돌아갑니다."));
    buttons->addWidget(_unpack_all_button);
    buttons->addWidget(_unpack_selected_button);
    buttons->addWidget(_unpack_here_button);
    buttons->addStretch();
    buttons->addWidget(_close);
    layout->addLayout(buttons);

    // The layout's order: filter, tree, then the buttons left to right.
    setTabOrder(_filter_box, _tree);
    // setTabOrder puts its second widget right after its first, so the pairs must run from front
    // to back. A widget added in between needs a pair on either side.
    setTabOrder(_tree, _unpack_all_button);
    setTabOrder(_unpack_all_button, _unpack_selected_button);
    setTabOrder(_unpack_selected_button, _unpack_here_button);
    setTabOrder(_unpack_here_button, _close);

    connect(_filter_box, &QLineEdit::textChanged, this, &ArchiveView::_filter);
    connect(_tree->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &ArchiveView::_update_buttons);
    connect(_unpack_all_button, &QPushButton::clicked, this, &ArchiveView::_unpack_all);
    connect(_unpack_selected_button, &QPushButton::clicked, this, &ArchiveView::_unpack_selected);
    connect(_unpack_here_button, &QPushButton::clicked, this, &ArchiveView::unpack_here);
    connect(_close, &QPushButton::clicked, this, &ArchiveView::close_requested);
    // The unpack buttons wait while a task runs.
    connect(&_status, &TaskStatus::busy_changed, this, [this](bool busy) {
        // Kept in a field because selection changes also refresh the buttons, at times when no
        // busy signal arrives.
        _busy = busy;
        _update_buttons();
    });
    _update_buttons();
}

// Defined here because the header only declares QTemporaryDir, and destroying the vector of owned
// folders needs the full type.
ArchiveView::~ArchiveView() = default;

void ArchiveView::_show_contents(const QString& archive,
                                 const std::vector<zip_service::ArchiveEntry>& entries)
{
    discard_dragged_members();
    _archive = archive;
    // Clearing a filled box runs `_filter`, which resets the proxy. A filter left from the last
    // archive would hide new members and make the single-row test below count matches instead of
    // top-level rows.
    _filter_box->clear();
    _model->set_entries(entries);
    _title->setText(QStringLiteral("압축 파일 내용: ") + QFileInfo(archive).fileName());
    const ArchiveContentsModel::Summary summary = _model->summary();
    // Sizes the archive does not state make the total a lower bound, or
    // leave nothing to say when no file has one.
    QString total = human_size_text(static_cast<qint64>(summary.bytes));
    // 2048 known bytes beside one unknown size read "2.0 KB 이상"; no known bytes beside one read "알
    // 수 없음".
    if (summary.unknown_sizes > 0)
        total = summary.bytes > 0 ? total + QStringLiteral(" 이상") : QStringLiteral("알 수 없음");
    _summary->setText(QStringLiteral("파일 %1개, 폴더 %2개, 전체 크기 %3")
                          .arg(summary.files)
                          .arg(summary.folders)
                          .arg(total));
    _summary->setAccessibleName(_summary->text());
    // A single top folder is opened, as the user would open it first.
    if (_proxy->rowCount() == 1) _tree->expand(_proxy->index(0, 0));
    _update_buttons();
}

void ArchiveView::open(const std::filesystem::path& archive, std::function<void()> then)
{
    // A large compressed TAR is read to its end to list it: not on the GUI thread.
    auto entries = std::make_shared<std::vector<zip_service::ArchiveEntry>>();
    // The task captures the path and the shared vector but not the view, so the worker touches no
    // widget. The vector needs no lock, since the handler reads it only after the task has
    // returned.
    Task task = [archive, entries](const ProgressReport&) {
        *entries = zip_service::list_archive(archive);
        // The rows travel in the shared vector, so the task's text result stays empty.
        return QString();
    };
    // The rows are in place before `opened` is emitted, so whoever brings the view up finds it
    // filled. The connection for `then` is single-shot; a lasting one would run it again after
    // every later task.
    _status.start_task(std::move(task), QStringLiteral("압축 파일 내용을 읽는 중..."),
                       [this, archive, entries, then = std::move(then)](const QString&) {
                           _show_contents(to_native_text(archive), *entries);
                           emit opened();
                           // The listing's thread is still being torn down here.
                           if (then)
                               connect(&_status.runner(), &TaskRunner::idle, this, then,
                                       Qt::SingleShotConnection);
                       });
}

// An empty member list stands for the whole archive.
void ArchiveView::_unpack_all() { unpack_to_chosen_folder(window(), _status, to_fs_path(_archive), {}); }

void ArchiveView::_unpack_selected()
{
    const QStringList members = _selected_members();
    // Without this test an empty selection would be passed on as an empty list and unpack
    // everything.
    if (!members.isEmpty()) unpack_to_chosen_folder(window(), _status, to_fs_path(_archive), members);
}

// Keeps two paths: `output` is where the members are written, `result` the folder reported as the
// outcome. For /a/x.zip with everything in docs, they are /a and /a/docs, because the member names
// already begin with docs/. If /a/docs is taken, both are the same new folder.
void ArchiveView::unpack_here()
{
    namespace fs = std::filesystem;
    const fs::path archive = to_fs_path(_archive);
    const fs::path folder = archive.parent_path();
    const std::shared_ptr<TaskPasswords> passwords = TaskPasswords::ask(window(), archive);
    if (!passwords) return;
    fs::path output;
    fs::path result;
    try {
        // Everything in one folder lands as that folder beside the archive,
        // unless something of its name stands there already; otherwise in a
        // new folder named after the archive.
        const QString top = _model->single_top_folder();
        // symlink_status does not follow links, so even a link whose target is gone counts as a
        // taken name.
        std::error_code error;
        if (!top.isEmpty() && !fs::exists(fs::symlink_status(folder / to_fs_path(top), error))) {
            output = folder;
            result = folder / to_fs_path(top);
        } else {
            output = zip_service::unique_output_directory(
                folder / zip_service::path_from_utf8(zip_service::default_extract_folder_name(archive)));
            result = output;
        }
    } catch (const std::exception& failure) {
        // No task has started at this point, so the status has no failure to show and the box is
        // raised here.
        QMessageBox::critical(window(), QStringLiteral("작업 실패"), failure_text(failure));
        return;
    }
    start_unpacking(_status, archive, output, {}, passwords, to_native_text(result));
}

// Blocks its caller through a password prompt and a nested event loop, and the view can be
// destroyed during either. After each wait, `self` has to be tested before any member is used.
std::unique_ptr<QMimeData> ArchiveView::prepare_drag(const QStringList& members)
{
    namespace fs = std::filesystem;
    // As the buttons wait, so does a drag; a task whose thread is still being
    // torn down would not let the unpacking start.
    if (members.isEmpty() || _archive.isEmpty() || _busy || _status.runner().busy()) return nullptr;
    const fs::path archive = to_fs_path(_archive);
    const QPointer<ArchiveView> self(this);
    const std::shared_ptr<TaskPasswords> passwords = TaskPasswords::ask(window(), archive);
    // `self` comes first because `_status` is reached through this object. The runner is asked
    // again because another task may have started while the prompt was open.
    if (!self || !passwords || _status.runner().busy()) return nullptr;

    // Owned locally at first, so each early return below deletes the folder along with whatever
    // was unpacked into it.
    auto folder =
        std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/tavimorzip-drag-XXXXXX"));
    if (!folder->isValid()) {
        QMessageBox::critical(window(), QStringLiteral("작업 실패"),
                              QStringLiteral("임시 폴더를 만들 수 없습니다.\n") + folder->errorString());
        return nullptr;
    }
    const QString root = folder->path();

    // The file manager reads the files when they are dropped: they must all
    // be there before the drag begins. The task ends in idle() whatever its
    // outcome, after its failure box has been answered.
    bool unpacked = false;
    QEventLoop wait;
    // Connected before the task starts, so that its idle() cannot be missed and leave the loop
    // waiting.
    connect(&_status.runner(), &TaskRunner::idle, &wait, &QEventLoop::quit);
    // The handler may hold `unpacked` by reference, because this frame stays alive until the loop
    // ends. It runs on success only, so a failed or cancelled task leaves the flag false.
    _status.start_task(unpacking_task(archive, to_fs_path(root), members, passwords, root),
                       QStringLiteral("끌어 놓을 항목을 푸는 중..."),
                       [&unpacked](const QString&) { unpacked = true; });
    wait.exec();
    if (!self || !unpacked) return nullptr;

    // The members themselves, not the folders above them; one that lies in
    // another selected folder comes along with it.
    QStringList carried;
    for (const QString& member : members) {
        // The slash is part of the comparison: with docs selected, docs/a.txt is inside it, but
        // docs2/b.txt is not.
        const bool inside_another = std::any_of(members.begin(), members.end(), [&](const QString& other) {
            return member.startsWith(other + QLatin1Char('/'));
        });
        // The second test keeps a name that is listed twice from giving two URLs.
        if (!inside_another && !carried.contains(member)) carried << member;
    }
    QList<QUrl> urls;
    std::error_code error;
    for (const QString& member : carried) {
        const QString path = root + QLatin1Char('/') + member;
        if (!fs::exists(fs::symlink_status(to_fs_path(path), error))) {
            // The engine wrote a name other than the archive's (one this
            // system cannot hold): what it wrote goes whole.
            urls.clear();
            // Hidden and System are asked for so that dot files and broken links are carried too.
            for (const QString& top :
                 QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
                urls << QUrl::fromLocalFile(root + QLatin1Char('/') + top);
            // The top-level entries already cover the members not yet looked at.
            break;
        }
        urls << QUrl::fromLocalFile(path);
    }
    auto data = std::make_unique<QMimeData>();
    data->setUrls(urls);
    // The folder now outlives this call. Destroying it here would delete the files before the drop
    // could read them.
    _drag_folders.push_back(std::move(folder));
    return data;
}

// Destroying each QTemporaryDir removes its folder from disk, so URLs handed out by earlier drags
// stop working.
void ArchiveView::discard_dragged_members() { _drag_folders.clear(); }

QStringList ArchiveView::_selected_members() const
{
    // selectedRows reports rows whose columns are all selected, which SelectRows ensures. Rows
    // hidden by the filter have left the proxy and the selection with it, so they are not unpacked
    // by name.
    QStringList names;
    for (const QModelIndex& row : _tree->selectionModel()->selectedRows(ArchiveContentsModel::NAME))
        names << row.data(ArchiveContentsModel::MEMBER_NAME_ROLE).toString();
    return names;
}

// These two must stay the ends of the tab chain set in the constructor.
QWidget* ArchiveView::first_in_tab_order() const { return _filter_box; }
QWidget* ArchiveView::last_in_tab_order() const { return _close; }

void ArchiveView::_filter(const QString& text)
{
    // A fixed string takes "." and "*" literally, and an empty one lets every row through.
    _proxy->setFilterFixedString(text);
    // What matched is shown wherever it lies.
    if (!text.isEmpty()) _tree->expandAll();
}

// Runs after a selection change, a busy change and a new listing; it derives all four states
// afresh, so the order of those events does not matter.
void ArchiveView::_update_buttons()
{
    _unpack_all_button->setEnabled(!_busy);
    _unpack_here_button->setEnabled(!_busy);
    _unpack_selected_button->setEnabled(!_busy && _tree->selectionModel()->hasSelection());
    _close->setEnabled(!_busy);
}
