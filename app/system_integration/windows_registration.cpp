/*
 * Builds, without touching the registry, the ordered list of values that announces the program as
 * an archive handler. The strings shared by several entries are derived from the executable path
 * first; then come the program's own class with its menu actions, the entries under Applications
 * and Capabilities, and two values for each supported extension. The value that points to the
 * Capabilities key comes last, after what it refers to.
 */
#include "windows_registration.h"

#include "zip_service.h"

namespace system_integration {

std::vector<RegistryValue> windows_registration_values(const std::string& executable)
{
    // For C:\T\a.exe this gives "C:\T\a.exe" "%1", quotes included. The shell puts the file's path
    // in place of %1, and the quotes keep paths with spaces in one argument.
    const std::string command = '"' + executable + "\" \"%1\"";
    // The number after the comma selects an icon in the executable; 0 is the first.
    const std::string icon = '"' + executable + "\",0";
    const std::size_t cut = executable.find_last_of("\\/");
    // C:\T\a.exe gives a.exe; a path without a separator is used whole.
    const std::string name = cut == std::string::npos ? executable : executable.substr(cut + 1);
    const std::string prog_id = PROG_ID;
    const std::string app_name = APP_NAME;
    const std::string classes = "Software\\Classes\\";
    const std::string prog_key = classes + prog_id;
    const std::string capabilities = "Software\\" + app_name + "\\Capabilities";
    const std::string associations = capabilities + "\\FileAssociations";

    std::vector<RegistryValue> values = {
        {prog_key, "", "압축 파일"},
        {prog_key + "\\DefaultIcon", "", icon},
        {prog_key + "\\shell\\open\\command", "", command},
        {prog_key + "\\shell\\extract", "MUIVerb", "TavimorZIP으로 압축 해제"},
        {prog_key + "\\shell\\extract", "Icon", executable},
        {prog_key + "\\shell\\extract\\command", "", command},
    };
    // The file manager's actions: the program started with the action's
    // option before the archive.
    const struct {
        const char* verb;
        const char* label;
        const char* option;
    } actions[] = {
        {"extract_here", "여기에 풀기", "--extract-here"},
        {"extract_to", "폴더에 풀기…", "--extract-to"},
        {"compress", "압축하기", "--compress"},
    };
    for (const auto& action : actions) {
        const std::string verb = prog_key + "\\shell\\" + action.verb;
        values.push_back({verb, "MUIVerb", action.label});
        values.push_back({verb, "Icon", executable});
        // For compress the command becomes "C:\T\a.exe" --compress "%1".
        values.push_back({verb + "\\command", "", '"' + executable + "\" " + action.option + " \"%1\""});
    }
    values.push_back({classes + "Applications\\" + name, "FriendlyAppName", app_name});
    values.push_back({classes + "Applications\\" + name + "\\shell\\open\\command", "", command});
    values.push_back({capabilities, "ApplicationName", app_name});
    values.push_back({capabilities, "ApplicationDescription", "압축 파일 생성 및 해제 프로그램"});
    values.push_back({associations, ".zip", prog_id});
    for (std::string_view view : zip_service::OPEN_ARCHIVE_EXTENSIONS) {
        const std::string extension(view);
        // Under OpenWithProgids the value's name carries the ProgID, so the data stays empty. This
        // adds a candidate and leaves the extension's default value alone.
        values.push_back({classes + extension + "\\OpenWithProgids", prog_id, ""});
        values.push_back({associations, extension, prog_id});
    }
    // The data is itself a key path, relative to the same root, where Windows looks up the
    // capabilities.
    values.push_back({"Software\\RegisteredApplications", app_name, capabilities});
    return values;
}

} // namespace system_integration
