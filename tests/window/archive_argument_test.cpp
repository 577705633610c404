// The start-up options of the file manager's actions: how the arguments are
// sorted, and each action through the window with the real engine.
#include "archive_argument.h"
#include "archive_view_support.h"
#include "main_window.h"
#include "modal_script.h"
#include "window_task_fixture.h"
#include "window_test_support.h"

#include "zip_service.h"

#include <QApplication>
#include <QDialog>
#include <QFileInfo>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace test_support;

namespace {

class StartUpActions : public WindowTaskFixture {
protected:
    // A ZIP of one folder, 자료/표.txt, beside nothing else.
    QString one_folder_zip(const QString& name)
    {
        const QString source = _work.folder(QStringLiteral("src/자료"));
        _work.file(QStringLiteral("src/자료/표.txt"), "표");
        const QString archive = _work.path(name);
        _work.folder(QFileInfo(name).path());
        zip_service::create_archive({fs_path(source)}, fs_path(archive), "zip");
        return archive;
    }

    // Starts the window with these arguments and answers the steps. True
    // once they are answered, no task runs and nothing else opened: a modal
    // widget beyond the steps fails the case and is closed, so that it
    // cannot hold the case up.
    static bool start_expecting(MainWindow& window, const QStringList& arguments,
                                std::vector<ModalScript::Step> steps)
    {
        const std::size_t expected = steps.size();
        steps.push_back([](QWidget* widget) {
            ADD_FAILURE() << "unexpected " << widget->metaObject()->className() << " \""
                          << widget->windowTitle().toStdString() << '"';
            static_cast<QDialog*>(widget)->reject();
        });
        ModalScript script(std::move(steps));
        queue_start_up_arguments(window, QStringList{QStringLiteral("tavimorzip")} + arguments);
        if (!QTest::qWaitFor([&] { return script.answered() >= expected && !task_running(window); }, 30000))
            return false;
        QTest::qWait(100); // a further box would open at once
        return script.answered() == expected && !task_running(window);
    }
};

QStringList names_in(const QString& archive)
{
    QStringList names;
    for (const zip_service::ArchiveEntry& entry : zip_service::list_archive(fs_path(archive))) {
        QString name = QString::fromStdString(entry.name);
        if (name.endsWith(u'/')) name.chop(1);
        names << (entry.kind == zip_service::EntryKind::folder ? name + u'/' : name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST_F(StartUpActions, TheFirstArgumentChoosesTheActionAndThePathsAreSortedForIt)
{
    const QString archive = one_folder_zip(QStringLiteral("a.zip"));
    const QString other = one_folder_zip(QStringLiteral("b.zip"));
    const QString text = _work.file(QStringLiteral("메모.txt"), "x");
    const QString docs = _work.folder(QStringLiteral("docs"));
    const QString missing = _work.path(QStringLiteral("없음.zip"));
    using A = StartUpAction;
    const struct {
        QStringList arguments;
        StartUpAction action;
        QString archive;
        QStringList to_pack;
        QStringList missing;
        QStringList left_alone;
    } cases[] = {
        {{archive, docs}, A::open, archive, {docs}, {}, {}},
        {{"--extract-here", archive}, A::extract_here, archive, {}, {}, {}},
        {{"--extract-to", archive}, A::extract_to, archive, {}, {}, {}},
        // Unpacking takes one path, whatever it is (the unpacking says what
        // is wrong with it), and leaves the others alone.
        {{"--extract-here", missing, text, other}, A::extract_here, text, {}, {missing}, {other}},
        {{"--extract-to", docs, archive}, A::extract_to, docs, {}, {}, {archive}},
        // Packing takes every path, archives too.
        {{"--compress", archive, docs, missing, text}, A::compress, {}, {archive, docs, text}, {missing}, {}},
        {{"--compress"}, A::compress, {}, {}, {}, {}},
        // Only the first argument is an option.
        {{archive, "--compress"}, A::open, archive, {}, {"--compress"}, {}},
        {{"--pack", docs}, A::open, {}, {docs}, {"--pack"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        const StartUpArguments sorted = sort_start_up_arguments(QStringList{"tavimorzip"} + c.arguments);
        EXPECT_EQ(sorted.action, c.action);
        EXPECT_EQ(sorted.archive, c.archive);
        EXPECT_EQ(sorted.to_pack, c.to_pack);
        EXPECT_EQ(sorted.missing, c.missing);
        EXPECT_EQ(sorted.left_alone, c.left_alone);
    }
}

// No dialog, only the result: the archive's one folder lands beside it, and
// the window shows what the archive holds.
TEST_F(StartUpActions, ExtractHereUnpacksBesideTheArchiveShowingOnlyTheResult)
{
    const QString archive = one_folder_zip(QStringLiteral("보관/자료 모음.zip"));
    BoxSeen box;
    ASSERT_TRUE(start_expecting(_window, {"--extract-here", archive}, {close_box(box)}));

    EXPECT_EQ(box.title, QStringLiteral("압축 해제 완료"));
    const QString landed = _work.path(QStringLiteral("보관/자료"));
    EXPECT_EQ(box.text, QStringLiteral("압축 파일을 안전하게 해제했습니다.\n\n저장 위치:\n") +
                            QDir::toNativeSeparators(landed));
    QFile unpacked(landed + QStringLiteral("/표.txt"));
    ASSERT_TRUE(unpacked.open(QIODevice::ReadOnly));
    EXPECT_EQ(unpacked.readAll(), QByteArray("표"));
    EXPECT_FALSE(archive_view(_window)->isHidden());
    EXPECT_EQ(archive_view(_window)->archive(), QDir::toNativeSeparators(archive));
}

TEST_F(StartUpActions, ExtractToAsksForTheFolderFirst)
{
    const QString archive = one_folder_zip(QStringLiteral("a.zip"));
    const QString target = _work.folder(QStringLiteral("target"));
    DialogSeen folder;
    BoxSeen box;
    ASSERT_TRUE(
        start_expecting(_window, {"--extract-to", archive}, {pick_folder(target, folder), close_box(box)}));

    EXPECT_EQ(folder.title, QStringLiteral("압축 해제 위치 선택"));
    EXPECT_EQ(folder.file_mode, QFileDialog::Directory);
    EXPECT_EQ(box.title, QStringLiteral("압축 해제 완료"));
    EXPECT_TRUE(QFileInfo::exists(target + QStringLiteral("/a/자료/표.txt")));
}

// The paths, an archive among them, are listed and packed into one archive
// named in the save dialog.
TEST_F(StartUpActions, CompressListsThePathsAndAsksWhereToSave)
{
    const QString archive = one_folder_zip(QStringLiteral("a.zip"));
    const QString docs = _work.folder(QStringLiteral("docs"));
    _work.file(QStringLiteral("docs/회의록.txt"), "회의");
    const QString output = _work.path(QStringLiteral("묶음.zip"));
    DialogSeen save;
    BoxSeen box;
    ASSERT_TRUE(
        start_expecting(_window, {"--compress", archive, docs}, {pick_file(output, save), close_box(box)}));

    EXPECT_EQ(_window.paths(), QStringList({archive, docs}));
    EXPECT_EQ(save.title, QStringLiteral("압축 파일 저장"));
    EXPECT_EQ(save.accept_mode, QFileDialog::AcceptSave);
    EXPECT_EQ(box.title, QStringLiteral("압축 완료"));
    EXPECT_EQ(names_in(output), QStringList({QStringLiteral("a.zip"), QStringLiteral("docs/"),
                                             QStringLiteral("docs/회의록.txt")}));
    EXPECT_TRUE(archive_view(_window)->isHidden()) << "the archive was packed, not opened";
}

// What cannot be done is said in a box, and nothing follows it.
TEST_F(StartUpActions, WhatCannotBeDoneIsSaidAndNothingElseOpens)
{
    const QString missing = _work.path(QStringLiteral("없음.zip"));
    const QString text = _work.file(QStringLiteral("메모.txt"), "그냥 글");
    const QString archive = one_folder_zip(QStringLiteral("a.zip"));
    const QString other = _work.file(QStringLiteral("b.txt"), "b");
    const QString not_found = QStringLiteral("다음 경로를 찾을 수 없습니다:\n");
    const struct {
        QStringList arguments;
        std::vector<std::pair<QString, QString>> boxes; // title, start of the text
    } cases[] = {
        {{"--extract-here", missing}, {{"파일 없음", not_found + missing}}},
        {{"--extract-to", missing}, {{"파일 없음", not_found + missing}}},
        {{"--compress", missing}, {{"파일 없음", not_found + missing}}},
        {{"--extract-here", text}, {{"작업 실패", "현재 버전에서 해제할 수 없는 압축 형식입니다."}}},
        {{"--extract-to", text}, {{"작업 실패", "현재 버전에서 해제할 수 없는 압축 형식입니다."}}},
        // The archive is still unpacked; the other path is named as left alone.
        {{"--extract-here", archive, other},
         {{"압축 해제", "압축 파일은 한 번에 하나씩 풀 수 있습니다. 다음 경로는 건너뜁니다:\n" + other},
          {"압축 해제 완료", "압축 파일을 안전하게 해제했습니다."}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        MainWindow window;
        std::vector<BoxSeen> seen(c.boxes.size());
        std::vector<ModalScript::Step> steps;
        for (BoxSeen& box : seen) steps.push_back(close_box(box));
        EXPECT_TRUE(start_expecting(window, c.arguments, steps));
        for (std::size_t i = 0; i < seen.size(); ++i) {
            EXPECT_EQ(seen[i].title, c.boxes[i].first);
            EXPECT_TRUE(seen[i].text.startsWith(c.boxes[i].second)) << seen[i].text.toStdString();
        }
        EXPECT_TRUE(window.paths().isEmpty());
    }
    EXPECT_TRUE(QFileInfo::exists(_work.path(QStringLiteral("자료/표.txt"))));
    EXPECT_FALSE(QFileInfo::exists(_work.path(QStringLiteral("메모"))));
}
