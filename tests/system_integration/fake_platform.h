// A scripted stand-in for the operating system: records every registry write,
// process and URI, and answers path and process queries from its fields.
#pragma once

#include "system_integration/platform_services.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <ostream>

#include <functional>
#include <map>
#include <utility>
#include <vector>

// Equality covers all three strings, so whole vectors of writes can be compared in order. The root
// is not kept, because write_registry_string checks it on arrival.
struct RegistryWrite {
    QString key;
    QString name;
    QString data;
    friend bool operator==(const RegistryWrite&, const RegistryWrite&) = default;
    // GoogleTest finds this by argument-dependent lookup and prints readable text when a
    // comparison fails.
    friend void PrintTo(const RegistryWrite& w, std::ostream* out)
    {
        *out << '[' << w.key.toStdString() << "] " << w.name.toStdString() << " = " << w.data.toStdString();
    }
};

struct ProcessCall {
    QString program;
    QStringList arguments;
    friend bool operator==(const ProcessCall&, const ProcessCall&) = default;
    friend void PrintTo(const ProcessCall& c, std::ostream* out)
    {
        *out << c.program.toStdString() << ' ' << c.arguments.join(u' ').toStdString();
    }
};

// Tests set the public fields first, hand the object to the code under test, then read the
// recorded calls back. No process is started and no real registry is touched.
class FakePlatform : public system_integration::PlatformServices {
public:
    using OperatingSystem = system_integration::OperatingSystem;

    OperatingSystem system = OperatingSystem::other;
    QString executable;
    // Matched as whole, case-sensitive strings, so a path must be listed exactly as it will be
    // asked for.
    QStringList existing_paths;

    // The write with this index (0-based, counting attempts) fails.
    int failing_write = -1;
    QString failure_text = QStringLiteral("액세스가 거부되었습니다.");

    system_integration::ProcessOutput process_output{true, 0, {}, {}};

    std::vector<RegistryWrite> writes; // successful writes, in order
    // Holds the final state: a value written twice has two entries in writes but one here, with
    // the later data.
    std::map<std::pair<QString, QString>, QString> registry; // (key, name) -> data
    // Mutable because path_exists is const yet records each query, including those answered with
    // false.
    mutable QStringList looked_at;
    std::vector<ProcessCall> captured_runs;
    std::vector<ProcessCall> plain_runs;
    QStringList opened_uris;
    std::function<void()> on_settings_opened; // called by open_uri and run

    OperatingSystem operating_system() const override { return system; }
    QString executable_path() const override { return executable; }

    bool path_exists(const QString& path) const override
    {
        looked_at.append(path);
        return existing_paths.contains(path);
    }

    void write_registry_string(system_integration::RegistryRoot root, const QString& key, const QString& name,
                               const QString& data) override
    {
        // A wrong root fails the test but does not stop the call, so the write is still recorded.
        EXPECT_EQ(root, system_integration::RegistryRoot::current_user);
        // The counter advances on failure too, and the throw comes before anything is recorded.
        // With failing_write = 2, attempts 0 and 1 are stored, the third throws, and a fourth
        // would succeed.
        if (_attempts++ == failing_write) throw system_integration::RegistryError(failure_text.toStdString());
        writes.push_back({key, name, data});
        registry[{key, name}] = data;
    }

    system_integration::ProcessOutput run_captured(const QString& program,
                                                   const QStringList& arguments) override
    {
        captured_runs.push_back({program, arguments});
        return process_output;
    }

    bool run(const QString& program, const QStringList& arguments) override
    {
        plain_runs.push_back({program, arguments});
        // Runs after the call is recorded and before it returns, so a callback can change the
        // fields while the caller waits. The test guards against an empty std::function, which
        // would throw.
        if (on_settings_opened) on_settings_opened();
        return true;
    }

    bool open_uri(const QString& uri) override
    {
        opened_uris.append(uri);
        if (on_settings_opened) on_settings_opened();
        return true;
    }

private:
    // Counts from construction and is never reset, so failing_write refers to the object's whole
    // life.
    int _attempts = 0;
};
