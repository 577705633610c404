// Encrypted archives through the window: the password dialog before the
// folder dialog, the question again for a member with another password, and
// packing a ZIP with a password.
#include "archive_argument.h"
#include "main_window.h"
#include "modal_script.h"
#include "window_task_fixture.h"
#include "window_test_support.h"

#include "zip_service.h"

#include <QCheckBox>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

using namespace test_support;

namespace {

// A file that cannot be opened gives "<missing>", so it cannot be mistaken for an empty file, and
// a failed comparison shows the reason.
QByteArray read_all(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The files under a folder, relative, sorted.
QStringList files_under(const QString& folder)
{
    QStringList found;
    const QDir root(folder);
    // Hidden files count too, so a leftover with a leading dot would show up. Folders are not
    // listed: a tree of empty folders gives an empty list, as does a folder that does not exist.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) found << root.relativeFilePath(it.next());
    // The iterator promises no order. After sorting, "급여/sub/note.txt" comes before "급여/명세서.txt",
    // because Latin letters sort before Hangul; expected lists must follow this order.
    found.sort();
    return found;
}

// Adds a listing of the work folder to the base fixture. Tests take it before and after a command
// to show that nothing was created. Take the first listing after the inputs exist, or they count
// as new entries.
class PasswordCommands : public WindowTaskFixture {
protected:
    // Nothing but the given names stands in the work folder.
    QStringList work_entries() const
    {
        // Looks at the top level only, folders included, and sorts by name so that two listings
        // can be compared directly.
        return QDir(_work.root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    }
};

// A wrong password asks again, saying so; the right one leads to the folder
// dialog and the files land as they were packed.
TEST_F(PasswordCommands, UnpackingAsksForThePasswordBeforeTheFolder)
{
    const QString source = _work.folder(QStringLiteral("src/급여"));
    _work.file(QStringLiteral("src/급여/명세서.txt"), "월급 3,000,000원");
    _work.file(QStringLiteral("src/급여/sub/note.txt"), std::string(70000, 'n'));
    const QString archive = _work.path(QStringLiteral("급여명세.zip"));
    // The archive is made by the service, not through the window, so only unpacking is under test.
    // The password holds Hangul and a space: the text typed into the dialog has to reach the
    // service as the same UTF-8 bytes.
    zip_service::create_archive({fs_path(source)}, fs_path(archive), "zip",
                                zip_service::PackingPassword{zip_service::ZipEncryption::aes256, "비밀 123"});
    const QString target = _work.folder(QStringLiteral("target"));

    // The steps keep references to these records, so they are declared before the script and
    // outlive it.
    PasswordSeen first, second;
    DialogSeen folder;
    BoxSeen box;
    // Each step answers one new modal widget, in this order. The first password is wrong in its
    // last digit only. The second question has to come in a new dialog, because the script passes
    // over a widget it has already answered.
    ModalScript script({answer_password(QStringLiteral("비밀 124"), first),
                        answer_password(QStringLiteral("비밀 123"), second), pick_folder(target, folder),
                        close_box(box)});
    // The script has to exist before this call, since its timer is what answers the dialogs.
    _window.extract_archive(archive);
    ASSERT_TRUE(finish(script));

    EXPECT_EQ(first.title, QStringLiteral("암호 입력"));
    EXPECT_EQ(first.question,
              QStringLiteral("\"급여명세.zip\" 압축 파일은 암호로 보호되어 있습니다.\n암호를 입력하세요."));
    // The first dialog must not contain the failure label at all: failed_shown tells whether the
    // label exists, not whether it is visible.
    EXPECT_FALSE(first.failed_shown);
    EXPECT_EQ(first.echo, QLineEdit::Password);
    EXPECT_EQ(first.ok_text, QStringLiteral("확인"));
    EXPECT_EQ(first.cancel_text, QStringLiteral("취소"));
    EXPECT_TRUE(second.failed_shown);
    EXPECT_EQ(second.failed_text, QStringLiteral("암호가 올바르지 않습니다."));
    EXPECT_EQ(folder.title, QStringLiteral("압축 해제 위치 선택"));

    EXPECT_EQ(box.title, QStringLiteral("압축 해제 완료"));
    // The output folder takes the archive's name without its extension, and the packed folder lies
    // inside it: target/급여명세/급여/명세서.txt.
    const QString output = target + QStringLiteral("/급여명세");
    EXPECT_EQ(files_under(output),
              QStringList({QStringLiteral("급여/sub/note.txt"), QStringLiteral("급여/명세서.txt")}));
    EXPECT_EQ(read_all(output + QStringLiteral("/급여/명세서.txt")), QByteArray("월급 3,000,000원"));
    EXPECT_EQ(read_all(output + QStringLiteral("/급여/sub/note.txt")), QByteArray(70000, 'n'));
}

// 취소 at the password ends the command: no folder dialog, nothing made.
TEST_F(PasswordCommands, CancellingThePasswordCreatesNothing)
{
    const QString archive = _work.path(QStringLiteral("secret.zip"));
    zip_service::create_archive({fs_path(_work.file(QStringLiteral("a.txt"), "alpha"))}, fs_path(archive),
                                "zip",
                                zip_service::PackingPassword{zip_service::ZipEncryption::traditional, "pw"});
    // Taken once a.txt and secret.zip exist, so the list holds both and any further name is the
    // command's doing.
    const QStringList before = work_entries();
    const QString status = test_support::status_label(_window)->text();

    PasswordSeen seen;
    // There is no second step, so a folder dialog coming after the cancelled password would stay
    // unanswered.
    ModalScript script({answer_password(std::nullopt, seen)});
    _window.extract_archive(archive);
    ASSERT_TRUE(finish(script));
    // A folder dialog would have come at once; give it time to show.
    QTest::qWait(200);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_FALSE(task_running(_window));
    EXPECT_EQ(work_entries(), before);
    // The status text must be the one from before the command, so cancelling here leaves no
    // message, unlike cancelling during the task.
    EXPECT_EQ(test_support::status_label(_window)->text(), status);
}

// The file manager's 여기에 풀기 asks too, before anything is written
// beside the archive: 취소 leaves the folder as it was, the password unpacks.
TEST_F(PasswordCommands, ExtractHereFromTheFileManagerAsksForThePasswordFirst)
{
    const QString source = _work.folder(QStringLiteral("src/급여"));
    _work.file(QStringLiteral("src/급여/명세서.txt"), "월급");
    const QString archive = _work.path(QStringLiteral("급여명세.zip"));
    zip_service::create_archive({fs_path(source)}, fs_path(archive), "zip",
                                zip_service::PackingPassword{zip_service::ZipEncryption::aes256, "비밀"});
    const QStringList before = work_entries();
    // The first entry stands for the program name, as in the argument list of a real start.
    const QStringList arguments = {QStringLiteral("tavimorzip"), QStringLiteral("--extract-here"), archive};

    PasswordSeen cancelled;
    // This script stays alive while the second one runs. It is done by then, so its poll() returns
    // early and cannot take a dialog meant for the other.
    ModalScript cancel({answer_password(std::nullopt, cancelled)});
    queue_start_up_arguments(_window, arguments);
    ASSERT_TRUE(finish(cancel));
    QTest::qWait(200);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(cancelled.title, QStringLiteral("암호 입력"));
    EXPECT_EQ(work_entries(), before);

    PasswordSeen asked;
    BoxSeen box;
    ModalScript script({answer_password(QStringLiteral("비밀"), asked), close_box(box)});
    // The same window gets the same arguments again, which also shows that the cancelled attempt
    // does not block a later one.
    queue_start_up_arguments(_window, arguments);
    ASSERT_TRUE(finish(script));
    EXPECT_FALSE(asked.failed_shown);
    EXPECT_EQ(box.title, QStringLiteral("압축 해제 완료"));
    // Here the packed folder lands directly beside the archive, with no extra folder named 급여명세
    // around it.
    EXPECT_EQ(read_all(_work.path(QStringLiteral("급여/명세서.txt"))), QByteArray("월급"));
}

// A member that the first password does not open is asked for by name
// during the Task: its password finishes the unpacking; 취소 stops the Task,
// which takes back the member it had already written.
TEST_F(PasswordCommands, AMemberWithAnotherPasswordIsAskedForDuringTheTask)
{
    // The two passwords in one archive come from separate 7-Zip runs, so the test needs the 7zz
    // program.
    if (QStandardPaths::findExecutable(QStringLiteral("7zz")).isEmpty()) GTEST_SKIP() << "no 7zz";
    _work.file(QStringLiteral("in/a.txt"), "first member");
    _work.file(QStringLiteral("in/b.txt"), "second member");
    const QString archive = _work.path(QStringLiteral("two.zip"));
    // The first run creates two.zip with a.txt under "one", the second adds b.txt under "two".
    // Running inside "in" keeps that folder out of the member names.
    for (const auto& [password, member] : {std::pair{"-pone", "a.txt"}, std::pair{"-ptwo", "b.txt"}}) {
        QProcess zip;
        zip.setWorkingDirectory(_work.path(QStringLiteral("in")));
        zip.start(QStringLiteral("7zz"),
                  {QStringLiteral("a"), QStringLiteral("-tzip"), QString::fromLatin1(password),
                   QStringLiteral("-mem=AES256"), archive, QString::fromLatin1(member)});
        ASSERT_TRUE(zip.waitForFinished(30000));
        ASSERT_EQ(zip.exitCode(), 0);
    }

    // An empty second_answer cancels the question asked during the task. The files are relative to
    // the target folder, hence the leading "two/" from the archive's name.
    const struct {
        std::optional<QString> second_answer;
        QStringList files;
    } cases[] = {
        {QStringLiteral("two"), {QStringLiteral("two/a.txt"), QStringLiteral("two/b.txt")}},
        {std::nullopt, {}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.second_answer.value_or(QStringLiteral("<cancel>")).toStdString());
        const QString target = _work.folder(QStringLiteral("target"));
        PasswordSeen first, during;
        DialogSeen folder;
        BoxSeen box;
        // "one" is accepted before the folder dialog although it does not open b.txt, so the third
        // step meets the question that comes while the task is running.
        std::vector<ModalScript::Step> steps{answer_password(QStringLiteral("one"), first),
                                             pick_folder(target, folder),
                                             answer_password(row.second_answer, during)};
        // Only a finished unpacking ends with a box. After a cancel the extra step would wait for
        // a widget that does not come, and the script would not be done.
        if (row.second_answer) steps.push_back(close_box(box));
        ModalScript script(std::move(steps));
        _window.extract_archive(archive);
        ASSERT_TRUE(finish(script));

        EXPECT_FALSE(first.failed_shown);
        EXPECT_EQ(during.question,
                  QStringLiteral("\"two.zip\" 압축 파일의 \"b.txt\" 항목을 풀 암호를 입력하세요."));
        // In the cancelled case the list must be empty although a.txt was already unpacked.
        EXPECT_EQ(files_under(target), row.files);
        if (row.second_answer) {
            EXPECT_EQ(box.title, QStringLiteral("압축 해제 완료"));
            EXPECT_EQ(read_all(target + QStringLiteral("/two/b.txt")), QByteArray("second member"));
        } else {
            // Stopped, not failed: no box, and not even the output folder stays.
            EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
            EXPECT_EQ(test_support::status_label(_window)->text(), QStringLiteral("작업을 취소했습니다."));
            // files_under() does not see empty folders, so the target is listed once more to show
            // that the folder "two" is gone as well.
            EXPECT_EQ(QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
        }
        // Both cases use the same target; without this the files of the first would be found in
        // the second.
        QDir(target).removeRecursively();
    }
}

// An encrypted EGG of the maker's own tools opens through the same dialog.
TEST_F(PasswordCommands, AnEncryptedEggOpensThroughTheSameDialog)
{
    const QString fixture =
        QString::fromUtf8(TAVIMOR_FIXTURES_DIR) + QStringLiteral("/egg-alz/lorem_long_aes256.egg");
    if (!QFileInfo::exists(fixture)) GTEST_SKIP() << "no fixture at " << fixture.toStdString();
    // The copy's short name decides what the question shows and what the output folder is called.
    const QString archive = _work.path(QStringLiteral("lorem.egg"));
    ASSERT_TRUE(QFile::copy(fixture, archive));
    const QString target = _work.folder(QStringLiteral("target"));

    PasswordSeen first, second;
    DialogSeen folder;
    BoxSeen box;
    // The first answer lacks only the last character of the right one.
    ModalScript script({answer_password(QStringLiteral("password12345"), first),
                        answer_password(QStringLiteral("password12345!"), second),
                        pick_folder(target, folder), close_box(box)});
    _window.extract_archive(archive);
    ASSERT_TRUE(finish(script));

    EXPECT_EQ(first.question,
              QStringLiteral("\"lorem.egg\" 압축 파일은 암호로 보호되어 있습니다.\n암호를 입력하세요."));
    EXPECT_TRUE(second.failed_shown);
    EXPECT_EQ(box.title, QStringLiteral("압축 해제 완료"));
    const QByteArray text = read_all(target + QStringLiteral("/lorem/lorem_ipsum_long.txt"));
    // The digest stands for the whole expected text. A file that was not written is caught too, as
    // "<missing>" hashes to something else.
    EXPECT_EQ(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex(),
              QByteArray("d63cff6c64ab12f1c08a298f7b3a0c27f19a9822d2c6c7156d676d62265db46e"));
}

// What the packing password dialog showed and how it answered the fields.
struct PackingSeen {
    QString title;
    QString names_note;
    // True only if AES is checked and the traditional method is not. The flags start as false, so
    // a step that did not run fails the checks that expect true.
    bool aes_by_default = false;
    bool warning_hidden_at_first = false;
    bool warning_shown_for_traditional = false;
    QString empty_problem;
    QString mismatch_problem;
    // Read after both refusals, before the valid passwords are entered.
    bool open_after_refusals = false;
};

// Fills the packing dialog: first empty, then two different passwords (both
// refused, the dialog stays), then `password` twice with the method.
ModalScript::Step set_packing_password(const QString& password, bool traditional, PackingSeen& seen)
{
    // The step runs later, from the script's timer, so it copies the password. It refers to seen,
    // which has to outlive the script.
    return [password, traditional, &seen](QWidget* widget) {
        ASSERT_EQ(widget->objectName(), QStringLiteral("packingPasswordDialog"));
        auto* dialog = static_cast<QDialog*>(widget);
        seen.title = dialog->windowTitle();
        seen.names_note = dialog->findChild<QLabel*>(QStringLiteral("packingPasswordNames"))->text();
        auto* aes = dialog->findChild<QRadioButton*>(QStringLiteral("methodAes"));
        auto* zip_crypto = dialog->findChild<QRadioButton*>(QStringLiteral("methodTraditional"));
        auto* warning = dialog->findChild<QLabel*>(QStringLiteral("weakMethodWarning"));
        auto* problem = dialog->findChild<QLabel*>(QStringLiteral("packingPasswordProblem"));
        auto* first = dialog->findChild<QLineEdit*>(QStringLiteral("packingPassword"));
        auto* again = dialog->findChild<QLineEdit*>(QStringLiteral("packingPasswordAgain"));
        auto* ok = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
        EXPECT_EQ(first->echoMode(), QLineEdit::Password);
        EXPECT_EQ(again->echoMode(), QLineEdit::Password);
        seen.aes_by_default = aes->isChecked() && !zip_crypto->isChecked();
        seen.warning_hidden_at_first = warning->isHidden();

        // Both fields are still empty. click() runs the dialog's check before it returns, so the
        // message can be read on the next line.
        ok->click();
        seen.empty_problem = problem->text();
        first->setText(password);
        again->setText(password + QStringLiteral("x"));
        ok->click();
        seen.mismatch_problem = problem->text();
        // Checks the result as well as the visibility, so a dialog that had already accepted a
        // refused password would be noticed.
        seen.open_after_refusals = dialog->isVisible() && dialog->result() != QDialog::Accepted;

        if (traditional) {
            // A click sends the same signals as a user's choice, and the warning has to appear in
            // response.
            zip_crypto->click();
            seen.warning_shown_for_traditional = !warning->isHidden();
        }
        // Both fields are filled again, because the second still differs by an "x" and the step
        // should not depend on what a refusal leaves in them.
        first->setText(password);
        again->setText(password);
        ok->click();
    };
}

// Returns 7-Zip's exit code, where 0 means success, or -1 if the program did not start or took
// longer than 30 seconds.
int run_7zz(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("7zz"), arguments);
    if (!process.waitForFinished(30000)) return -1;
    return process.exitCode();
}

// Packs one folder with each method through the window, then opens the result three ways: with the
// service's password check, with a full unpacking, and with 7-Zip where it is installed.
TEST_F(PasswordCommands, PackingWithAPasswordMakesAZipOnlyThatPasswordOpens)
{
    const QString folder = _work.folder(QStringLiteral("계약서"));
    _work.file(QStringLiteral("계약서/본문.txt"), std::string(20000, 'k'));
    // An empty member has no contents to compare, so it is checked separately below: it must come
    // back as an empty file.
    _work.file(QStringLiteral("계약서/빈.txt"), "");
    const QString password = QStringLiteral("비밀번호 2026!");
    // Without 7zz only the cross-check at the end of the loop is left out; the rest of the test
    // still runs.
    const bool have_7zz = !QStandardPaths::findExecutable(QStringLiteral("7zz")).isEmpty();

    const struct {
        bool traditional;
        const char* archive;
        const char* method; // as 7-Zip names it
    } cases[] = {
        {false, "aes.zip", "AES-256"},
        {true, "zipcrypto.zip", "ZipCrypto"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.archive);
        // The window serves both cases, so the list is emptied first and holds just this one
        // folder each time.
        _window.clear_paths();
        _window.add_paths({folder});
        // Has to be set before the click on compress: it limits the save dialog to the ZIP filter
        // and brings up the password dialog after it.
        test_support::named<QCheckBox>(_window, "passwordCheck")->setChecked(true);
        const QString archive = _work.path(QString::fromUtf8(row.archive));

        DialogSeen save;
        PackingSeen seen;
        BoxSeen box;
        ModalScript script({pick_file(archive, save), set_packing_password(password, row.traditional, seen),
                            close_box(box)});
        test_support::compress_nav(_window)->click();
        ASSERT_TRUE(finish(script));

        EXPECT_EQ(save.name_filters, QStringList({QStringLiteral("ZIP 압축 파일 (*.zip)")}));
        EXPECT_EQ(seen.title, QStringLiteral("암호 설정"));
        EXPECT_TRUE(seen.names_note.contains(QStringLiteral("이름은 암호 없이도 보입니다")))
            << seen.names_note.toStdString();
        EXPECT_TRUE(seen.aes_by_default);
        EXPECT_TRUE(seen.warning_hidden_at_first);
        // With AES the step does not touch the method, so the flag stays false; with the
        // traditional method the warning must have appeared.
        EXPECT_EQ(seen.warning_shown_for_traditional, row.traditional);
        EXPECT_EQ(seen.empty_problem, QStringLiteral("암호를 입력하세요."));
        EXPECT_EQ(seen.mismatch_problem, QStringLiteral("두 암호가 서로 다릅니다. 다시 입력하세요."));
        EXPECT_TRUE(seen.open_after_refusals);
        EXPECT_EQ(box.title, QStringLiteral("압축 완료"));

        const std::string right = password.toStdString();
        EXPECT_TRUE(zip_service::archive_needs_password(fs_path(archive)));
        EXPECT_TRUE(zip_service::password_opens_archive(fs_path(archive), right));
        // The traditional check byte lets one wrong password in 256 through:
        // of sixteen, hardly any may pass (all would, were the check broken).
        int passing = 0;
        for (int i = 0; i < 16; ++i)
            passing += zip_service::password_opens_archive(fs_path(archive), right + "?" + std::to_string(i));
        // Sixteen tries at 1 in 256 let about 0.06 wrong passwords through on average. Three or
        // more would come about once in 30,000 runs, so a limit of two hardly ever fails by
        // chance.
        EXPECT_LE(passing, 2);
        // Without a password callback the service must throw, and the next check shows that it
        // does so without leaving the output folder behind.
        EXPECT_THROW(
            zip_service::extract_archive(fs_path(archive), fs_path(_work.path(QStringLiteral("none")))),
            zip_service::InvalidValueError);
        EXPECT_FALSE(QFileInfo::exists(_work.path(QStringLiteral("none"))));
        const QString out = _work.path(QStringLiteral("out"));
        // The callback gives the right password whenever it is asked, whichever member the request
        // is for.
        zip_service::extract_archive(
            fs_path(archive), fs_path(out),
            [&](const zip_service::PasswordRequest&) { return std::optional(right); });
        EXPECT_EQ(read_all(out + QStringLiteral("/계약서/본문.txt")), QByteArray(20000, 'k'));
        // A file that was not unpacked would read as "<missing>" here and fail.
        EXPECT_EQ(read_all(out + QStringLiteral("/계약서/빈.txt")), QByteArray());
        // The second case unpacks into the same path and has to start without the first one's
        // files.
        QDir(out).removeRecursively();

        if (have_7zz) {
            // The "t" command decrypts and checks each member without writing files, so another
            // program confirms that the archive is readable.
            EXPECT_EQ(run_7zz({QStringLiteral("t"), QStringLiteral("-p") + password, archive}), 0);
            EXPECT_NE(run_7zz({QStringLiteral("t"), QStringLiteral("-pwrong"), archive}), 0);
            QProcess list;
            // With -slt each property stands on its own line, which gives a fixed text such as
            // "Method = AES-256" to look for. Whatever follows on that line is not compared.
            list.start(QStringLiteral("7zz"), {QStringLiteral("l"), QStringLiteral("-slt"), archive});
            ASSERT_TRUE(list.waitForFinished(30000));
            EXPECT_TRUE(QString::fromUtf8(list.readAllStandardOutput())
                            .contains(QStringLiteral("Method = ") + QString::fromLatin1(row.method)));
        }
    }
}

// With the check on, a name typed with a TAR extension is refused before
// any password is asked for; cancelling the password dialog makes nothing.
TEST_F(PasswordCommands, APasswordIsForZipAlone)
{
    _window.add_paths({_work.file(QStringLiteral("a.txt"), "alpha")});
    test_support::named<QCheckBox>(_window, "passwordCheck")->setChecked(true);
    // Holds only a.txt, so an archive left by either attempt would show in the last check.
    const QStringList before = work_entries();

    DialogSeen save;
    BoxSeen box;
    // The box must be the very next modal widget after the save dialog. Were the password dialog
    // to come first, close_box() would fail, as it accepts nothing but a message box.
    ModalScript typed_tar({pick_file(_work.path(QStringLiteral("a.tar.gz")), save), close_box(box)});
    test_support::compress_nav(_window)->click();
    ASSERT_TRUE(finish(typed_tar));
    EXPECT_EQ(box.icon, QMessageBox::Warning);
    EXPECT_EQ(box.text, QStringLiteral("암호는 ZIP 압축 파일에만 설정할 수 있습니다."));

    // This step is written in place because it records nothing; it only checks which dialog came
    // and rejects it.
    ModalScript cancelled({pick_file(_work.path(QStringLiteral("a.zip")), save), [](QWidget* widget) {
                               EXPECT_EQ(widget->objectName(), QStringLiteral("packingPasswordDialog"));
                               static_cast<QDialog*>(widget)->reject();
                           }});
    test_support::compress_nav(_window)->click();
    ASSERT_TRUE(finish(cancelled));
    // Gives an unexpected dialog or task time to appear before the checks below look for one.
    QTest::qWait(100);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_FALSE(task_running(_window));
    EXPECT_EQ(work_entries(), before);
}

} // namespace
