#include "system_integration.h"

#include "zip_service.h"

#include <QDir>

namespace system_integration {
namespace {

const QString UNSUPPORTED_MESSAGE = QStringLiteral("현재 운영체제에서는 자동 등록을 지원하지 않습니다.");
const QString WINDOWS_FAILED_PREFIX = QStringLiteral("Windows 연결 프로그램 등록에 실패했습니다.\n");
const QString WINDOWS_DONE_MESSAGE =
    QStringLiteral("우클릭 메뉴와 ‘연결 프로그램’ 목록에 등록했습니다.\n\n"
                   "Windows 보안 정책상 기본 앱은 사용자가 최종 선택해야 합니다. "
                   "이어서 열리는 기본 앱 설정에서 TavimorZIP을 선택하세요.");
const QString NO_BUNDLE_MESSAGE = QStringLiteral("설치된 .app에서 실행한 뒤 다시 눌러주세요. "
                                                 "개발 실행 상태에서는 연결 프로그램 등록이 불가능합니다.");
const QString NO_TOOL_MESSAGE = QStringLiteral("macOS LaunchServices 등록 도구를 찾지 못했습니다.");
const QString MACOS_FAILED_PREFIX = QStringLiteral("연결 프로그램 등록에 실패했습니다.\n");
const QString UNKNOWN_ERROR = QStringLiteral("알 수 없는 오류");
const QString TOOL_NOT_STARTED = QStringLiteral("LaunchServices 등록 도구를 실행하지 못했습니다.");
const QString MACOS_DONE_MESSAGE = QStringLiteral(
    "압축 파일의 ‘연결 프로그램’ 목록에 등록했습니다.\n\n"
    "Finder에서 압축 파일을 우클릭 → 연결 프로그램 → TavimorZIP을 선택하세요. "
    "항상 이 앱으로 열려면 ‘정보 가져오기’의 ‘다음으로 열기’에서 선택 후 ‘모두 변경’을 누르세요.");

// Newer systems keep the tool under CoreServices; older ones only under
// ApplicationServices.
constexpr std::array<const char*, 2> LSREGISTER_PATHS = {
    "/System/Library/Frameworks/CoreServices.framework/Frameworks/LaunchServices.framework/"
    "Support/lsregister",
    "/System/Library/Frameworks/ApplicationServices.framework/Frameworks/"
    "LaunchServices.framework/Support/lsregister",
};

// The extension of one path component: from its last dot to its end, unless
// that dot is the first or the last character.
QString extension_of(const QString& component)
{
    const qsizetype dot = component.lastIndexOf(u'.');
    if (dot <= 0 || dot == component.size() - 1) return {};
    return component.mid(dot);
}

} // namespace

bool registration_supported(OperatingSystem system)
{
    return system == OperatingSystem::windows || system == OperatingSystem::macos;
}

RegistrationResult register_file_associations() { return register_file_associations(current_services()); }

RegistrationResult register_file_associations(PlatformServices& services)
{
    switch (services.operating_system()) {
    case OperatingSystem::windows: return _register_windows(services);
    case OperatingSystem::macos: return _register_macos(services);
    case OperatingSystem::other: break;
    }
    return {false, UNSUPPORTED_MESSAGE};
}

void open_default_apps_settings() { open_default_apps_settings(current_services()); }

void open_default_apps_settings(PlatformServices& services)
{
    // Neither call can tell the user anything useful when it fails: the
    // registration itself has already succeeded and been announced.
    switch (services.operating_system()) {
    case OperatingSystem::windows: services.open_uri(QStringLiteral("ms-settings:defaultapps")); break;
    case OperatingSystem::macos:
        services.run(QStringLiteral("open"),
                     {QStringLiteral("-b"), QStringLiteral("com.apple.systempreferences")});
        break;
    case OperatingSystem::other: break;
    }
}

QString _executable_path() { return _executable_path(current_services()); }

QString _executable_path(PlatformServices& services) { return services.executable_path(); }

void set_value(PlatformServices& services, RegistryRoot root, const QString& key_path,
               const QString& value_name, const QString& data)
{
    services.write_registry_string(root, key_path, value_name, data);
}

RegistrationResult _register_windows(PlatformServices& services)
{
    const std::string exe = _executable_path(services).toStdString();
    try {
        for (const RegistryValue& value : windows_registration_values(exe))
            set_value(services, RegistryRoot::current_user, QString::fromStdString(value.key),
                      QString::fromStdString(value.name), QString::fromStdString(value.data));
    } catch (const RegistryError& error) {
        // What was written stays written; a second attempt writes it again.
        return {false, WINDOWS_FAILED_PREFIX + QString::fromUtf8(error.what())};
    }

    // Refreshes the shell's icons. Its output, its status and even its absence
    // change nothing about the registration.
    services.run_captured(QStringLiteral("ie4uinit.exe"), {QStringLiteral("-show")});

    return {true, WINDOWS_DONE_MESSAGE};
}

std::optional<QString> _mac_app_bundle() { return _mac_app_bundle(_executable_path(current_services())); }

std::optional<QString> _mac_app_bundle(const QString& executable_path)
{
    static const QString app = QStringLiteral(".app").toCaseFolded();
    QString path = QDir::fromNativeSeparators(executable_path);
    while (!path.isEmpty()) {
        const qsizetype slash = path.lastIndexOf(u'/');
        const QString component = path.mid(slash + 1);
        if (extension_of(component).toCaseFolded() == app) return QDir::toNativeSeparators(path);
        if (slash < 0) break;
        // Step to the parent; the root "/" itself has no name to test.
        path = path.left(slash);
    }
    return std::nullopt;
}

RegistrationResult _register_macos(PlatformServices& services)
{
    const std::optional<QString> bundle = _mac_app_bundle(_executable_path(services));
    if (!bundle) return {false, NO_BUNDLE_MESSAGE};

    QString tool;
    for (const char* candidate : LSREGISTER_PATHS) {
        if (services.path_exists(QString::fromUtf8(candidate))) {
            tool = QString::fromUtf8(candidate);
            break;
        }
    }
    if (tool.isEmpty()) return {false, NO_TOOL_MESSAGE};

    const ProcessOutput output = services.run_captured(tool, {QStringLiteral("-f"), *bundle});
    if (!output.started) {
        // Without this the zero status of a process that never ran would be
        // announced as a successful registration.
        return {false, MACOS_FAILED_PREFIX + TOOL_NOT_STARTED};
    }
    if (output.exit_code != 0) {
        QString detail = QString::fromUtf8(output.standard_error).trimmed();
        if (detail.isEmpty()) detail = QString::fromUtf8(output.standard_output).trimmed();
        if (detail.isEmpty()) detail = UNKNOWN_ERROR;
        return {false, MACOS_FAILED_PREFIX + detail};
    }
    return {true, MACOS_DONE_MESSAGE};
}

} // namespace system_integration
