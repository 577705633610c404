// The real services: processes and URIs through Qt, the registry through the
// Win32 file on Windows.
#include "platform_services.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

namespace system_integration {
namespace {

class SystemServices final : public PlatformServices {
public:
    // The platform is fixed when the program is compiled, so a caller that wants to take another
    // system's path must go through a ServicesOverride.
    OperatingSystem operating_system() const override
    {
#if defined(Q_OS_WIN)
        return OperatingSystem::windows;
#elif defined(Q_OS_MACOS)
        return OperatingSystem::macos;
#else
        return OperatingSystem::other;
#endif
    }

    QString executable_path() const override
    {
        // canonicalFilePath() resolves symbolic links but returns an empty string when the file
        // does not exist, hence the fallback below.
        const QFileInfo info(QCoreApplication::applicationFilePath());
        QString path = info.canonicalFilePath();
        if (path.isEmpty()) // the file is gone; the absolute path is the best we have
            path = info.absoluteFilePath();
        return QDir::toNativeSeparators(path);
    }

    bool path_exists(const QString& path) const override
    {
        const QFileInfo info(path);
        // exists() follows a link to its target, so a dangling link counts as missing there;
        // isSymLink() still finds the entry itself.
        return info.exists() || info.isSymLink();
    }

    void write_registry_string(RegistryRoot root, const QString& key_path, const QString& value_name,
                               const QString& data) override
    {
#if defined(Q_OS_WIN)
        switch (root) {
        case RegistryRoot::current_user:
            win32::write_current_user_string(key_path.toStdWString(), value_name.toStdWString(),
                                             data.toStdWString());
            return;
        }
#else
        (void)root;
        (void)key_path;
        (void)value_name;
        (void)data;
#endif
        // Reached on systems other than Windows, and on Windows for a root the switch does not
        // handle.
        throw RegistryError("이 운영체제에는 Windows 레지스트리가 없습니다.");
    }

    ProcessOutput run_captured(const QString& program, const QStringList& arguments) override
    {
        QProcess process;
        process.start(program, arguments);
        ProcessOutput result;
        // -1 lifts Qt's default time limit. On failure the untouched defaults go back: started
        // false, exit_code -1, both outputs empty.
        if (!process.waitForStarted(-1)) return result;
        result.started = true;
        // The child sees end of input at once; one that waited for input would otherwise hold up
        // the unlimited wait below.
        process.closeWriteChannel();
        process.waitForFinished(-1);
        result.standard_output = process.readAllStandardOutput();
        result.standard_error = process.readAllStandardError();
        // exitCode() means nothing after a crash, so -1 stands in for it.
        result.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        return result;
    }

    bool run(const QString& program, const QStringList& arguments) override
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(program, arguments);
        if (!process.waitForStarted(-1)) return false;
        process.closeWriteChannel();
        process.waitForFinished(-1);
        // The exit status is not looked at: a program that starts and then exits with 1 still
        // yields true.
        return true;
    }

    bool open_uri(const QString& uri) override { return QDesktopServices::openUrl(QUrl(uri)); }
};

// Not owned; null means no override is in force.
PlatformServices* overridden = nullptr;

} // namespace

PlatformServices& system_services()
{
    static SystemServices services;
    return services;
}

PlatformServices& current_services() { return overridden != nullptr ? *overridden : system_services(); }

// Remembers the override it replaces, so overrides nest: with A and then B in place, ending B
// brings A back and ending A brings back null. They must therefore end in reverse order, and
// `services` must outlive this object.
ServicesOverride::ServicesOverride(PlatformServices& services) : _previous(overridden)
{
    overridden = &services;
}

ServicesOverride::~ServicesOverride() { overridden = _previous; }

} // namespace system_integration
