// What the registration needs from the operating system, behind one small
// interface, so that the Windows and macOS paths can be exercised anywhere
// with a fake.
#pragma once

#include "registry.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace system_integration {

enum class OperatingSystem { windows, macos, other };

enum class RegistryRoot { current_user };

// The end of a process run with its output captured.
struct ProcessOutput {
    bool started = false; // false when the program could not be started at all
    int exit_code = -1; // a crash counts as -1
    QByteArray standard_output;
    QByteArray standard_error;
};

class PlatformServices {
public:
    virtual ~PlatformServices() = default;

    virtual OperatingSystem operating_system() const = 0;

    // The running program's executable: absolute, links resolved, native form.
    virtual QString executable_path() const = 0;

    // Whether any file-system entry exists at `path`.
    virtual bool path_exists(const QString& path) const = 0;

    // Creates the key with every missing parent and writes one REG_SZ value
    // (an empty name is the default value). Throws RegistryError.
    virtual void write_registry_string(RegistryRoot root, const QString& key_path, const QString& value_name,
                                       const QString& data) = 0;

    // Runs `program` (looked up through the search path when bare), waits for
    // it without a time limit and returns both outputs.
    virtual ProcessOutput run_captured(const QString& program, const QStringList& arguments) = 0;

    // Runs `program` and waits for it; its output goes to our own standard
    // output and error output. Returns whether it could be started.
    virtual bool run(const QString& program, const QStringList& arguments) = 0;

    // Hands `uri` to the system's handler, as a double click would.
    virtual bool open_uri(const QString& uri) = 0;
};

// The services of the running system.
PlatformServices& system_services();

// The services the registration uses: the system's, unless a test has put a
// fake in place with ServicesOverride.
PlatformServices& current_services();

// Puts `services` in place of the system's for as long as it lives.
class ServicesOverride {
public:
    explicit ServicesOverride(PlatformServices& services);
    ~ServicesOverride();
    ServicesOverride(const ServicesOverride&) = delete;
    ServicesOverride& operator=(const ServicesOverride&) = delete;

private:
    PlatformServices* _previous;
};

} // namespace system_integration
