// The archive view: an opened archive's members before anything is
// unpacked, the filter and sorting, and unpacking all, the selection or
// everything next to the archive, through the window with the real engine.
#include "archive_contents_model.h"
#include "archive_view_support.h"
#include "modal_script.h"
#include "window_task_fixture.h"
#include "window_test_support.h"

#include "zip_service.h"

#include <QDir>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QProcess>
#include <QRegularExpression>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <tuple>

using namespace test_support;

namespace {

// Opens real archives through the window and compares what the tree, labels, buttons and drag data
// show with the disk and with zip_service's own answers. A typical case makes an archive in _work,
// calls open_archive and waits for archive_view_shown, because listing runs as a task and the rows
// are there only once it has ended. Where a dialog will follow, the ModalScript holding the
// answers must exist before the click or call that opens it. DraggingOut builds on the same
// fixture but points TMPDIR into the work folder, so that the folders made for drags can be
// counted.
class ArchiveViewing : public WindowTaskFixture {
protected:
    // 보고서.zip: a Korean tree of 3 files (2,048 bytes) in 2 folders, and
    // one file at the top.
    QString korean_archive()
    {
        const QString source = _work.folder(QStringLiteral("src"));
        // The sizes are chosen for the texts they give: 1536 bytes read "1.5 KB", 512 read "512
        // B", and together they make 2048, "2.0 KB". The empty file adds nothing and reads "0 B",
        // which must differ from the "--" of an unknown size.
        _work.file(QStringLiteral("src/보고서/1분기.txt"), std::string(1536, 'q'));
        _work.file(QStringLiteral("src/보고서/그림/표.png"), std::string(512, 'p'));
        _work.file(QStringLiteral("src/읽어보기.txt"), "");
        const QString archive = _work.path(QStringLiteral("보고서.zip"));
        // Two separate sources put two members at the archive's top, which the unpack-here test
        // relies on.
        zip_service::create_archive(
            {fs_path(source + QStringLiteral("/보고서")), fs_path(source + QStringLiteral("/읽어보기.txt"))},
            fs_path(archive), "zip");
        return archive;
    }

    // An archive in the work folder made by a Python script, given its path as sys.argv[1].
    QString python_archive(const QString& name, const QString& script)
    {
        const QString archive = _work.path(name);
        QProcess python;
        python.start(QStringLiteral("python3"), {QStringLiteral("-c"), script, archive});
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot stand in a
        // function that returns one. The callers check HasFailure before they use the archive.
        EXPECT_TRUE(python.waitForFinished(60000));
        EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
        return archive;
    }
    // Enough members that an unpacking is still running when a click lands.
    QString many_members_archive()
    {
        // The members run from 많은/00000.txt to 많은/19999.txt; the cancel test asks for the first of
        // them by name.
        return python_archive(
            QStringLiteral("많은 파일.zip"),
            QStringLiteral("import sys, zipfile\n"
                           "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                           "    for i in range(20000): z.writestr('많은/%05d.txt' % i, 'x')\n"));
    }

    // Each row the tree shows, depth first as sorted, its columns joined by
    // "|", indented by two spaces a level; folders expanded.
    QStringList shown_rows(const QModelIndex& parent = QModelIndex(), const QString& indent = QString())
    {
        QTreeView* tree = archive_tree(_window);
        QAbstractItemModel* model = tree->model();
        QStringList rows;
        // Reads the model the tree is attached to, so the rows come in its sorted and filtered
        // order, whether or not a folder is open on screen.
        for (int row = 0; row < model->rowCount(parent); ++row) {
            QStringList cells;
            // The date is left out because it depends on when the test ran; a row is then name,
            // size and kind, as in "📄  표.png|512 B|파일".
            for (int column = 0; column < model->columnCount(parent); ++column)
                if (column != ArchiveContentsModel::MODIFIED)
                    cells << model->index(row, column, parent).data().toString();
            rows << indent + cells.join(QLatin1Char('|'));
            // Children hang from column 0, so only that index is followed down. A file has no rows
            // below it and ends the recursion.
            rows << shown_rows(model->index(row, 0, parent), indent + QStringLiteral("  "));
        }
        return rows;
    }

    // Selects the rows with these full names (their folders expanded).
    void select(const QStringList& names)
    {
        QTreeView* tree = archive_tree(_window);
        tree->expandAll();
        // Each call replaces the earlier selection, so a test can select again without undoing
        // anything.
        tree->clearSelection();
        // Walks the tree with a stack that starts at the invisible root, for which an invalid
        // index stands. The indexes stay usable as long as the model does not change during the
        // walk.
        std::vector<QModelIndex> pending{QModelIndex()};
        while (!pending.empty()) {
            const QModelIndex parent = pending.back();
            pending.pop_back();
            for (int row = 0; row < tree->model()->rowCount(parent); ++row) {
                const QModelIndex index = tree->model()->index(row, 0, parent);
                if (names.contains(index.data(ArchiveContentsModel::MEMBER_NAME_ROLE).toString()))
                    tree->selectionModel()->select(index,
                                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
                // Pushed whether or not it matched, so a folder and a member inside it can be
                // selected together.
                pending.push_back(index);
            }
        }
    }

    // Every entry below root, relative; folders end with "/".
    static std::set<QString> on_disk(const QString& root)
    {
        // A set, because the directory iterator promises no order. The iterator throws when root
        // does not exist, so a missing output folder fails the test and does not pass for an empty
        // one.
        std::set<QString> entries;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(fs_path(root))) {
            // Goes through UTF-16, which is what QString holds, so Korean names do not depend on
            // the narrow encoding.
            QString name = QDir(root).relativeFilePath(QString::fromStdU16String(entry.path().u16string()));
            entries.insert(entry.is_directory() ? name + QLatin1Char('/') : name);
        }
        return entries;
    }
};

TEST_F(ArchiveViewing, OpeningShowsTheMembersWithSizesAndASummaryInsteadOfTheList)
{
    const QString archive = korean_archive();
    _window.open_archive(archive);
    ASSERT_TRUE(archive_view_shown(_window));

    // isHidden and not isVisible: the window itself is not shown here, so isVisible would be false
    // for every widget in it.
    EXPECT_TRUE(drop_area(_window)->isHidden());
    EXPECT_TRUE(path_table(_window)->isHidden());
    EXPECT_EQ(status_label(_window)->text(), QStringLiteral("준비됨"));
    // Listing an archive that can be read must not leave a dialog open.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(_window.findChild<QLabel*>(QStringLiteral("archiveTitle"))->text(),
              QStringLiteral("압축 파일 내용: 보고서.zip"));
    // The three files add up to 1536 + 512 + 0 = 2048 bytes; the folders counted are 보고서 and 그림
    // inside it.
    EXPECT_EQ(_window.findChild<QLabel*>(QStringLiteral("archiveSummary"))->text(),
              QStringLiteral("파일 3개, 폴더 2개, 전체 크기 2.0 KB"));

    archive_tree(_window)->expandAll();
    // Folders first, then by name; a folder's size is "--".
    EXPECT_EQ(shown_rows(), QStringList({
                                QStringLiteral("📁  보고서|--|폴더"),
                                QStringLiteral("  📁  그림|--|폴더"),
                                QStringLiteral("    📄  표.png|512 B|파일"),
                                QStringLiteral("  📄  1분기.txt|1.5 KB|파일"),
                                QStringLiteral("📄  읽어보기.txt|0 B|파일"),
                            }));
    const QStringList headers = {QStringLiteral("이름"), QStringLiteral("크기"),
                                 QStringLiteral("수정한 날짜"), QStringLiteral("종류")};
    for (int column = 0; column < headers.size(); ++column)
        EXPECT_EQ(archive_tree(_window)->model()->headerData(column, Qt::Horizontal).toString(),
                  headers[column]);

    // The times as the archive keeps them (ZIP: the maker's wall clock).
    const QModelIndex top = archive_tree(_window)->model()->index(1, ArchiveContentsModel::MODIFIED);
    // Only the form is checked, year to minute, because the time itself is that of the file just
    // made.
    EXPECT_TRUE(top.data().toString().contains(
        QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d$"))))
        << top.data().toString().toStdString();

    // 닫기 brings the list back.
    view_button(_window, "closeArchiveButton")->click();
    EXPECT_TRUE(archive_view(_window)->isHidden());
    EXPECT_FALSE(drop_area(_window)->isHidden());
    EXPECT_FALSE(path_table(_window)->isHidden());
}

// What the view shows is what `list` shows, for the kinds read through
// every reader (TAR, a lone stream, 7z, EGG, ALZ): the same names, no more,
// no fewer.
TEST_F(ArchiveViewing, TheRowsAreTheListingsMembers)
{
    _work.file(QStringLiteral("t/가/나.txt"), "x");
    _work.file(QStringLiteral("t/다.txt"), "yy");
    const QString tgz = _work.path(QStringLiteral("묶음.tar.gz"));
    zip_service::create_archive(
        {fs_path(_work.path(QStringLiteral("t/가"))), fs_path(_work.path(QStringLiteral("t/다.txt")))},
        fs_path(tgz), "tar.gz");
    const QString lone = _work.path(QStringLiteral("메모.txt.gz"));
    QProcess gzip;
    // Fed through standard input, gzip has no file name to record, so this archive gives no name
    // for its member.
    gzip.setStandardInputFile(_work.file(QStringLiteral("메모.txt"), "memo"));
    gzip.setStandardOutputFile(lone);
    gzip.start(QStringLiteral("gzip"), {QStringLiteral("-c")});
    ASSERT_TRUE(gzip.waitForFinished(10000));

    QStringList archives = {tgz, lone};
    // A kind libarchive reads, where this machine can make one.
    QProcess bsdtar;
    bsdtar.setWorkingDirectory(_work.path(QStringLiteral("t")));
    bsdtar.start(QStringLiteral("bsdtar"),
                 {QStringLiteral("--format"), QStringLiteral("7zip"), QStringLiteral("-cf"),
                  _work.path(QStringLiteral("묶음.7z")), QStringLiteral("가"), QStringLiteral("다.txt")});
    // A machine without bsdtar, or one whose bsdtar cannot write 7z, leaves this archive out; the
    // others are still compared.
    if (bsdtar.waitForFinished(10000) && bsdtar.exitCode() == 0)
        archives << _work.path(QStringLiteral("묶음.7z"));
    // EGG and ALZ, with a folder among the members.
    const QString fixtures = QStringLiteral(TAVIMOR_FIXTURES_DIR) + QStringLiteral("/egg-alz/");
    // These come ready-made from the fixture folder and are compared only where they are present.
    for (const QString& name : {QStringLiteral("extattr.egg"), QStringLiteral("defaults.alz")})
        if (QFileInfo::exists(fixtures + name)) archives << fixtures + name;

    for (const QString& archive : archives) {
        SCOPED_TRACE(archive.toStdString());
        _window.open_archive(archive);
        ASSERT_TRUE(archive_view_shown(_window));
        QStringList listed;
        for (const zip_service::ArchiveEntry& entry : zip_service::list_archive(fs_path(archive))) {
            QString name = QString::fromStdString(entry.name);
            while (name.endsWith(QLatin1Char('/'))) name.chop(1);
            // Ending slashes are cut off above, because the names held by the rows carry none, for
            // folders either.
            listed << name;
        }
        QStringList rows;
        archive_tree(_window)->expandAll();
        std::vector<QModelIndex> pending{QModelIndex()};
        QAbstractItemModel* model = archive_tree(_window)->model();
        while (!pending.empty()) {
            const QModelIndex parent = pending.back();
            pending.pop_back();
            for (int row = 0; row < model->rowCount(parent); ++row) {
                // Takes the full member name from its own role and not the displayed text, which
                // has a symbol in front and only the last part of the path.
                rows << model->index(row, 0, parent).data(ArchiveContentsModel::MEMBER_NAME_ROLE).toString();
                pending.push_back(model->index(row, 0, parent));
            }
        }
        // Both are sorted, as the stack visits rows in another order than the listing gives. They
        // stay lists and not sets, so a member shown twice would be noticed.
        listed.sort();
        rows.sort();
        EXPECT_EQ(rows, listed);
    }
}

// A lone .gz states no size: its row shows "--" and the summary does not
// count it as 0 bytes. An .xz's index gives one.
TEST_F(ArchiveViewing, ASizeTheArchiveDoesNotStateIsShownAsNotKnown)
{
    const QString single = QStringLiteral(TAVIMOR_FIXTURES_DIR) + QStringLiteral("/formats/single/");
    // Skipped, not failed, where the fixtures are not installed.
    if (!QFileInfo::exists(single)) GTEST_SKIP() << "no fixture folder at " << single.toStdString();
    // The two differ in the name as well. The gzip header can carry the original name, here 한글
    // 문서.txt, which has nothing to do with the archive's own file name. The xz format has no field
    // for a name, so that row is the file name without .xz.
    const std::vector<std::tuple<QString, QString, QString>> cases = {
        {QStringLiteral("hangul-doc.txt.gz"), QStringLiteral("📄  한글 문서.txt|--|파일"),
         QStringLiteral("파일 1개, 폴더 0개, 전체 크기 알 수 없음")},
        {QStringLiteral("hangul-doc.txt.xz"), QStringLiteral("📄  hangul-doc.txt|906 B|파일"),
         QStringLiteral("파일 1개, 폴더 0개, 전체 크기 906 B")},
    };
    for (const auto& [file, row, summary] : cases) {
        SCOPED_TRACE(file.toStdString());
        _window.open_archive(single + file);
        ASSERT_TRUE(archive_view_shown(_window));
        EXPECT_EQ(shown_rows(), QStringList{row});
        EXPECT_EQ(_window.findChild<QLabel*>(QStringLiteral("archiveSummary"))->text(), summary);
        // Closed again so that the next archive starts from the window's ordinary state.
        view_button(_window, "closeArchiveButton")->click();
    }
}

TEST_F(ArchiveViewing, TheFilterKeepsMatchesWithTheirFoldersAndSortingFollowsTheHeader)
{
    _window.open_archive(korean_archive());
    ASSERT_TRUE(archive_view_shown(_window));

    // Typed, not set: the view follows every key.
    for (const QString& key : {QStringLiteral("표"), QStringLiteral(".")}) {
        // The line edit inserts the event's text, so the key code does not matter. Sending the
        // event straight to the widget also works without keyboard focus.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, key);
        QApplication::sendEvent(archive_filter(_window), &press);
    }
    // After both keys the filter is "표.", which only 표.png contains; the two folders stay because
    // they lead to it.
    EXPECT_EQ(shown_rows(),
              QStringList({QStringLiteral("📁  보고서|--|폴더"), QStringLiteral("  📁  그림|--|폴더"),
                           QStringLiteral("    📄  표.png|512 B|파일")}));
    // Letter case does not matter; a folder that matches keeps what it holds.
    archive_filter(_window)->setText(QStringLiteral("PNG"));
    EXPECT_EQ(shown_rows().size(), 3);
    EXPECT_EQ(shown_rows().back(), QStringLiteral("    📄  표.png|512 B|파일"));
    // Here the folder is what matches: 표.png does not contain the text and stays because of the
    // folder above it.
    archive_filter(_window)->setText(QStringLiteral("그림"));
    EXPECT_EQ(shown_rows(),
              QStringList({QStringLiteral("📁  보고서|--|폴더"), QStringLiteral("  📁  그림|--|폴더"),
                           QStringLiteral("    📄  표.png|512 B|파일")}));
    archive_filter(_window)->setText(QStringLiteral("없는 이름"));
    EXPECT_EQ(shown_rows(), QStringList());
    archive_filter(_window)->clear();
    // Three files and two folders: clearing the filter has to bring every row back.
    EXPECT_EQ(shown_rows().size(), 5);

    // A click on the size header sorts by size, largest first on the second.
    QHeaderView* header = archive_tree(_window)->header();
    const auto click_header = [&](int column) {
        // Aims at the middle of the section, since a press near its edge would begin a column
        // resize. The position is in the viewport's coordinates, which is why the click goes to
        // the viewport.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                                 header->height() / 2));
    };
    _window.show();
    // The header gets its final geometry only with the window on screen; before that the computed
    // click point could miss the column.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&_window));
    click_header(ArchiveContentsModel::SIZE);
    EXPECT_EQ(header->sortIndicatorSection(), ArchiveContentsModel::SIZE);
    // The first click's direction is not fixed by this test; only that a second click turns it
    // round.
    const Qt::SortOrder first = header->sortIndicatorOrder();
    click_header(ArchiveContentsModel::SIZE);
    EXPECT_NE(header->sortIndicatorOrder(), first);
    // Set outright, so that the rows expected below do not depend on which direction the clicks
    // ended in.
    header->setSortIndicator(ArchiveContentsModel::SIZE, Qt::DescendingOrder);
    archive_tree(_window)->expandAll();
    // Sorting works among siblings and never moves a member out of its folder. With descending
    // sizes the folders, whose size is "--", come after the files beside them: 보고서 after the 0 B
    // file, 그림 after 1분기.txt.
    EXPECT_EQ(shown_rows(), QStringList({
                                QStringLiteral("📄  읽어보기.txt|0 B|파일"),
                                QStringLiteral("📁  보고서|--|폴더"),
                                QStringLiteral("  📄  1분기.txt|1.5 KB|파일"),
                                QStringLiteral("  📁  그림|--|폴더"),
                                QStringLiteral("    📄  표.png|512 B|파일"),
                            }));
    header->setSortIndicator(ArchiveContentsModel::NAME, Qt::DescendingOrder);
    // With ascending names the folder 보고서 stood first; in descending order the file takes its
    // place.
    EXPECT_EQ(shown_rows().front(), QStringLiteral("📄  읽어보기.txt|0 B|파일"));
}

TEST_F(ArchiveViewing, UnpackingTheSelectionWritesOnlyItWithTheFoldersAboveIt)
{
    _window.open_archive(korean_archive());
    ASSERT_TRUE(archive_view_shown(_window));
    QPushButton* unpack_selected = view_button(_window, "unpackSelectedButton");
    EXPECT_FALSE(unpack_selected->isEnabled()) << "nothing is selected yet";

    // One member two folders deep and one at the top, so that both the needed parent folders and
    // their absence can be seen in the result.
    select({QStringLiteral("보고서/그림/표.png"), QStringLiteral("읽어보기.txt")});
    ASSERT_TRUE(unpack_selected->isEnabled());
    const QString target = _work.folder(QStringLiteral("target"));
    DialogSeen folder;
    BoxSeen box;
    // The steps answer in order, first the folder dialog and then the result box. target is made
    // beforehand, as it is what the first step picks.
    ModalScript script({pick_folder(target, folder), close_box(box)});
    unpack_selected->click();
    ASSERT_TRUE(finish(script));

    EXPECT_EQ(folder.title, QStringLiteral("압축 해제 위치 선택"));
    EXPECT_EQ(box.title, QStringLiteral("압축 해제 완료"));
    // The output folder is named after 보고서.zip and the archive has a top folder of the same name,
    // so the member ends up in target/보고서/보고서/그림.
    const QString output = target + QStringLiteral("/보고서");
    // The whole tree is compared: 1분기.txt was not selected and must be missing, although its
    // folder had to be made.
    EXPECT_EQ(on_disk(output),
              (std::set<QString>{QStringLiteral("보고서/"), QStringLiteral("보고서/그림/"),
                                 QStringLiteral("보고서/그림/표.png"), QStringLiteral("읽어보기.txt")}));
    EXPECT_FALSE(archive_view(_window)->isHidden()) << "the view stays for more";

    // A folder stands for all it holds.
    select({QStringLiteral("보고서/그림")});
    // The same target is chosen again. 보고서 is taken by the first unpacking, so this one has to go
    // to 보고서_2 and leave the first as it was.
    ModalScript again({pick_folder(target, folder), close_box(box)});
    unpack_selected->click();
    ASSERT_TRUE(finish(again));
    EXPECT_EQ(on_disk(target + QStringLiteral("/보고서_2")),
              (std::set<QString>{QStringLiteral("보고서/"), QStringLiteral("보고서/그림/"),
                                 QStringLiteral("보고서/그림/표.png")}));
}

TEST_F(ArchiveViewing, UnpackingHereUsesTheArchivesOwnTopFolderOrANewOne)
{
    // Everything in one folder: that folder lands beside the archive.
    _work.file(QStringLiteral("src/프로젝트/코드/main.cpp"), "int main");
    _work.file(QStringLiteral("src/프로젝트/설명.txt"), "readme");
    // The archive's name differs from its top folder, 프로젝트, so the result shows which of the two
    // named the output.
    const QString single = _work.path(QStringLiteral("archives/프로젝트 백업.tar.gz"));
    _work.folder(QStringLiteral("archives"));
    zip_service::create_archive({fs_path(_work.path(QStringLiteral("src/프로젝트")))}, fs_path(single),
                                "tar.gz");
    _window.open_archive(single);
    ASSERT_TRUE(archive_view_shown(_window));
    BoxSeen box;
    ModalScript script({close_box(box)});
    view_button(_window, "unpackHereButton")->click();
    ASSERT_TRUE(finish(script));
    const QString top = _work.path(QStringLiteral("archives/프로젝트"));
    EXPECT_EQ(box.title, QStringLiteral("압축 해제 완료"));
    EXPECT_EQ(box.text, QStringLiteral("압축 파일을 안전하게 해제했습니다.\n\n저장 위치:\n") +
                            QDir::toNativeSeparators(top));
    // Includes the archive itself, so a wrapping folder or a leftover working folder beside it
    // would make the sets differ.
    EXPECT_EQ(on_disk(_work.path(QStringLiteral("archives"))),
              (std::set<QString>{QStringLiteral("프로젝트 백업.tar.gz"), QStringLiteral("프로젝트/"),
                                 QStringLiteral("프로젝트/코드/"), QStringLiteral("프로젝트/코드/main.cpp"),
                                 QStringLiteral("프로젝트/설명.txt")}));

    // Again: the top folder stands there now, so a new folder named after
    // the archive takes it, as does an archive with several things at its top.
    ModalScript again({close_box(box)});
    view_button(_window, "unpackHereButton")->click();
    ASSERT_TRUE(finish(again));
    EXPECT_EQ(box.text, QStringLiteral("압축 파일을 안전하게 해제했습니다.\n\n저장 위치:\n") +
                            QDir::toNativeSeparators(_work.path(QStringLiteral("archives/프로젝트 백업"))));
    // The new folder's name drops both parts of .tar.gz, and the archive's own top folder stays
    // whole inside it.
    EXPECT_TRUE(QFileInfo::exists(_work.path(QStringLiteral("archives/프로젝트 백업/프로젝트/설명.txt"))));

    const QString several = korean_archive(); // a folder and a file at the top
    _work.folder(QStringLiteral("보고서")); // the default name is taken: 보고서_2
    _window.open_archive(several);
    ASSERT_TRUE(archive_view_shown(_window));
    ModalScript third({close_box(box)});
    // No folder dialog is scripted: unpacking here takes its place from the archive and asks
    // nothing, so the result box is the only step.
    view_button(_window, "unpackHereButton")->click();
    ASSERT_TRUE(finish(third));
    const QString fresh = _work.path(QStringLiteral("보고서_2"));
    EXPECT_EQ(box.text, QStringLiteral("압축 파일을 안전하게 해제했습니다.\n\n저장 위치:\n") +
                            QDir::toNativeSeparators(fresh));
    EXPECT_EQ(on_disk(fresh),
              (std::set<QString>{QStringLiteral("보고서/"), QStringLiteral("보고서/1분기.txt"),
                                 QStringLiteral("보고서/그림/"), QStringLiteral("보고서/그림/표.png"),
                                 QStringLiteral("읽어보기.txt")}));
    // The folder that was already there must stay empty; nothing may be merged into it.
    EXPECT_TRUE(on_disk(_work.path(QStringLiteral("보고서"))).empty());
}

// An archive that cannot be listed says why in a box, and no view opens.
TEST_F(ArchiveViewing, AnArchiveThatCannotBeReadShowsItsMessageAndNoView)
{
    // Damage the kind test cannot see: a TAR.GZ cut in its middle.
    std::string noise;
    // The unsigned factor keeps the product free of signed overflow: the largest, 399,999 × 7919 =
    // 3,167,592,081, still fits in 32 bits. The bytes run from 0 to 250.
    for (std::uint32_t i = 0; i < 400000; ++i) noise += static_cast<char>((i * 7919u) % 251);
    _work.file(QStringLiteral("big/data.bin"), noise);
    const QString whole = _work.path(QStringLiteral("whole.tar.gz"));
    zip_service::create_archive({fs_path(_work.path(QStringLiteral("big")))}, fs_path(whole), "tar.gz");
    QFile whole_file(whole);
    ASSERT_TRUE(whole_file.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole_file.readAll();
    // The first half keeps the gzip header, so the file still passes for a TAR.GZ and the failure
    // comes only when the data runs out.
    const QString cut = _work.file(QStringLiteral("cut.tar.gz"), bytes.left(bytes.size() / 2).toStdString());
    std::string expected_cut;
    // The expected message is taken from zip_service on the same file, so the test checks that the
    // window passes it on unchanged and need not repeat its wording.
    try {
        zip_service::list_archive(fs_path(cut));
        FAIL() << "the cut archive lists";
    } catch (const std::exception& failure) {
        expected_cut = failure.what();
    }

    // A row without a text of its own, the plain text file named .zip, is checked only against the
    // beginning of the message for unsupported kinds.
    const struct {
        QString archive;
        QString text;
    } cases[] = {
        {cut, QString::fromStdString(expected_cut)},
        {_work.file(QStringLiteral("notes.zip"), "just some text\n"), QString()},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.archive.toStdString());
        BoxSeen box;
        ModalScript script({close_box(box)});
        // The script is in place first, as the box opens when the listing fails and would
        // otherwise wait for an answer.
        _window.open_archive(row.archive);
        ASSERT_TRUE(finish(script));
        EXPECT_EQ(box.icon, QMessageBox::Critical);
        EXPECT_EQ(box.title, QStringLiteral("작업 실패"));
        if (!row.text.isEmpty())
            EXPECT_EQ(box.text, row.text);
        else
            EXPECT_TRUE(box.text.startsWith(QStringLiteral("현재 버전에서 해제할 수 없는 압축 형식입니다.")))
                << box.text.toStdString();
        EXPECT_TRUE(archive_view(_window)->isHidden());
        // The list must still be there: a failed opening may not leave the window with neither the
        // list nor the view.
        EXPECT_FALSE(path_table(_window)->isHidden());
    }
}

// 취소하기 during an unpacking started from the view stops it and takes back
// what it made; the view stays.
TEST_F(ArchiveViewing, CancelStopsAnUnpackingStartedFromTheView)
{
    const QString archive = many_members_archive();
    // The helper only records a failed Python run, so this stops the test before it opens an
    // archive that may not exist.
    ASSERT_FALSE(::testing::Test::HasFailure());

    _window.open_archive(archive);
    ASSERT_TRUE(archive_view_shown(_window));
    const QString target = _work.folder(QStringLiteral("target"));
    DialogSeen folder;
    // Only the folder dialog is scripted, because a cancelled unpacking is expected to open no box
    // at the end.
    ModalScript script({pick_folder(target, folder)});
    view_button(_window, "unpackAllButton")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return script.done(); }, 10000));
    // The dialog has been answered and the unpacking must still be under way; the 20,000 members
    // are there to make sure of that. If it had ended already, nothing below would test a cancel.
    ASSERT_TRUE(task_running(_window));
    EXPECT_FALSE(view_button(_window, "unpackHereButton")->isEnabled()) << "no second Task while one runs";
    EXPECT_EQ(archive_view(_window)->prepare_drag({QStringLiteral("많은/00000.txt")}), nullptr)
        << "no drag while a Task runs";
    auto* cancel = _window.findChild<QPushButton*>(QStringLiteral("cancelButton"));
    ASSERT_TRUE(cancel->isEnabled());
    cancel->click();
    // Pressing the button only asks for the stop; the task ends some time later, once it has
    // removed what it wrote.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !task_running(_window); }, 30000));

    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "a cancel is no failure to show";
    EXPECT_EQ(status_label(_window)->text(), QStringLiteral("작업을 취소했습니다."));
    // target itself was made by the test and stays; the output folder inside it has to be gone,
    // with the members already written.
    EXPECT_TRUE(on_disk(target).empty());
    EXPECT_FALSE(archive_view(_window)->isHidden());
    // The buttons switched off during the task must come back after a cancel as well as after a
    // success.
    EXPECT_TRUE(view_button(_window, "unpackHereButton")->isEnabled());
}

// Dragging out, with the view's temporary folders made in a folder of the
// test's own so that what is left behind shows.
class DraggingOut : public ArchiveViewing {
protected:
    void SetUp() override
    {
        ArchiveViewing::SetUp();
        // Read before it is replaced below, as TearDown puts this value back.
        _saved_tmp = qgetenv("TMPDIR");
        _tmp = _work.folder(QStringLiteral("tmp"));
        // Qt takes its temporary path on Unix from this variable. It holds for the whole process,
        // so leaving it set would reach tests that run later.
        qputenv("TMPDIR", QFile::encodeName(_tmp));
    }
    void TearDown() override
    {
        // Put back before the base class tears down, so that TMPDIR no longer points into the work
        // folder by then.
        qputenv("TMPDIR", _saved_tmp);
        ArchiveViewing::TearDown();
    }

    // The temporary folders standing, by name.
    QStringList drag_folders() const
    {
        // Lists files and hidden entries too, so that whatever is left behind counts, not only
        // folders with ordinary names.
        return QDir(_tmp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }
    // prepare_drag comes back only when the unpacking has ended, so the files can be read at once.
    // A dialog on the way opens inside this call, which is why its ModalScript must be made before
    // it. Null means that there is no drag.
    std::unique_ptr<QMimeData> drag(const QStringList& members)
    {
        return archive_view(_window)->prepare_drag(members);
    }
    static QStringList local_files(const QMimeData& data)
    {
        QStringList files;
        for (const QUrl& url : data.urls()) files << url.toLocalFile();
        return files;
    }
    static QByteArray read_all(const QString& path)
    {
        QFile file(path);
        // The marker keeps a file that cannot be opened apart from one that is empty; both would
        // otherwise read as no bytes.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    QString _tmp;
    QByteArray _saved_tmp;
};

// Only the selected members are unpacked, and the drag names them, not the
// folders above them; a member inside a selected folder comes with it. The
// folders go when another archive is shown and when the view is closed.
TEST_F(DraggingOut, TheDragCarriesTheSelectedMembersUnpackedAndTheirFoldersGoWithTheView)
{
    const QString archive = korean_archive();
    _window.open_archive(archive);
    ASSERT_TRUE(archive_view_shown(_window));
    QTreeView* tree = archive_tree(_window);
    EXPECT_TRUE(tree->dragEnabled());
    EXPECT_EQ(tree->dragDropMode(), QAbstractItemView::DragOnly);
    EXPECT_TRUE(tree->model()->flags(tree->model()->index(0, 0)).testFlag(Qt::ItemIsDragEnabled));

    // 표.png is named twice over, by itself and through its folder 그림. Two URLs are expected for
    // the three names, as the folder already brings the file along.
    const std::unique_ptr<QMimeData> data =
        drag({QStringLiteral("보고서/그림"), QStringLiteral("보고서/그림/표.png"),
              QStringLiteral("보고서/1분기.txt")});
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(data->hasFormat(QStringLiteral("text/uri-list")));
    // Asserted because the next line takes the first entry, and because one drag should make
    // exactly one folder.
    ASSERT_EQ(drag_folders().size(), 1);
    const QString root = _tmp + QLatin1Char('/') + drag_folders().front();
    QStringList files = local_files(*data);
    files.sort();
    EXPECT_EQ(files, (QStringList{root + QStringLiteral("/보고서/1분기.txt"),
                                  root + QStringLiteral("/보고서/그림")}));
    // 보고서 exists on disk as the parent of both items but is not among the URLs; a drop would
    // otherwise carry the parent folder along.
    EXPECT_EQ(on_disk(root),
              (std::set<QString>{QStringLiteral("보고서/"), QStringLiteral("보고서/1분기.txt"),
                                 QStringLiteral("보고서/그림/"), QStringLiteral("보고서/그림/표.png")}));
    EXPECT_EQ(read_all(root + QStringLiteral("/보고서/1분기.txt")), QByteArray(1536, 'q'));
    EXPECT_EQ(read_all(root + QStringLiteral("/보고서/그림/표.png")), QByteArray(512, 'p'));
    EXPECT_EQ(status_label(_window)->text(), QStringLiteral("준비됨")) << "a drag shows no success box";

    // A second drag has a folder of its own; the first may still be read.
    const std::unique_ptr<QMimeData> second = drag({QStringLiteral("읽어보기.txt")});
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(drag_folders().size(), 2);
    EXPECT_TRUE(QFileInfo::exists(files.front()));

    _window.open_archive(archive);
    // Waits for the task alone: the view was already open, so its being shown would say nothing
    // about the new listing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !task_running(_window); }, 20000));
    // data and second are both still alive, so it is the view that ends the folders' life and not
    // the mime data. Opening the same archive again counts as showing another.
    EXPECT_TRUE(drag_folders().isEmpty()) << drag_folders().join(u' ').toStdString();

    // The returned mime data is destroyed at the end of this statement, yet the next line still
    // finds its folder: the files must outlast the object that names them.
    ASSERT_NE(drag({QStringLiteral("읽어보기.txt")}), nullptr);
    EXPECT_EQ(drag_folders().size(), 1);
    view_button(_window, "closeArchiveButton")->click();
    EXPECT_TRUE(drag_folders().isEmpty());
}

// The password comes before the unpacking, in the buttons' dialog: 취소 means
// no drag and no folder; the right one unpacks the member.
TEST_F(DraggingOut, AnEncryptedArchiveAsksForThePasswordBeforeUnpacking)
{
    _work.file(QStringLiteral("src/비밀.txt"), "기밀 문서");
    const QString archive = _work.path(QStringLiteral("잠긴.zip"));
    zip_service::create_archive({fs_path(_work.path(QStringLiteral("src/비밀.txt")))}, fs_path(archive),
                                "zip",
                                zip_service::PackingPassword{zip_service::ZipEncryption::aes256, "암호 1"});
    _window.open_archive(archive);
    ASSERT_TRUE(archive_view_shown(_window));

    // Asked before any task or folder exists.
    std::optional<bool> waited_before;
    // Wraps a dialog step: it notes the state while the dialog is open and then lets the wrapped
    // step answer.
    const auto before_unpacking = [&](ModalScript::Step answer) -> ModalScript::Step {
        // answer is copied because it is a parameter of the outer lambda and is gone by the time
        // the script calls the step; the rest is captured by reference and lives until the test
        // ends.
        return [&, answer](QWidget* dialog) {
            waited_before = !task_running(_window) && drag_folders().isEmpty();
            answer(dialog);
        };
    };
    PasswordSeen cancelled;
    // No password stands for pressing 취소 in the dialog.
    ModalScript cancel({before_unpacking(answer_password(std::nullopt, cancelled))});
    EXPECT_EQ(drag({QStringLiteral("비밀.txt")}), nullptr);
    EXPECT_TRUE(cancel.done()) << "the password was asked for";
    // Also fails when the optional is empty, that is, when the dialog was never opened.
    EXPECT_EQ(waited_before, true);
    EXPECT_TRUE(drag_folders().isEmpty());
    EXPECT_FALSE(task_running(_window));

    PasswordSeen asked;
    // Cleared, or the true from the cancelled round would pass for this one.
    waited_before.reset();
    ModalScript script({before_unpacking(answer_password(QStringLiteral("암호 1"), asked))});
    const std::unique_ptr<QMimeData> data = drag({QStringLiteral("비밀.txt")});
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(script.done());
    EXPECT_EQ(waited_before, true);
    // The question has to name the archive, so the user knows which password is wanted.
    EXPECT_TRUE(asked.question.contains(QStringLiteral("잠긴.zip"))) << asked.question.toStdString();
    ASSERT_EQ(local_files(*data).size(), 1);
    // Reading the text back shows that the file was decrypted and not merely created.
    EXPECT_EQ(read_all(local_files(*data).front()), QByteArray("기밀 문서"));
}

// A member that fails to unpack ends in the failure box, with no drag and no
// folder left; a sound member of the same archive still drags.
TEST_F(DraggingOut, AMemberThatFailsToUnpackShowsTheFailureAndLeavesNoFolder)
{
    // zipfile stores members uncompressed by default, so the data can be found by arithmetic: a
    // ZIP local header has 30 fixed bytes, then the name and the extra field. Flipping byte 2000
    // of the 4096 leaves headers and directory intact, so the archive still lists and the damage
    // shows only as a wrong checksum during unpacking.
    const QString archive = python_archive(
        QStringLiteral("손상.zip"),
        QStringLiteral("import sys, zipfile\n"
                       "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                       "    z.writestr('성한.txt', 'sound')\n"
                       "    z.writestr('망가진.txt', 'x' * 4096)\n"
                       "    info = z.getinfo('망가진.txt')\n"
                       "data = bytearray(open(sys.argv[1], 'rb').read())\n"
                       "start = info.header_offset + 30 + len(info.filename.encode()) + len(info.extra)\n"
                       "data[start + 2000] ^= 0xff\n"
                       "open(sys.argv[1], 'wb').write(data)\n"));
    ASSERT_FALSE(HasFailure());
    std::string expected;
    // Unpacks the damaged member directly to learn the message the box must show. This goes to a
    // folder of its own outside _tmp, so it does not count among the drag folders.
    try {
        zip_service::ExtractOptions options;
        options.members.names = {"망가진.txt"};
        zip_service::extract_archive(fs_path(archive), fs_path(_work.path(QStringLiteral("probe"))), options);
        FAIL() << "the damaged member unpacks";
    } catch (const std::exception& failure) {
        expected = failure.what();
    }

    _window.open_archive(archive);
    ASSERT_TRUE(archive_view_shown(_window));
    BoxSeen box;
    ModalScript script({close_box(box)});
    // The sound member is written first: the folder is not empty when the damage shows.
    EXPECT_EQ(drag({QStringLiteral("성한.txt"), QStringLiteral("망가진.txt")}), nullptr);
    EXPECT_TRUE(script.done());
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.title, QStringLiteral("작업 실패"));
    EXPECT_EQ(box.text, QString::fromStdString(expected));
    // The sound member was already written, so a folder with content has to be removed and not
    // just an empty one.
    EXPECT_TRUE(drag_folders().isEmpty());

    // The failure must leave the view usable: the same archive, without being opened again, gives
    // a drag for the undamaged member.
    const std::unique_ptr<QMimeData> sound = drag({QStringLiteral("성한.txt")});
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(read_all(local_files(*sound).front()), QByteArray("sound"));
}

// 취소하기 while the members are being unpacked for a drag: no drag, the
// status says so, and no folder is left.
TEST_F(DraggingOut, CancellingTheUnpackingGivesNoDragAndLeavesNoFolder)
{
    const QString archive = many_members_archive();
    ASSERT_FALSE(HasFailure());
    _window.open_archive(archive);
    ASSERT_TRUE(archive_view_shown(_window));

    auto* cancel = _window.findChild<QPushButton*>(QStringLiteral("cancelButton"));
    // Lets the timer press the button once only; it goes on firing until it is destroyed at the
    // end of the test.
    bool clicked = false;
    // drag() does not return until the unpacking is over, so the press has to come from the event
    // loop that runs meanwhile. The timer looks every 5 ms.
    QTimer press;
    press.setInterval(5);
    QObject::connect(&press, &QTimer::timeout, [&] {
        // Early ticks may come before the task has started or the button is enabled; they do
        // nothing and leave the press to a later one.
        if (clicked || !task_running(_window) || !cancel->isEnabled()) return;
        clicked = true;
        cancel->click();
    });
    press.start();
    // Names only the folder, which stands for the 20,000 members below it and so gives the timer
    // time to land its press.
    EXPECT_EQ(drag({QStringLiteral("많은")}), nullptr);
    // Without this a drag that failed for some other reason would pass for a cancelled one.
    EXPECT_TRUE(clicked);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "a cancel is no failure to show";
    EXPECT_EQ(status_label(_window)->text(), QStringLiteral("작업을 취소했습니다."));
    EXPECT_TRUE(drag_folders().isEmpty()) << drag_folders().join(u' ').toStdString();
}

// Every new control has a Korean name for screen readers, and Tab walks the
// view as it is laid out: filter, tree, then the buttons left to right.
TEST_F(ArchiveViewing, TabFollowsTheLayoutAndEveryControlHasAKoreanName)
{
    _window.show();
    _window.activateWindow();
    // Focus and key clicks need an active window, unlike the tests that only press buttons by
    // call.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&_window));
    _window.open_archive(korean_archive());
    ASSERT_TRUE(archive_view_shown(_window));

    // True if at least one character is a Hangul syllable, from 가 (U+AC00) to 힣 (U+D7A3). An empty
    // text gives false, so a missing name fails as well.
    const auto hangul = [](const QString& text) {
        return std::any_of(text.begin(), text.end(),
                           [](QChar c) { return c.unicode() >= 0xAC00 && c.unicode() <= 0xD7A3; });
    };
    QWidget* const filter = archive_filter(_window);
    QWidget* const tree = archive_tree(_window);
    QWidget* const all = view_button(_window, "unpackAllButton");
    QWidget* const selected = view_button(_window, "unpackSelectedButton");
    QWidget* const here = view_button(_window, "unpackHereButton");
    QWidget* const close = view_button(_window, "closeArchiveButton");
    for (QWidget* widget : {filter, tree, all, selected, here, close}) {
        EXPECT_TRUE(hangul(widget->accessibleName())) << widget->objectName().toStdString();
        EXPECT_TRUE(hangul(widget->accessibleDescription())) << widget->objectName().toStdString();
    }
    EXPECT_EQ(qobject_cast<QPushButton*>(here)->text(), QStringLiteral("여기에 풀기"));
    EXPECT_TRUE(tree->accessibleDescription().contains(QStringLiteral("끌어 놓으면"))) << "drag out is told";

    // Starts at the filter each time and records it first, so a walk of n steps returns n + 1
    // widgets.
    const auto walk = [&](int steps) {
        filter->setFocus(Qt::TabFocusReason);
        std::vector<QWidget*> visited{QApplication::focusWidget()};
        for (int step = 0; step < steps; ++step) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited.push_back(QApplication::focusWidget());
        }
        return visited;
    };
    // "선택 항목 풀기" waits for a selection and is passed over until then.
    EXPECT_EQ(walk(4), (std::vector<QWidget*>{filter, tree, all, here, close}));
    select({QStringLiteral("읽어보기.txt")});
    // The selection enables the button, which takes its place between its neighbours and makes the
    // walk one step longer.
    EXPECT_EQ(walk(5), (std::vector<QWidget*>{filter, tree, all, selected, here, close}));
}

} // namespace
