/*
 * Drives the main window's list through add_paths, buttons, row marks, keys, drops and modal
 * dialogs. The ItemList fixture supplies a temporary folder and a window; tests create real
 * entries there, act on the window, then compare its stored paths with the table's texts, the
 * labels and the selection. ItemDialogs builds on it and points HOME at the temporary folder.
 * Dialog tests must arm answer_dialog before clicking, because the click returns only once the
 * dialog has closed.
 */
#include "drop_area.h"
#include "item_list.h"
#include "main_window.h"

#include "window_test_support.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QFileInfo>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <functional>

using test_support::TempFolder;

namespace {

class ItemList : public ::testing::Test {
protected:
    // Declared before the window, so the window is destroyed first, while its entries still exist
    // on disk.
    TempFolder temp;
    MainWindow window;

    QAbstractItemModel* model() const { return test_support::path_table(window)->model(); }
    // Collects one column's display texts from top to bottom, giving an empty list when there are
    // no rows. The tests read column 0 as icon and name, 1 as parent folder, 2 as size, 3 as kind
    // and 4 as the remove mark.
    QStringList column(int index) const
    {
        QStringList texts;
        for (int row = 0; row < model()->rowCount(); ++row)
            texts.append(model()->index(row, index).data().toString());
        return texts;
    }
    QString status() const { return test_support::status_label(window)->text(); }
    // Clicks a row's "×" mark where it is drawn.
    void click_remove_mark(int row) const
    {
        QTableView* table = test_support::path_table(window);
        // visualRect answers in viewport coordinates, which is why the click goes to the viewport
        // and not to the table. The row must be laid out and visible, so tests show the window
        // first.
        const QRect cell = table->visualRect(model()->index(row, 4));
        // A failed ASSERT here leaves only this helper; the calling test carries on without the
        // click.
        ASSERT_TRUE(cell.isValid()) << "row " << row << " is not shown";
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    }
};

TEST_F(ItemList, DotDotAfterAMissingFolderStillNamesTheEntry)
{
    const QString a = temp.file(QStringLiteral("a.txt"), "abc");
    // The folder "gone" does not exist, so the first path reaches a.txt only if ".." is folded in
    // the text before the disk is consulted. The second really lies below the missing folder and
    // is skipped.
    window.add_paths({temp.path(QStringLiteral("gone/../a.txt")), temp.path(QStringLiteral("gone/a.txt"))});
    EXPECT_EQ(window.paths(), QStringList({a}));
}

TEST_F(ItemList, AddsCanonicalPathsOnceInOrder)
{
    const QString a = temp.file(QStringLiteral("a.txt"), "abc");
    const QString folder = temp.folder(QStringLiteral("폴더 하나"));
    const QString b = temp.file(QStringLiteral("폴더 하나/b b.bin"), std::string(1536, 'x'));

    const QString previous = QDir::currentPath();
    // Relative inputs depend on the current directory, which the whole process shares, so it is
    // changed just for this call and put back right after.
    QDir::setCurrent(temp.root());
    // Six inputs name three entries: b, then a, then a again through "..", a missing file, the
    // folder with a trailing slash, and a once more. The first mention decides the position, which
    // gives b, a, folder.
    window.add_paths({QStringLiteral("폴더 하나/./b b.bin"), a, folder + QStringLiteral("/../a.txt"),
                      QStringLiteral("missing.txt"), folder + QStringLiteral("/"),
                      QStringLiteral("./a.txt")});
    QDir::setCurrent(previous);

    EXPECT_EQ(window.paths(), QStringList({b, a, folder}));
    EXPECT_EQ(status(), QStringLiteral("3개 항목이 추가되었습니다."));
    EXPECT_EQ(test_support::count_label(window)->text(), QStringLiteral("추가된 항목 (3)"));
    EXPECT_EQ(column(0), QStringList({QStringLiteral("📄  b b.bin"), QStringLiteral("📄  a.txt"),
                                      QStringLiteral("📁  폴더 하나")}));
    EXPECT_EQ(column(1), QStringList({QDir::toNativeSeparators(folder), QDir::toNativeSeparators(temp.root()),
                                      QDir::toNativeSeparators(temp.root())}));
    // 1536 bytes are 1.5 times 1024, "abc" is 3 bytes, and a folder shows dashes instead of a
    // size.
    EXPECT_EQ(column(2),
              QStringList({QStringLiteral("1.5 KB"), QStringLiteral("3 B"), QStringLiteral("--")}));
    EXPECT_EQ(column(3),
              QStringList({QStringLiteral("파일"), QStringLiteral("파일"), QStringLiteral("폴더")}));
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 4; ++col) {
            // These columns carry the full path under UserRole, so an item can be identified from
            // whichever of these cells is at hand.
            EXPECT_EQ(model()->index(row, col).data(Qt::UserRole).toString(), window.paths().at(row));
        }
    }
    EXPECT_EQ(column(4), QStringList(3, QStringLiteral("×")));
    EXPECT_EQ(model()->index(0, 4).data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("목록에서 빼기: b b.bin"));

    // Nothing new: the status still reports the whole list.
    window.add_paths({a, temp.path(QStringLiteral("gone"))});
    EXPECT_EQ(window.paths().size(), 3);
    EXPECT_EQ(status(), QStringLiteral("3개 항목이 추가되었습니다."));
}

TEST_F(ItemList, ExpandsALeadingTilde)
{
    const QString file = temp.file(QStringLiteral("home/notes.txt"));
    const QByteArray home = qgetenv("HOME");
    // The tilde is expanded from HOME at the time of the call. The variable belongs to the
    // process, so the old value returns before anything is checked.
    qputenv("HOME", temp.path(QStringLiteral("home")).toUtf8());
    window.add_paths({QStringLiteral("~/notes.txt"), QStringLiteral("~")});
    qputenv("HOME", home);
    EXPECT_EQ(window.paths(), QStringList({file, temp.path(QStringLiteral("home"))}));
}

TEST_F(ItemList, LinksAreResolvedAndDanglingOnesSkipped)
{
    const QString target = temp.folder(QStringLiteral("target folder"));
    const QString link = temp.link(QStringLiteral("sub/link"), target);
    const QString dangling = temp.link(QStringLiteral("dangling"), temp.path(QStringLiteral("nowhere")));

    // The link resolves to the target, which makes the third path a duplicate. The one remaining
    // row shows the target's name and parent, not the link's name or its "sub" folder.
    window.add_paths({dangling, link, target});
    EXPECT_EQ(window.paths(), QStringList({target}));
    EXPECT_EQ(column(0), QStringList({QStringLiteral("📁  target folder")}));
    EXPECT_EQ(column(1), QStringList({QDir::toNativeSeparators(temp.root())}));
    EXPECT_EQ(status(), QStringLiteral("1개 항목이 추가되었습니다."));
}

TEST_F(ItemList, VanishedEntriesAndTheRootStillShow)
{
    const QString file = temp.file(QStringLiteral("soon gone.txt"), "x");
    window.add_paths({file, QStringLiteral("/")});
    // The file disappears after it was added, and refresh() must keep its row: the size turns to
    // dashes while the kind still reads as a file.
    std::filesystem::remove(test_support::fs_path(file));
    window.item_list().refresh();

    EXPECT_EQ(window.paths(), QStringList({file, QStringLiteral("/")}));
    // The root has no file name, so only the icon and its two spaces remain, and its parent is
    // shown as the root itself.
    EXPECT_EQ(column(0), QStringList({QStringLiteral("📄  soon gone.txt"), QStringLiteral("📁  ")}));
    EXPECT_EQ(column(1), QStringList({temp.root(), QStringLiteral("/")}));
    EXPECT_EQ(column(2), QStringList({QStringLiteral("--"), QStringLiteral("--")}));
    EXPECT_EQ(column(3), QStringList({QStringLiteral("파일"), QStringLiteral("폴더")}));
}

TEST_F(ItemList, UnreadableFolderIsListed)
{
    const QString locked = temp.folder(QStringLiteral("locked"));
    const QString inner = temp.file(QStringLiteral("locked/inner.txt"));
    // Without permissions on the folder, the file inside normally cannot be examined, though a
    // privileged user still can. The checks therefore require at least one row and look only at
    // the first.
    std::filesystem::permissions(test_support::fs_path(locked), std::filesystem::perms::none);
    window.add_paths({locked, inner});
    window.item_list().refresh();
    // Restored before the ASSERT below, which could end the test early and leave a folder that
    // cannot be emptied during cleanup.
    std::filesystem::permissions(test_support::fs_path(locked), std::filesystem::perms::owner_all);
    ASSERT_GE(window.paths().size(), 1);
    EXPECT_EQ(window.paths().first(), locked);
    EXPECT_EQ(column(0).first(), QStringLiteral("📁  locked"));
}

TEST_F(ItemList, RemoveSelectedDeletesTheSelectedRows)
{
    const QStringList items = {temp.file(QStringLiteral("1")), temp.file(QStringLiteral("2")),
                               temp.file(QStringLiteral("3"))};
    window.add_paths(items);

    // No selection: nothing goes, the status reports the count.
    test_support::remove_button(window)->click();
    EXPECT_EQ(window.paths(), items);
    EXPECT_EQ(status(), QStringLiteral("3개 항목이 남았습니다."));

    QItemSelectionModel* selection = test_support::path_table(window)->selectionModel();
    // Rows 0 and 2 are not adjacent on purpose: once row 0 is gone, the old row 2 sits at 1.
    // Removing by stale row numbers would not leave exactly item "2".
    for (const int row : {0, 2}) {
        selection->select(test_support::path_table(window)->model()->index(row, 0),
                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    test_support::remove_button(window)->click();
    EXPECT_EQ(window.paths(), QStringList({items.at(1)}));
    EXPECT_EQ(column(0), QStringList({QStringLiteral("📄  2")}));
    EXPECT_EQ(status(), QStringLiteral("1개 항목이 남았습니다."));
}

TEST_F(ItemList, RowMarksRemoveTheirOwnItem)
{
    const QStringList items = {temp.file(QStringLiteral("a")), temp.file(QStringLiteral("b")),
                               temp.file(QStringLiteral("c")), temp.file(QStringLiteral("d"))};
    window.add_paths(items);
    window.show();
    // The marks are clicked at their drawn position, so the window has to be on screen before the
    // first click.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    click_remove_mark(1);
    EXPECT_EQ(window.paths(), QStringList({items.at(0), items.at(2), items.at(3)}));
    EXPECT_EQ(status(), QStringLiteral("3개 항목이 남았습니다."));

    // Row 1 now holds "c".
    click_remove_mark(1);
    EXPECT_EQ(window.paths(), QStringList({items.at(0), items.at(3)}));
    EXPECT_EQ(column(0), QStringList({QStringLiteral("📄  a"), QStringLiteral("📄  d")}));
    EXPECT_EQ(test_support::count_label(window)->text(), QStringLiteral("추가된 항목 (2)"));
    EXPECT_EQ(status(), QStringLiteral("2개 항목이 남았습니다."));
    EXPECT_TRUE(test_support::path_table(window)->selectionModel()->selectedRows().isEmpty())
        << "a mark's click selects nothing";
}

// Delete and Backspace remove the selected rows; what stays selected is only
// what the user chose, never a row that moved up into a removed one's place.
TEST_F(ItemList, KeysRemoveTheSelectionAndTheSelectionDoesNotJump)
{
    QStringList items;
    for (const char* name : {"a", "b", "c", "d", "e"}) items << temp.file(QString::fromLatin1(name));
    window.add_paths(items);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTableView* table = test_support::path_table(window);
    table->setFocus();
    auto select = [&](std::initializer_list<int> rows) {
        // Clearing first makes each call replace the selection; the Select flag alone would add to
        // it.
        table->clearSelection();
        for (const int row : rows)
            table->selectionModel()->select(model()->index(row, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
    };
    // Names come from the stored paths, so the result follows the items and not their row numbers.
    // Sorting makes it independent of the order in which rows were selected.
    auto selected_names = [&] {
        QStringList names;
        for (const QModelIndex& index : table->selectionModel()->selectedRows())
            names << QFileInfo(index.data(Qt::UserRole).toString()).fileName();
        names.sort();
        return names;
    };

    // Removes a and c, leaving b, d and e in rows 0, 1 and 2.
    select({0, 2});
    QTest::keyClick(table, Qt::Key_Delete);
    EXPECT_EQ(column(0),
              QStringList({QStringLiteral("📄  b"), QStringLiteral("📄  d"), QStringLiteral("📄  e")}));
    EXPECT_EQ(status(), QStringLiteral("3개 항목이 남았습니다."));
    EXPECT_EQ(selected_names(), QStringList()) << "b and d moved up, but nobody chose them";

    // Row 1 now holds d.
    select({1});
    QTest::keyClick(table, Qt::Key_Backspace);
    EXPECT_EQ(column(0), QStringList({QStringLiteral("📄  b"), QStringLiteral("📄  e")}));
    EXPECT_EQ(selected_names(), QStringList());

    // A mark's click keeps the rest of the selection on the same Items.
    select({0, 1});
    // Both b and e are selected. The click removes b, and e stays selected although it moves from
    // row 1 to row 0.
    click_remove_mark(0);
    EXPECT_EQ(column(0), QStringList({QStringLiteral("📄  e")}));
    EXPECT_EQ(selected_names(), QStringList({QStringLiteral("e")}));
}

TEST_F(ItemList, ClearResetsListBarAndPercent)
{
    window.add_paths({temp.file(QStringLiteral("a")), temp.folder(QStringLiteral("b"))});
    // Sets the bar and label by hand to the look of a completed run, so that clearing has
    // something to reset.
    test_support::progress_bar(window)->setValue(100);
    test_support::percent_label(window)->setText(QStringLiteral("100%"));

    test_support::clear_button(window)->click();
    EXPECT_TRUE(window.paths().isEmpty());
    EXPECT_EQ(model()->rowCount(), 0);
    EXPECT_EQ(test_support::count_label(window)->text(), QStringLiteral("추가된 항목 (0)"));
    EXPECT_EQ(test_support::progress_bar(window)->value(), 0);
    EXPECT_EQ(test_support::percent_label(window)->text(), QStringLiteral("0%"));
    EXPECT_EQ(status(), QStringLiteral("목록을 비웠습니다."));
}

TEST_F(ItemList, DropsReachTheList)
{
    const QString a = temp.file(QStringLiteral("dropped.txt"));
    QMimeData data;
    data.setUrls(
        {QUrl::fromLocalFile(a), QUrl::fromLocalFile(a), QUrl(QStringLiteral("https://example.org/"))});
    // As in a real drag: entering makes the area the drag's target, then the drop.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(test_support::drop_area(window), &enter);
    // The drop below is routed to the widget that accepted this event, so going on without
    // acceptance would test nothing.
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent event(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(test_support::drop_area(window), &event);
    EXPECT_EQ(window.paths(), QStringList({a}));
    EXPECT_EQ(status(), QStringLiteral("1개 항목이 추가되었습니다."));
}

// Answers the next modal dialog once it is up.
void answer_dialog(const std::function<void(QFileDialog*)>& answer)
{
    // The dialog runs its own event loop inside the button click, and this timer keeps firing
    // there. It polls until a file dialog is the active modal widget, so it may be started before
    // the dialog exists.
    auto* timer = new QTimer;
    // The answer is captured by copy because this function has returned by the time the timer
    // fires. Locals that the answer itself holds by reference stay alive, since the test is still
    // inside its click.
    QObject::connect(timer, &QTimer::timeout, timer, [timer, answer] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            // Stopped before answering, so one call answers one dialog. Deletion is deferred
            // because this lambda is still running from the timer's own signal.
            timer->stop();
            timer->deleteLater();
            answer(dialog);
        }
    });
    timer->start(20);
}

class ItemDialogs : public ItemList {
protected:
    // Read while the fixture is constructed, before SetUp replaces HOME. TearDown also runs after
    // a failed ASSERT, so the old value is put back either way.
    QByteArray saved_home = qgetenv("HOME");
    void SetUp() override { qputenv("HOME", temp.root().toUtf8()); }
    void TearDown() override { qputenv("HOME", saved_home); }
};

TEST_F(ItemDialogs, FileDialogAddsThePickedFile)
{
    const QString picked = temp.file(QStringLiteral("고른 파일.txt"), "12");
    QString title;
    QStringList filters;
    QString folder;
    answer_dialog([&](QFileDialog* dialog) {
        // The dialog's properties are copied out while it is open and compared after the click has
        // returned.
        title = dialog->windowTitle();
        filters = dialog->nameFilters();
        folder = dialog->directory().absolutePath();
        dialog->selectFile(picked);
        // The cast is also needed for access, as QFileDialog declares accept() protected while
        // QDialog has it public.
        static_cast<QDialog*>(dialog)->accept(); // virtual: the file dialog checks the selection
    });
    test_support::add_files_button(window)->click();
    EXPECT_EQ(title, QStringLiteral("압축할 파일 선택"));
    EXPECT_EQ(filters, QStringList({QStringLiteral("모든 파일 (*)")}));
    // The dialog opens in the home folder, which SetUp made the temporary root.
    EXPECT_EQ(folder, temp.root());
    EXPECT_EQ(window.paths(), QStringList({picked}));
    EXPECT_EQ(status(), QStringLiteral("1개 항목이 추가되었습니다."));
}

TEST_F(ItemDialogs, FolderDialogAddsTheChosenFolder)
{
    const QString chosen = temp.folder(QStringLiteral("고른 폴더"));
    QString title;
    answer_dialog([&](QFileDialog* dialog) {
        title = dialog->windowTitle();
        // Directory mode makes the dialog return a folder, so the selected path is the folder
        // itself and not something inside it.
        EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
        dialog->selectFile(chosen);
        static_cast<QDialog*>(dialog)->accept(); // virtual: the file dialog checks the selection
    });
    test_support::add_folder_button(window)->click();
    EXPECT_EQ(title, QStringLiteral("압축할 폴더 선택"));
    EXPECT_EQ(window.paths(), QStringList({chosen}));
}

TEST_F(ItemDialogs, CancelledDialogsChangeNothing)
{
    for (QPushButton* button :
         {test_support::add_files_button(window), test_support::add_folder_button(window)}) {
        // Armed again for each button, because an answer serves a single dialog.
        answer_dialog([](QFileDialog* dialog) { dialog->reject(); });
        button->click();
        EXPECT_TRUE(window.paths().isEmpty());
        // The status keeps its initial text, so a cancelled dialog is not reported as an addition
        // of zero items.
        EXPECT_EQ(status(), QStringLiteral("준비됨"));
    }
}

} // namespace
