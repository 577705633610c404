// The compress and extract commands end to end through the window: dialogs
// answered, the Task run on its thread by the real engine, the result on disk.
#include "archive_argument.h"
#include "archive_view_support.h"
#include "legacy_zip.h"
#include "main_window.h"
#include "modal_script.h"
#include "task_status.h"
#include "window_task_fixture.h"
#include "window_test_support.h"

#include "zip_service.h"

#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QStandardPaths>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <future>

using namespace test_support;

namespace {

// Entries are separated by ";;", the form Qt splits into single filters.
// CancellingADialogChangesNothing joins the open dialog's filters the same way and compares the
// whole text, so wording, order and spacing all count. The entry covering every listed format
// stands first because the dialog is expected to open on it.
const QString EXTRACT_FILTER = QStringLiteral(
    "지원 압축 파일 (*.zip *.jar *.tar *.tgz *.tar.gz *.tbz *.tbz2 *.tar.bz2 *.tar.xz *.txz "
    "*.tar.zst *.tzst *.7z *.rar *.lzh *.lha *.cab *.iso *.cpio *.xar *.alz *.egg *.gz *.bz2 *.xz *.zst "
    "*.lzma *.lz4);;"
    "ZIP 및 JAR (*.zip *.jar);;"
    "TAR 계열 (*.tar *.tgz *.tar.gz *.tbz *.tbz2 *.tar.bz2 *.tar.xz *.txz *.tar.zst *.tzst);;"
    "7Z, RAR 및 기타 (*.7z *.rar *.lzh *.lha *.cab *.iso *.cpio *.xar *.alz *.egg);;"
    "단일 압축 파일 (*.gz *.bz2 *.xz *.zst *.lzma *.lz4);;"
    "모든 파일 (*)");

// The position in this list matters: tests pass rows by index, with 0 for ZIP, 1 for TAR, 2 for
// TGZ, 3 for TAR.GZ and 5 for TAR.BZ2. A row put in the middle would shift those indexes and
// change which format the later cases ask for.
const QStringList SAVE_FILTERS = {
    QStringLiteral("ZIP 압축 파일 (*.zip)"),   QStringLiteral("TAR 압축 파일 (*.tar)"),
    QStringLiteral("TGZ 압축 파일 (*.tgz)"),   QStringLiteral("TAR.GZ 압축 파일 (*.tar.gz)"),
    QStringLiteral("TBZ2 압축 파일 (*.tbz2)"), QStringLiteral("TAR.BZ2 압축 파일 (*.tar.bz2)"),
};

// Every case gets its own home folder, so Downloads is a folder of the test's.
class Commands : public WindowTaskFixture {
protected:
    // The member names of an archive, as Python's readers list them.
    static QStringList python_names(const QString& archive)
    {
        QProcess python;
        // The format is told from the content, not the name: is_zipfile looks for a ZIP structure,
        // and tarfile.open finds the compression itself. The path travels as argv[1], outside the
        // script text, so spaces and Hangul in it need no quoting.
        python.start(QStringLiteral("python3"),
                     {QStringLiteral("-c"),
                      QStringLiteral("import sys, tarfile, zipfile\n"
                                     "p = sys.argv[1]\n"
                                     "names = zipfile.ZipFile(p).namelist() if zipfile.is_zipfile(p)"
                                     " else tarfile.open(p).getnames()\n"
                                     "print('\\n'.join(names))"),
                      archive});
        // If python3 cannot start or the reader raises an error, standard output stays empty and
        // so does the returned list. The callers compare it with at least one expected name, so
        // such a run shows up as a mismatch.
        python.waitForFinished(30000);
        // print ends its output with a newline, which would leave an empty last piece after the
        // split; SkipEmptyParts drops it.
        return QString::fromUtf8(python.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    }

    // Where the save dialog proposes to write the archive; the dialog is cancelled.
    QString proposed_target()
    {
        DialogSeen save;
        // The script is built before the click, so its step is in place when the dialog appears.
        ModalScript script({cancel_dialog(save)});
        test_support::compress_nav(_window)->click();
        // EXPECT rather than ASSERT, because the ASSERT macros return without a value and this
        // method returns a QString.
        EXPECT_TRUE(finish(script));
        return QDir(save.directory).filePath(save.proposed_name);
    }
};

TEST_F(Commands, CompressPacksTheItemsInTheChosenFormat)
{
    const QString photos = _work.folder(QStringLiteral("사진"));
    _work.file(QStringLiteral("사진/a.txt"), "alpha");
    const QString notes = _work.file(QStringLiteral("notes.txt"), "beta");
    // The order given here is the order expected back, both in the archive's member names and in
    // the window's list.
    _window.add_paths({photos, notes});

    DialogSeen save;
    BoxSeen box;
    const QString chosen = _work.path(QStringLiteral("out/report.zip"));
    _work.folder(QStringLiteral("out"));
    // The chosen name ends in .zip while the picked filter is the TGZ row, so name and format
    // disagree and the command has to settle on one.
    ModalScript script({pick_file(chosen, save, SAVE_FILTERS[2]), close_box(box)});
    test_support::compress_nav(_window)->click();
    ASSERT_TRUE(finish(script));

    EXPECT_EQ(save.title, QStringLiteral("압축 파일 저장"));
    EXPECT_EQ(save.accept_mode, QFileDialog::AcceptSave);
    EXPECT_EQ(save.name_filters, SAVE_FILTERS);
    // Row 0 is expected although the script picks row 2, so the recorded values describe the
    // dialog as it opened, before the answer.
    EXPECT_EQ(save.selected_filter, SAVE_FILTERS[0]);
    EXPECT_EQ(save.directory, _home.path(QStringLiteral("Downloads")));
    EXPECT_EQ(save.proposed_name, QStringLiteral("TavimorArchive.zip"));

    // The TGZ row fixes the name's extension.
    const QString written = _work.path(QStringLiteral("out/report.tgz"));
    EXPECT_EQ(box.title, QStringLiteral("압축 완료"));
    EXPECT_EQ(box.text, QStringLiteral("TGZ 압축 파일을 만들었습니다.\n\n저장 위치:\n") +
                            QDir::toNativeSeparators(written));
    // The corrected name replaces the chosen one; no second file may be left under report.zip.
    EXPECT_FALSE(QFileInfo::exists(chosen));
    // The folder has its own entry ahead of its file. Python's tarfile gives folder names without
    // a trailing slash, so "사진" stands bare here; zipfile would list it with one.
    EXPECT_EQ(python_names(written), QStringList({QStringLiteral("사진"), QStringLiteral("사진/a.txt"),
                                                  QStringLiteral("notes.txt")}));
    EXPECT_EQ(test_support::status_label(_window)->text(), QStringLiteral("완료"));
    EXPECT_EQ(_window.paths(), QStringList({photos, notes})) << "the list stays as it was";
}

TEST_F(Commands, ProposedArchiveNames)
{
    // A folder keeps its whole name, so "my.photos" gives "my.photos.zip". A file loses just its
    // last suffix: "backup.tar.gz" becomes "backup.tar" and then "backup.tar.zip". The leading dot
    // of ".profile" starts no suffix, and "   .txt" leaves a blank stem, which falls back to the
    // default name.
    const struct {
        const char* item; // created in the work folder; a trailing "/" makes a folder
        const char* proposed;
    } cases[] = {
        {"my.photos/", "my.photos.zip"},     {"report.final.pdf", "report.final.zip"},
        {"backup.tar.gz", "backup.tar.zip"}, {".profile", ".profile.zip"},
        {"   .txt", "TavimorArchive.zip"},   {"README", "README.zip"},
    };
    for (const auto& row : cases) {
        QString item = QString::fromUtf8(row.item);
        // chopped(1) takes off the "/" that marks a folder in the table, so "my.photos/" is
        // created as "my.photos".
        const QString path = item.endsWith('/') ? _work.folder(item.chopped(1)) : _work.file(item);
        // The list must hold just this row's item, since a second one would turn the proposal into
        // the default name.
        _window.clear_paths();
        _window.add_paths({path});
        EXPECT_EQ(proposed_target(),
                  _home.path(QStringLiteral("Downloads/") + QString::fromUtf8(row.proposed)))
            << row.item;
    }

    // An item that vanished counts as a file; two items take the default name.
    const QString gone = _work.file(QStringLiteral("gone.txt"));
    _window.clear_paths();
    _window.add_paths({gone});
    // The file is deleted after it was listed, so the list still holds its path when the name is
    // proposed.
    QFile::remove(gone);
    EXPECT_EQ(proposed_target(), _home.path(QStringLiteral("Downloads/gone.zip")));
    // The list is not cleared here: "other" joins the vanished gone.txt, which makes the two
    // items.
    _window.add_paths({_work.folder(QStringLiteral("other"))});
    EXPECT_EQ(proposed_target(), _home.path(QStringLiteral("Downloads/TavimorArchive.zip")));
}

TEST_F(Commands, CompressWithAnEmptyListOnlyInforms)
{
    BoxSeen box;
    // The script has a single step, for the message box, and none for a save dialog.
    ModalScript script({close_box(box)});
    test_support::compress_nav(_window)->click();
    ASSERT_TRUE(finish(script));
    EXPECT_EQ(box.icon, QMessageBox::Information);
    EXPECT_EQ(box.title, QStringLiteral("압축할 항목 없음"));
    EXPECT_EQ(box.text, QStringLiteral("먼저 압축할 파일이나 폴더를 추가하세요."));
}

TEST_F(Commands, CancellingADialogChangesNothing)
{
    _window.add_paths({_work.file(QStringLiteral("a.txt"), "x")});
    // A failed task leaves its last progress shown.
    BoxSeen failure;
    ModalScript failing({close_box(failure)});
    // The lambda spells out its QString return type because its body ends in a throw; with no
    // return statement the type would be deduced as void.
    _window.task_status().start_task(
        [](const ProgressReport& report) -> QString {
            // Reported before the throw, so 30 is the value the bar and the percent label must
            // still show after the three cancelled dialogs.
            report(30);
            throw zip_service::NotFoundError("x");
        },
        QStringLiteral("진행"), QStringLiteral("t"), QStringLiteral("m"));
    ASSERT_TRUE(finish(failing));
    // Read after the failure box was answered, so this is the text the failed task left behind,
    // and the cancelled commands have to leave it alone.
    const QString status = test_support::status_label(_window)->text();

    DialogSeen save, open, folder;
    ModalScript compress({cancel_dialog(save)});
    test_support::compress_nav(_window)->click();
    ASSERT_TRUE(finish(compress));

    ModalScript extract_open({cancel_dialog(open)});
    test_support::extract_nav(_window)->click();
    ASSERT_TRUE(finish(extract_open));

    const QString archive = _work.path(QStringLiteral("x.zip"));
    // The archive is made by calling the engine directly, not through the window, so the status
    // text and progress under test are not touched by it.
    zip_service::create_archive({fs_path(_window.paths().front())}, fs_path(archive), "zip");
    ModalScript extract_folder({cancel_dialog(folder)});
    // Given a path, the command skips the open dialog and asks for the folder straight away, which
    // is why the script has one step.
    _window.extract_archive(archive);
    ASSERT_TRUE(finish(extract_folder));

    EXPECT_EQ(test_support::status_label(_window)->text(), status);
    EXPECT_EQ(test_support::progress_bar(_window)->value(), 30);
    EXPECT_EQ(test_support::percent_label(_window)->text(), QStringLiteral("30%"));
    EXPECT_EQ(_window.paths().size(), 1);
    // The two entries are a.txt and x.zip, both made by the test. A third would be something a
    // cancelled command had left behind.
    EXPECT_EQ(QDir(_work.root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 2);

    // The open dialog starts in Downloads on the first filter entry.
    EXPECT_EQ(open.title, QStringLiteral("압축 해제할 파일 선택"));
    EXPECT_EQ(open.directory, _home.path(QStringLiteral("Downloads")));
    EXPECT_EQ(open.name_filters.join(QStringLiteral(";;")), EXTRACT_FILTER);
    // value(0) gives an empty string for an empty list, so a dialog without filters fails the
    // comparison instead of reading out of range.
    EXPECT_EQ(open.selected_filter, open.name_filters.value(0));
    EXPECT_EQ(folder.title, QStringLiteral("압축 해제 위치 선택"));
    // The folder dialog starts beside the archive, here the work folder, and not in Downloads like
    // the open dialog.
    EXPECT_EQ(folder.directory, _work.root());
}

TEST_F(Commands, ExtractFromTheButtonUnpacksIntoAFreeFolder)
{
    const QString source = _work.folder(QStringLiteral("src/docs"));
    _work.file(QStringLiteral("src/docs/문서.txt"), "hello");
    const QString archive = _work.path(QStringLiteral("photos.zip"));
    // The engine stores the folder under its own name, without the path leading to it: src/docs
    // goes in as docs, hence the docs/문서.txt looked for in the result.
    zip_service::create_archive({fs_path(source)}, fs_path(archive), "zip");
    // A folder of the proposed name beside the archive gives photos_2; the
    // chosen folder already holds photos_2, so the result is photos_2_2.
    _work.folder(QStringLiteral("photos"));
    const QString target = _work.folder(QStringLiteral("target"));
    _work.folder(QStringLiteral("target/photos_2"));

    DialogSeen open, folder;
    BoxSeen box;
    // The steps follow the order of the command: archive, destination, result box. Each answer
    // belongs to the dialog expected at that point.
    ModalScript script({pick_file(archive, open), pick_folder(target, folder), close_box(box)});
    test_support::extract_nav(_window)->click();
    // The tests that unpack to the end make this call between starting the command and finishing
    // the script. Those that cancel the folder dialog do without it.
    unpack_all_when_shown(_window);
    ASSERT_TRUE(finish(script));

    const QString output = _work.path(QStringLiteral("target/photos_2_2"));
    EXPECT_EQ(folder.directory, _work.root());
    EXPECT_EQ(box.title, QStringLiteral("압축 해제 완료"));
    EXPECT_EQ(box.text, QStringLiteral("압축 파일을 안전하게 해제했습니다.\n\n저장 위치:\n") +
                            QDir::toNativeSeparators(output));
    QFile unpacked(output + QStringLiteral("/docs/문서.txt"));
    ASSERT_TRUE(unpacked.open(QIODevice::ReadOnly));
    EXPECT_EQ(unpacked.readAll(), QByteArray("hello"));
}

// A ZIP from the compressed folders of Korean Windows (CP949 names, flag
// clear) unpacks with its Hangul names.
TEST_F(Commands, ExtractGivesKoreanWindowsNamesInHangul)
{
    const QString archive = _work.path(QStringLiteral("windows.zip"));
    // A nonzero result means the sample was not written, and nothing below would make sense, so
    // the test stops here. The raw string lets the JSON keep its quotes unescaped.
    ASSERT_EQ(test_support::write_legacy_zip(
                  fs_path(archive), R"([{"name": "보고서/1분기 보고서.txt", "enc": "cp949", "data": "q1"}])"),
              0);
    const QString target = _work.folder(QStringLiteral("target"));

    DialogSeen open, folder;
    BoxSeen box;
    ModalScript script({pick_file(archive, open), pick_folder(target, folder), close_box(box)});
    test_support::extract_nav(_window)->click();
    unpack_all_when_shown(_window);
    ASSERT_TRUE(finish(script));

    EXPECT_EQ(box.title, QStringLiteral("압축 해제 완료"));
    // The output folder takes the archive's name without its suffix. No folder called windows
    // exists beside the archive or in the target, so no number is added.
    QFile unpacked(target + QStringLiteral("/windows/보고서/1분기 보고서.txt"));
    ASSERT_TRUE(unpacked.open(QIODevice::ReadOnly));
    EXPECT_EQ(unpacked.readAll(), QByteArray("q1"));
    // Exactly one entry is allowed, so a second folder under a wrongly decoded name would fail the
    // test even if the right one were there too.
    EXPECT_EQ(QDir(target + QStringLiteral("/windows")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("보고서")});
}

TEST_F(Commands, StartUpArgumentsOpenTheFirstArchivePackTheRestAndNameWhatIsMissing)
{
    const QString docs = _work.folder(QStringLiteral("docs"));
    const QString first = _work.path(QStringLiteral("a.tgz"));
    const QString content = _work.file(QStringLiteral("c.txt"), "c");
    zip_service::create_archive({fs_path(content)}, fs_path(first), "tgz");
    // The name ends in .zip but the content is plain text, so sorting must treat it as a file to
    // pack and not as an archive to open.
    const QString text = _work.file(QStringLiteral("b.zip"), "x");
    const QString second = _work.path(QStringLiteral("d.zip"));
    zip_service::create_archive({fs_path(content)}, fs_path(second), "zip");
    const QString target = _work.folder(QStringLiteral("target"));
    const QString missing = _work.path(QStringLiteral("missing.zip"));

    const QStringList arguments = {QStringLiteral("tavimorzip"), missing, docs, text, first, second};
    // The first argument is the program's name and lands in none of the results. a.tgz is the
    // first real archive, after a missing path, a folder and the text file b.zip, so it is the one
    // to open. d.zip is an archive as well but comes later, so it joins the items to pack.
    const StartUpArguments sorted = sort_start_up_arguments(arguments);
    EXPECT_EQ(sorted.archive, first);
    EXPECT_EQ(sorted.to_pack, QStringList({docs, text, second}));
    EXPECT_EQ(sorted.missing, QStringList({missing}));

    BoxSeen missing_box, box;
    DialogSeen folder;
    // The warning about missing paths comes before the folder dialog, and the result box comes
    // last.
    ModalScript script({close_box(missing_box), pick_folder(target, folder), close_box(box)});
    queue_start_up_arguments(_window, arguments);
    unpack_all_when_shown(_window);
    ASSERT_TRUE(finish(script));

    EXPECT_EQ(missing_box.icon, QMessageBox::Warning);
    EXPECT_EQ(missing_box.title, QStringLiteral("파일 없음"));
    EXPECT_EQ(missing_box.text, QStringLiteral("다음 경로를 찾을 수 없습니다:\n") + missing);
    EXPECT_EQ(_window.paths(), QStringList({docs, text, second}));
    EXPECT_EQ(folder.file_mode, QFileDialog::Directory) << "no open dialog before the folder";
    EXPECT_EQ(box.title, QStringLiteral("압축 해제 완료"));
    EXPECT_TRUE(QFileInfo::exists(target + QStringLiteral("/a/c.txt")));

    // Only a folder: it is listed, and no dialog opens.
    MainWindow other;
    queue_start_up_arguments(other, {QStringLiteral("tavimorzip"), docs});
    // The arguments are queued, so the list may still be empty when the call returns. qWaitFor
    // keeps the event loop running for up to 5 seconds until the folder appears.
    ASSERT_TRUE(QTest::qWaitFor([&] { return other.paths() == QStringList({docs}); }, 5000));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(Commands, FailuresShowTheEngineText)
{
    // An item that vanished after it was listed.
    const QString gone = _work.file(QStringLiteral("gone.txt"), "x");
    _window.add_paths({gone});
    QFile::remove(gone);
    BoxSeen pack_box;
    DialogSeen save;
    ModalScript pack({pick_file(_work.path(QStringLiteral("out.zip")), save), close_box(pack_box)});
    test_support::compress_nav(_window)->click();
    ASSERT_TRUE(finish(pack));
    EXPECT_EQ(pack_box.icon, QMessageBox::Critical);
    EXPECT_EQ(pack_box.title, QStringLiteral("작업 실패"));
    // The message names the vanished item, not the archive that was to be written.
    EXPECT_EQ(pack_box.text, QStringLiteral("파일 또는 폴더를 찾을 수 없습니다:\n") + gone);
    EXPECT_FALSE(QFileInfo::exists(_work.path(QStringLiteral("out.zip"))));

    // What is no archive, or a ZIP cut short, is said before any folder is
    // asked for, so nothing is created anywhere.
    const QString whole = _work.path(QStringLiteral("whole.zip"));
    zip_service::create_archive({fs_path(_work.file(QStringLiteral("big.txt"), std::string(5000, 'b')))},
                                fs_path(whole), "zip");
    QFile whole_file(whole);
    ASSERT_TRUE(whole_file.open(QIODevice::ReadOnly));
    // The first 100 bytes keep the start of the ZIP but lose the end of it, where a ZIP has its
    // directory. The file is therefore still recognised as a ZIP and reported as damaged, not as
    // an unknown format.
    const QString cut = _work.file(QStringLiteral("cut.zip"), whole_file.readAll().left(100).toStdString());
    const struct {
        QString archive;
        QString starts_with;
    } unopenable[] = {
        {_work.file(QStringLiteral("notes.zip"), "just some text, no archive\n"),
         QStringLiteral("현재 버전에서 해제할 수 없는 압축 형식입니다.")},
        {cut, QStringLiteral("ZIP 압축 파일이 손상되었거나 완전하지 않습니다.")},
    };
    for (const auto& row : unopenable) {
        SCOPED_TRACE(row.archive.toStdString());
        BoxSeen unpack_box;
        // One step for the error box and none for a folder dialog: the archive is turned down
        // before a destination is asked for.
        ModalScript unpack({close_box(unpack_box)});
        _window.extract_archive(row.archive);
        ASSERT_TRUE(finish(unpack));
        EXPECT_EQ(unpack_box.icon, QMessageBox::Critical);
        EXPECT_EQ(unpack_box.title, QStringLiteral("작업 실패"));
        // Just the opening sentence is compared, so further detail after it may vary.
        EXPECT_TRUE(unpack_box.text.startsWith(row.starts_with)) << unpack_box.text.toStdString();
        EXPECT_FALSE(task_running(_window));
    }

    // A given archive that is not a regular file.
    BoxSeen missing_box;
    ModalScript missing({close_box(missing_box)});
    // The path goes through a folder that does not exist. The message is expected to show it
    // tidied, with "nothing/.." removed.
    _window.extract_archive(_work.path(QStringLiteral("nothing/../missing.zip")));
    ASSERT_TRUE(finish(missing));
    EXPECT_EQ(missing_box.icon, QMessageBox::Warning);
    EXPECT_EQ(missing_box.title, QStringLiteral("파일 없음"));
    EXPECT_EQ(missing_box.text,
              QStringLiteral("압축 파일을 찾을 수 없습니다.\n") + _work.path(QStringLiteral("missing.zip")));
}

} // namespace

namespace {

TEST_F(Commands, AnArchiveOpenedDuringATaskWaitsForItsEnd)
{
    const QString content = _work.file(QStringLiteral("c.txt"), "c");
    const QString archive = _work.path(QStringLiteral("late.zip"));
    zip_service::create_archive({fs_path(content)}, fs_path(archive), "zip");
    const QString target = _work.folder(QStringLiteral("target"));

    std::promise<void> release;
    // The Task's lambda keeps its own copy of the gate. A shared_future can be copied into it,
    // where a plain future could only be moved.
    std::shared_future<void> gate = release.get_future().share();
    BoxSeen first_box, second_box;
    DialogSeen folder;
    ModalScript script({close_box(first_box), pick_folder(target, folder), close_box(second_box)});
    // This Task stays busy until the promise is fulfilled, so the test decides when it ends. Its
    // second text, "첫 작업", is the title of its result box and tells that box from the one for the
    // extraction.
    _window.task_status().start_task(
        [gate](const ProgressReport&) {
            gate.wait();
            return QStringLiteral("first");
        },
        QStringLiteral("진행"), QStringLiteral("첫 작업"), QStringLiteral("m"));
    open_archive_when_idle(_window, archive);
    // The event loop runs for 300 ms, which gives a dialog that opens too early the chance to show
    // itself and be answered by the script.
    QTest::qWait(300);
    // EXPECT lets the test go on to release the waiting Task even when this check fails.
    EXPECT_EQ(script.answered(), 0u) << "no dialog may open while the first Task runs";

    // The release has to follow the check above, or the first Task could be over before anything
    // was checked, and has to precede finish, since the first box waits for that Task to end.
    release.set_value();
    unpack_all_when_shown(_window);
    ASSERT_TRUE(finish(script));
    EXPECT_EQ(first_box.title, QStringLiteral("첫 작업"));
    EXPECT_EQ(second_box.title, QStringLiteral("압축 해제 완료"));
    EXPECT_TRUE(QFileInfo::exists(target + QStringLiteral("/late/c.txt")));
}

} // namespace

namespace {

TEST_F(Commands, TheTaskPacksTheItemsAsTheyWereWhenItStarted)
{
    const QString first = _work.file(QStringLiteral("first.txt"), "1");
    const QString second = _work.file(QStringLiteral("second.txt"), "2");
    _window.add_paths({first, second});

    DialogSeen save;
    BoxSeen box;
    ModalScript script({pick_file(_work.path(QStringLiteral("both.zip")), save), close_box(box)});
    test_support::compress_nav(_window)->click();
    // The Task has its copy by now; changing the list does not reach it.
    _window.remove_path(second);
    ASSERT_TRUE(finish(script));

    EXPECT_EQ(box.title, QStringLiteral("압축 완료"));
    // second.txt is in the archive although it is gone from the list, as the check of the list
    // below shows.
    EXPECT_EQ(python_names(_work.path(QStringLiteral("both.zip"))),
              QStringList({QStringLiteral("first.txt"), QStringLiteral("second.txt")}));
    EXPECT_EQ(_window.paths(), QStringList({first}));
}

} // namespace

namespace {

// Answers a question box with the given button, recording what it asked.
ModalScript::Step answer_question(BoxSeen& seen, QMessageBox::StandardButton button)
{
    // The step runs later, after this function has returned. The button is therefore captured by
    // value, while seen stays a reference, so the caller's BoxSeen must outlive the script.
    return [&seen, button](QWidget* widget) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        ASSERT_NE(box, nullptr) << "expected a question box";
        // Recorded before the click, because the click closes the box.
        seen = {box->icon(), box->windowTitle(), box->text()};
        // button() returns null when the box does not offer that standard button; the check comes
        // before the pointer is used.
        ASSERT_NE(box->button(button), nullptr);
        box->button(button)->click();
    };
}

TEST_F(Commands, AFileAtTheFixedNameIsReplacedOnlyWhenTheUserSaysSo)
{
    _window.add_paths({_work.file(QStringLiteral("a.txt"), "alpha")});
    const QString keep = _work.file(QStringLiteral("keep.tgz"), "old archive");
    const QString status = test_support::status_label(_window)->text();
    const QString question = QStringLiteral("확장자를 고친 이름의 파일이 이미 있습니다:\n") +
                             QDir::toNativeSeparators(keep) +
                             QStringLiteral("\n\n이 파일을 덮어쓰시겠습니까?");

    // The TGZ row fixes keep.zip (the ".zip" every proposed name ends in) to
    // keep.tgz, which the dialog never asked about.
    DialogSeen save;
    BoxSeen asked;
    // Two steps and no result box: after "no" the command ends without starting a Task.
    ModalScript refused({pick_file(_work.path(QStringLiteral("keep.zip")), save, SAVE_FILTERS[2]),
                         answer_question(asked, QMessageBox::No)});
    test_support::compress_nav(_window)->click();
    ASSERT_TRUE(finish(refused));
    EXPECT_EQ(asked.icon, QMessageBox::Question);
    EXPECT_EQ(asked.title, QStringLiteral("파일 덮어쓰기"));
    EXPECT_EQ(asked.text, question);
    EXPECT_FALSE(task_running(_window)) << "no Task after 'no'";
    EXPECT_EQ(test_support::status_label(_window)->text(), status);
    // The old content is read back to show that the refusal came before anything was written to
    // keep.tgz.
    std::ifstream old_file(fs_path(keep), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old_file), {}), "old archive");
    EXPECT_FALSE(QFileInfo::exists(_work.path(QStringLiteral("keep.zip"))));

    BoxSeen asked_again, done;
    ModalScript accepted({pick_file(_work.path(QStringLiteral("keep.zip")), save, SAVE_FILTERS[2]),
                          answer_question(asked_again, QMessageBox::Yes), close_box(done)});
    test_support::compress_nav(_window)->click();
    ASSERT_TRUE(finish(accepted));
    EXPECT_EQ(asked_again.text, question);
    EXPECT_EQ(done.title, QStringLiteral("압축 완료"));
    // keep.tgz held plain text before, which neither Python reader would open, so a member list
    // proves that the file was really replaced.
    EXPECT_EQ(python_names(keep), QStringList({QStringLiteral("a.txt")}));

    // With nothing at the fixed name there is nothing to ask.
    BoxSeen fresh;
    // Same mismatch of name and row as before, but fresh.tgz does not exist, so the script goes
    // from the save dialog directly to the result box.
    ModalScript no_question(
        {pick_file(_work.path(QStringLiteral("fresh.zip")), save, SAVE_FILTERS[2]), close_box(fresh)});
    test_support::compress_nav(_window)->click();
    ASSERT_TRUE(finish(no_question));
    EXPECT_EQ(fresh.title, QStringLiteral("압축 완료"));
    EXPECT_TRUE(QFileInfo::exists(_work.path(QStringLiteral("fresh.tgz"))));
}

// Which file the save dialog's answer becomes: the dialog swaps only the
// last suffix when a filter is picked, and a typed archive extension names
// the format.
TEST_F(Commands, TheSavedNameEndsInExactlyOneArchiveExtension)
{
    _window.add_paths({_work.file(QStringLiteral("a.txt"), "alpha")});
    // A typed archive extension beats the filter: "자료.tar" with the TAR.GZ row stays a TAR, and
    // "자료.TBZ2" keeps its capitals. ".zip" is the exception: with the TAR row "자료.zip" becomes
    // "자료.tar".
    const struct {
        int filter; // row of SAVE_FILTERS
        const char* typed; // empty: the dialog's own name after picking the filter
        const char* written; // in Downloads when nothing was typed
        const char* format;
    } cases[] = {
        {3, "", "a.tar.gz", "TAR.GZ"},
        {5, "", "a.tar.bz2", "TAR.BZ2"},
        {2, "", "a.tgz", "TGZ"},
        {0, "자료.tar.gz", "자료.tar.gz", "TAR.GZ"},
        {0, "자료.TBZ2", "자료.TBZ2", "TBZ2"},
        {3, "자료.tar", "자료.tar", "TAR"},
        {1, "자료.zip", "자료.tar", "TAR"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.typed);
        SCOPED_TRACE(row.filter);
        const QString typed = QString::fromUtf8(row.typed);
        DialogSeen save;
        BoxSeen box;
        // The lambda is wrapped in Step so that both arms of the conditional have one type. It
        // refers to row and save, which is fine because the script finishes within the same pass
        // of the loop.
        ModalScript::Step step = typed.isEmpty()
                                     ? ModalScript::Step([&](QWidget* widget) {
                                           auto* dialog = qobject_cast<QFileDialog*>(widget);
                                           ASSERT_NE(dialog, nullptr);
                                           dialog->selectNameFilter(SAVE_FILTERS[row.filter]);
                                           // Looked at after the filter was picked, so the record
                                           // holds the name as the dialog has changed it.
                                           save = look_at(dialog);
                                           // QFileDialog makes accept() protected, while QDialog
                                           // has it public. The call is virtual, so the file
                                           // dialog's own version still runs.
                                           static_cast<QDialog*>(dialog)->accept();
                                       })
                                     : pick_file(_work.path(typed), save, SAVE_FILTERS[row.filter]);
        ModalScript script({step, close_box(box)});
        test_support::compress_nav(_window)->click();
        ASSERT_TRUE(finish(script));

        // With nothing typed the file lands in the folder the dialog opened in, the test's
        // Downloads; a typed name is a path in the work folder.
        const QString written =
            typed.isEmpty() ? _home.path(QStringLiteral("Downloads/") + QString::fromUtf8(row.written))
                            : _work.path(QString::fromUtf8(row.written));
        EXPECT_EQ(box.text, QString::fromUtf8(row.format) +
                                QStringLiteral(" 압축 파일을 만들었습니다.\n\n저장 위치:\n") +
                                QDir::toNativeSeparators(written));
        EXPECT_EQ(python_names(written), QStringList({QStringLiteral("a.txt")}));
        // The last two rows both write "자료.tar". If the first of them stayed, the second would
        // meet the overwrite question, for which the script has no step. Removing the files also
        // lets the check after the loop expect an empty Downloads.
        QFile::remove(written);
    }
    EXPECT_EQ(QDir(_home.path(QStringLiteral("Downloads"))).entryList(QDir::Files), QStringList());
}

// On a Korean Linux desktop the download folder is named by the XDG user
// folders, not "Downloads".
TEST_F(Commands, DialogsStartInThePlatformsDownloadFolder)
{
    const QString korean = _home.folder(QStringLiteral("다운로드"));
    _home.file(QStringLiteral(".config/user-dirs.dirs"), "XDG_DOWNLOAD_DIR=\"$HOME/다운로드\"\n");
    const QByteArray saved_config = qgetenv("XDG_CONFIG_HOME");
    // Qt looks for user-dirs.dirs in the folder this variable names, so it is pointed at the
    // test's home before the download folder is looked up.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(_home.path(QStringLiteral(".config"))));
    if (QStandardPaths::writableLocation(QStandardPaths::DownloadLocation) != korean) {
        // The variable outlives the test in this process, and GTEST_SKIP returns at once, so the
        // old value goes back first.
        qputenv("XDG_CONFIG_HOME", saved_config);
        GTEST_SKIP() << "this platform does not name its download folder through XDG user folders";
    }
    _window.add_paths({_work.file(QStringLiteral("a.txt"), "alpha")});
    DialogSeen save, open;
    ModalScript compress({cancel_dialog(save)});
    test_support::compress_nav(_window)->click();
    ASSERT_TRUE(finish(compress));
    ModalScript extract({cancel_dialog(open)});
    test_support::extract_nav(_window)->click();
    ASSERT_TRUE(finish(extract));
    // Put back after both dialogs have opened, since each has to find the Korean folder while the
    // variable points at the test's home.
    qputenv("XDG_CONFIG_HOME", saved_config);

    EXPECT_EQ(save.directory, korean);
    EXPECT_EQ(save.proposed_name, QStringLiteral("a.zip"));
    EXPECT_EQ(open.directory, korean);
}

TEST_F(Commands, ATildeArgumentExpandsOnlyBeforeTheSystemsSeparator)
{
    const QString archive_in_home = _home.path(QStringLiteral("a.zip"));
    zip_service::create_archive({fs_path(_work.file(QStringLiteral("c.txt"), "c"))}, fs_path(archive_in_home),
                                "zip");
    // "~/a.zip" is the home folder's a.zip: the folder dialog opens for it.
    DialogSeen folder;
    ModalScript expanded({cancel_dialog(folder)});
    _window.extract_archive(QStringLiteral("~/a.zip"));
    ASSERT_TRUE(finish(expanded));
    // The folder dialog starts where the archive lies, so the home folder here shows that "~" was
    // expanded.
    EXPECT_EQ(folder.directory, _home.root());

    // "~\a.zip" is the same file only where "\" separates folders; elsewhere
    // it is a name in the current folder, and nothing of that name exists.
    BoxSeen box;
    DialogSeen windows_folder;
#ifdef _WIN32
    ModalScript script({cancel_dialog(windows_folder)});
#else
    ModalScript script({close_box(box)});
#endif
    // The doubled backslash is one character in the string, so the argument is ~\a.zip.
    _window.extract_archive(QStringLiteral("~\\a.zip"));
    ASSERT_TRUE(finish(script));
#ifdef _WIN32
    EXPECT_EQ(windows_folder.directory, _home.root());
#else
    EXPECT_EQ(box.title, QStringLiteral("파일 없음"));
    // Without expansion the argument is a relative name, and the message shows it joined to the
    // current folder, with the backslash kept as part of the name.
    EXPECT_EQ(box.text, QStringLiteral("압축 파일을 찾을 수 없습니다.\n") + QDir::currentPath() +
                            QStringLiteral("/~\\a.zip"));
#endif
    EXPECT_TRUE(QFileInfo::exists(archive_in_home));
}

TEST_F(Commands, FileSystemFailuresNameTheChosenArchiveAfterAKoreanSentence)
{
    _window.add_paths({_work.file(QStringLiteral("a.txt"), "alpha")});
    // The temporary file's name is 5 bytes longer than the archive's: 254
    // bytes fit in a name, 259 do not.
    const QString long_name = QString(250, QLatin1Char('a')) + QStringLiteral(".zip");
    // A folder stands where the temporary file goes: a cause without a
    // sentence of its own shows the system's text alone.
    _work.folder(QStringLiteral("out.zip.part"));
    // Both texts end in the system's message, a colon and the chosen path. The name that is too
    // long has a Korean sentence in front, while the folder in the way gives the system's message
    // alone. strerror returns text in the local encoding, hence fromLocal8Bit.
    const struct {
        QString chosen;
        QString expected;
    } cases[] = {
        {_work.path(long_name), QStringLiteral("파일 이름이나 경로가 너무 깁니다.\n") +
                                    QString::fromLocal8Bit(std::strerror(ENAMETOOLONG)) +
                                    QStringLiteral(":\n") + _work.path(long_name)},
        {_work.path(QStringLiteral("out.zip")), QString::fromLocal8Bit(std::strerror(EISDIR)) +
                                                    QStringLiteral(":\n") +
                                                    _work.path(QStringLiteral("out.zip"))},
    };
    for (const auto& row : cases) {
        DialogSeen save;
        BoxSeen box;
        ModalScript script({pick_file(row.chosen, save), close_box(box)});
        test_support::compress_nav(_window)->click();
        ASSERT_TRUE(finish(script));
        EXPECT_EQ(box.title, QStringLiteral("작업 실패"));
        EXPECT_EQ(box.text, row.expected);
        // The failure arises on the temporary file, but the user chose the archive's name, so the
        // temporary one must not appear in the message.
        EXPECT_FALSE(box.text.contains(QStringLiteral(".part")));
    }
}

} // namespace
