// The compress and extract commands: ask for the target, then hand the
// engine's work to the window's task status as a Task.
#include "main_window.h"

#include "failure_text.h"
#include "packing_password_dialog.h"
#include "path_text.h"
#include "task_status.h"
#include "unpacking_task.h"
#include "wipe_text.h"
#include "zip_service.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QStandardPaths>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace {

QString from_utf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// "TGZ 압축 파일 (*.tgz)"; the first creatable kind is where the save dialog
// starts and the fallback for a filter that matches none.
QString save_filter(const zip_service::ArchiveKind& kind)
{
    return from_utf8(kind.label) + QStringLiteral(" 압축 파일 (*") + from_utf8(kind.extension) +
           QLatin1Char(')');
}

// "*.zip *.jar ..." for the kinds the open dialog offers that `keep` keeps.
template <typename Keep>
QString open_patterns(Keep keep)
{
    QStringList patterns;
    for (const zip_service::ArchiveKind& kind : zip_service::ARCHIVE_KINDS) {
        if (kind.extension.empty() || !keep(kind)) continue;
        patterns << QLatin1Char('*') + from_utf8(kind.extension);
    }
    return patterns.join(QLatin1Char(' '));
}

QString extract_filter()
{
    using zip_service::ArchiveCompression;
    using zip_service::ArchiveContainer;
    using zip_service::ArchiveKind;
    const auto of = [](ArchiveContainer container) {
        return [container](const ArchiveKind& kind) {
            return kind.container == container && kind.compression != ArchiveCompression::lone;
        };
    };
    const auto lone = [](const ArchiveKind& kind) { return kind.compression == ArchiveCompression::lone; };
    return QStringLiteral("지원 압축 파일 (") + open_patterns([](const ArchiveKind&) { return true; }) +
           QStringLiteral(");;") + QStringLiteral("ZIP 및 JAR (") + open_patterns(of(ArchiveContainer::zip)) +
           QStringLiteral(");;") + QStringLiteral("TAR 계열 (") + open_patterns(of(ArchiveContainer::tar)) +
           QStringLiteral(");;") + QStringLiteral("7Z, RAR 및 기타 (") +
           open_patterns(of(ArchiveContainer::other)) + QStringLiteral(");;") +
           QStringLiteral("단일 압축 파일 (") + open_patterns(lone) + QStringLiteral(");;") +
           QStringLiteral("모든 파일 (*)");
}

// The packing password of one Task, wiped when the Task's last copy goes.
struct TaskPackingPassword {
    zip_service::PackingPassword value;
    TaskPackingPassword() = default;
    TaskPackingPassword(const TaskPackingPassword&) = delete;
    TaskPackingPassword& operator=(const TaskPackingPassword&) = delete;
    ~TaskPackingPassword() { wipe_text(value.password); }
};

const char* const DEFAULT_BASE_NAME = "TavimorArchive";

// The platform's download folder: on Linux desktops the one the XDG user
// folders name ("~/다운로드" on a Korean desktop), elsewhere ~/Downloads.
QString downloads_folder()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    return folder.isEmpty() ? QDir::home().filePath(QStringLiteral("Downloads")) : folder;
}

bool ends_with(const QString& name, std::string_view extension)
{
    return name.endsWith(from_utf8(extension), Qt::CaseInsensitive);
}

// The saved name and the kind it is written as, from what the save dialog
// returned. Qt's dialog swaps only the last suffix when a filter is chosen,
// so the TAR.GZ filter turns "a.zip" into "a.gz": that half extension is the
// filter's, not a name part. A name typed with the extension of another
// creatable kind ("자료.tar.gz" under the ZIP filter) is written as that kind;
// ".zip" is what the proposed name always ends in, so it says nothing and the
// filter decides.
std::pair<QString, const zip_service::ArchiveKind*>
saved_name_and_kind(QString name, const zip_service::ArchiveKind& filter)
{
    const std::string_view full = filter.extension;
    const std::string_view last = full.substr(std::min(full.rfind('.'), full.size()));
    if (last.size() < full.size() && ends_with(name, last) && !ends_with(name, full))
        name.chop(static_cast<qsizetype>(last.size()));

    const zip_service::ArchiveKind* typed = nullptr;
    for (const zip_service::ArchiveKind& kind : zip_service::CREATE_ARCHIVE_FORMATS) {
        if (kind.key == "zip" || !ends_with(name, kind.extension)) continue;
        if (!typed || kind.extension.size() > typed->extension.size()) typed = &kind;
    }
    return {name, typed ? typed : &filter};
}

} // namespace

QString MainWindow::_default_archive_path() const
{
    QString base = QString::fromUtf8(DEFAULT_BASE_NAME);
    if (paths().size() == 1) {
        const QFileInfo item(paths().front());
        const QString name = item.fileName();
        QString candidate =
            item.isDir()
                ? name
                : QString::fromStdString(zip_service::split_last_extension(name.toStdString()).first);
        candidate = candidate.trimmed();
        if (!candidate.isEmpty()) base = candidate;
    }
    return QDir(downloads_folder()).filePath(base + QStringLiteral(".zip"));
}

void MainWindow::compress_items()
{
    if (paths().isEmpty()) {
        QMessageBox::information(this, QStringLiteral("압축할 항목 없음"),
                                 QStringLiteral("먼저 압축할 파일이나 폴더를 추가하세요."));
        return;
    }

    const QString proposed = _default_archive_path();
    // A password is a ZIP's alone: with it, ZIP is the only kind offered.
    const bool with_password = password_check->isChecked();
    QStringList filters;
    for (const zip_service::ArchiveKind& kind : zip_service::CREATE_ARCHIVE_FORMATS)
        if (!with_password || kind.container == zip_service::ArchiveContainer::zip)
            filters << save_filter(kind);

    QString chosen_filter;
    const QString file_name = QFileDialog::getSaveFileName(
        this, QStringLiteral("압축 파일 저장"), proposed, filters.join(QStringLiteral(";;")), &chosen_filter);
    if (file_name.isEmpty()) return;

    const zip_service::ArchiveKind* filter = &zip_service::CREATE_ARCHIVE_FORMATS.front();
    for (const zip_service::ArchiveKind& kind : zip_service::CREATE_ARCHIVE_FORMATS) {
        if (chosen_filter == save_filter(kind)) {
            filter = &kind;
            break;
        }
    }
    const auto [name, format] = saved_name_and_kind(file_name, *filter);

    if (with_password && format->container != zip_service::ArchiveContainer::zip) {
        QMessageBox::warning(this, QStringLiteral("암호 설정"),
                             QStringLiteral("암호는 ZIP 압축 파일에만 설정할 수 있습니다."));
        return;
    }
    const std::string key(format->key);
    const std::filesystem::path output = zip_service::ensure_archive_extension(to_fs_path(name), key);

    // The dialog asked about replacing only the name it was given; a file at
    // the name as fixed for the format (keep.tar.gz saved as ZIP is keep.zip)
    // is replaced only when the user says so.
    if (zip_service::replaces_unnamed_file(to_fs_path(file_name), output)) {
        const auto answer = QMessageBox::question(
            this, QStringLiteral("파일 덮어쓰기"),
            QStringLiteral("확장자를 고친 이름의 파일이 이미 있습니다:\n") + to_native_text(output) +
                QStringLiteral("\n\n이 파일을 덮어쓰시겠습니까?"),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes) return;
    }

    // Asked after the target is known and kept by the Task alone, which wipes it.
    auto encryption = std::make_shared<TaskPackingPassword>();
    if (with_password) {
        auto chosen = PackingPasswordDialog::ask(this, to_native_text(output.filename()));
        if (!chosen) return;
        encryption->value = *chosen;
        wipe_text(chosen->password);
    }

    // The Task works on its own copy of the items: the list may change while it runs.
    std::vector<std::filesystem::path> sources;
    sources.reserve(static_cast<std::size_t>(paths().size()));
    for (const QString& item : paths()) sources.push_back(to_fs_path(item));

    Task task = [sources, output, key, encryption](const ProgressReport& report) {
        try {
            if (encryption->value.method == zip_service::ZipEncryption::none)
                return to_native_text(zip_service::create_archive(sources, output, key, report));
            return to_native_text(
                zip_service::create_archive(sources, output, key, encryption->value, report));
        } catch (...) {
            rethrow_naming_archive(output);
        }
    };
    const QString display = from_utf8(format->label);
    _status->start_task(std::move(task), display + QStringLiteral(" 압축 진행 중..."),
                        QStringLiteral("압축 완료"), display + QStringLiteral(" 압축 파일을 만들었습니다."),
                        TaskStatus::ResultFolder::holding_result);
}

void MainWindow::extract_archive(const QString& archive_file)
{
    if (const auto archive = _archive_to_open(archive_file))
        unpack_to_chosen_folder(this, *_status, *archive, {});
}

std::optional<std::filesystem::path> MainWindow::_archive_to_open(const QString& archive_file)
{
    namespace fs = std::filesystem;
    fs::path archive;
    if (archive_file.isEmpty()) {
        const QString picked = QFileDialog::getOpenFileName(this, QStringLiteral("압축 해제할 파일 선택"),
                                                            downloads_folder(), extract_filter());
        if (picked.isEmpty()) return std::nullopt;
        archive = to_fs_path(picked);
    } else {
        std::error_code error;
        fs::path given = fs::absolute(zip_service::expand_user(to_fs_path(archive_file)), error);
        fs::path resolved = error ? given : fs::weakly_canonical(given, error);
        if (error) resolved = given;
        if (!fs::is_regular_file(resolved, error)) {
            QMessageBox::warning(this, QStringLiteral("파일 없음"),
                                 QStringLiteral("압축 파일을 찾을 수 없습니다.\n") +
                                     to_native_text(resolved));
            return std::nullopt;
        }
        archive = resolved;
    }

    // What is no archive, or visibly a broken one, is said before the user
    // picks a folder for it.
    try {
        zip_service::probe_archive(archive);
    } catch (const std::exception& failure) {
        QMessageBox::critical(this, QStringLiteral("작업 실패"), failure_text(failure));
        return std::nullopt;
    }
    return archive;
}
