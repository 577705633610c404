#include "unpacking_task.h"

#include "zip_service.h"

Task unpacking_task(const std::filesystem::path& archive, const std::filesystem::path& output,
                    const QStringList& members, std::shared_ptr<TaskPasswords> passwords,
                    const QString& shown_result)
{
    zip_service::ExtractOptions options;
    // Picked from the listing, not typed: "*" and "?" are the names' own.
    options.members.wildcards = false;
    for (const QString& member : members) options.members.names.push_back(member.toStdString());
    return [archive, output, options, passwords, shown_result](const ProgressReport& report) {
        zip_service::ExtractOptions run = options;
        run.report_progress = report;
        run.ask_password = [&passwords](const zip_service::PasswordRequest& request) {
            return passwords->answer(request);
        };
        zip_service::extract_archive(archive, output, run);
        return shown_result;
    };
}
