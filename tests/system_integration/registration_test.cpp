// The registration steps against a scripted system.
#include "expected_registration.h"
#include "fake_platform.h"

#include "system_integration/system_integration.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <set>

using namespace system_integration;

namespace {

// The fake reports this path as the running program, and the expected writes are written for the
// same path. The two have to agree for the comparison to hold.
const QString EXE = QString::fromStdString(expected_registration::EXE);
// The messages are compared whole, line breaks included, so a change of wording in the program has
// to be repeated here.
const QString WINDOWS_DONE = QStringLiteral(
    "우클릭 메뉴와 ‘연결 프로그램’ 목록에 등록했습니다.\n\nWindows 보안 정책상 기본 앱은 사용자가 "
    "최종 선택해야 합니다. 이어서 열리는 기본 앱 설정에서 TavimorZIP을 선택하세요.");
const QString MACOS_DONE =
    QStringLiteral("압축 파일의 ‘연결 프로그램’ 목록에 등록했습니다.\n\nFinder에서 압축 파일을 우클릭 → 연결 "
                   "프로그램 → TavimorZIP을 선택하세요. 항상 이 앱으로 열려면 ‘정보 가져오기’의 ‘다음으로 "
                   "열기’에서 선택 후 ‘모두 변경’을 누르세요.");
const QString NO_BUNDLE = QStringLiteral("설치된 .app에서 실행한 뒤 다시 눌러주세요. 개발 실행 "
                                         "상태에서는 연결 프로그램 등록이 불가능합니다.");
// The two places for the registration tool, in the order in which they are tried: this one first,
// APP_TOOL only if it is missing.
const QString CORE_TOOL =
    QStringLiteral("/System/Library/Frameworks/CoreServices.framework/Frameworks/LaunchServices.framework/"
                   "Support/lsregister");
const QString APP_TOOL = QStringLiteral("/System/Library/Frameworks/ApplicationServices.framework/Frameworks/"
                                        "LaunchServices.framework/Support/lsregister");
const QString BUNDLE = QStringLiteral("/Applications/TavimorZIP.app");

// The writes of one registration, written out by hand for EXE.
std::vector<RegistryWrite> expected_windows_writes()
{
    // Turns the plain strings of the expected list into the type the fake records, so that whole
    // vectors can be compared with one assertion.
    std::vector<RegistryWrite> writes;
    for (const expected_registration::Value& value : expected_registration::windows_writes())
        writes.push_back({QString::fromStdString(value.key), QString::fromStdString(value.name),
                          QString::fromStdString(value.data)});
    return writes;
}

FakePlatform windows_platform()
{
    // Sets only the system and the program's path. Whatever a test wants to go wrong, such as a
    // failing write, it sets itself on the returned copy.
    FakePlatform fake;
    fake.system = OperatingSystem::windows;
    fake.executable = EXE;
    return fake;
}

FakePlatform macos_platform(const QString& executable = BUNDLE + "/Contents/MacOS/TavimorZIP")
{
    // By default a Mac on which registration succeeds: the program runs inside BUNDLE and both
    // tools exist. A test then changes the one condition it is about.
    FakePlatform fake;
    fake.system = OperatingSystem::macos;
    fake.executable = executable;
    fake.existing_paths = {CORE_TOOL, APP_TOOL};
    return fake;
}

} // namespace

TEST(WindowsRegistration, MakesTheSeventySevenWritesInOrderThenRefreshesIcons)
{
    FakePlatform fake = windows_platform();
    const RegistrationResult result = register_file_associations(fake);

    EXPECT_TRUE(result.success);
    EXPECT_EQ(result.message, WINDOWS_DONE);
    // Compares key, name, data and order in one go, so a write that is moved shows up just like
    // one that is missing.
    EXPECT_EQ(fake.writes, expected_windows_writes());
    // The number is also fixed by itself, so the expected list and the program cannot lose the
    // same write unnoticed.
    ASSERT_EQ(fake.writes.size(), 77u);
    // Nothing outside the current user's own keys, and never an extension's
    // default handler.
    for (const RegistryWrite& write : fake.writes) {
        EXPECT_TRUE(write.key.startsWith(QStringLiteral("Software\\"))) << write.key.toStdString();
        // The unnamed value of a key such as "Software\Classes\.zip" is where Windows keeps the
        // extension's default handler, so a write under such a key has to carry a name.
        if (write.key.startsWith(QStringLiteral("Software\\Classes\\."))) {
            EXPECT_FALSE(write.name.isEmpty()) << write.key.toStdString();
        }
    }
    // Exactly one program is run, and its run is recorded apart from the registry writes.
    EXPECT_EQ(fake.captured_runs, (std::vector<ProcessCall>{{"ie4uinit.exe", {"-show"}}}));
    EXPECT_TRUE(fake.opened_uris.isEmpty()); // the settings are the window's next step
}

TEST(WindowsRegistration, RegisteringTwiceLeavesTheSameSeventySixValues)
{
    FakePlatform fake = windows_platform();
    ASSERT_TRUE(register_file_associations(fake).success);
    // A copy, not a reference, because the second registration goes on writing to the same fake.
    const auto after_first = fake.registry;
    const RegistrationResult second = register_file_associations(fake);

    EXPECT_TRUE(second.success);
    // Two passes of 77 writes make 154, yet the registry holds 76 values after both: one value is
    // written twice within a pass, and the second pass adds nothing new.
    EXPECT_EQ(fake.writes.size(), 154u);
    EXPECT_EQ(fake.registry.size(), 76u);
    EXPECT_EQ(fake.registry, after_first);
}

TEST(WindowsRegistration, AFailedWriteStopsThereAndKeepsEarlierWrites)
{
    const std::vector<RegistryWrite> all = expected_windows_writes();
    // Positions count from zero. With 5, the writes 0 to 4 are made and the sixth fails; with 0,
    // none is made. The failed write is not recorded and the earlier ones are not rolled back.
    for (const int failing : {0, 5, 14, 67}) {
        SCOPED_TRACE(failing);
        FakePlatform fake = windows_platform();
        fake.failing_write = failing;
        const RegistrationResult result = register_file_associations(fake);

        EXPECT_FALSE(result.success);
        EXPECT_EQ(result.message,
                  QStringLiteral("Windows 연결 프로그램 등록에 실패했습니다.\n액세스가 거부되었습니다."));
        EXPECT_EQ(fake.writes, std::vector<RegistryWrite>(all.begin(), all.begin() + failing));
        // The icon refresh comes after the writes, so a failed registration must not reach it.
        EXPECT_TRUE(fake.captured_runs.empty());
    }
}

TEST(WindowsRegistration, TheIconRefreshToolNeverDecidesTheResult)
{
    // The fields are, in order: started, exit code, standard output, standard error. The three
    // rows cover the ways in which running the tool can go wrong.
    const std::vector<ProcessOutput> outcomes = {
        {false, -1, {}, {}}, // not found on the search path
        {true, 1, "output", "ie4uinit failed"}, // ran and failed
        {true, -1, {}, {}}, // crashed
    };
    for (const ProcessOutput& outcome : outcomes) {
        FakePlatform fake = windows_platform();
        fake.process_output = outcome;
        const RegistrationResult result = register_file_associations(fake);
        EXPECT_TRUE(result.success);
        EXPECT_EQ(result.message, WINDOWS_DONE);
        EXPECT_EQ(fake.writes.size(), 77u);
    }
}

TEST(MacBundle, FindsTheNearestAppComponentInAnyLetterCase)
{
    // The search climbs from the executable towards the root and returns the path up to the
    // matching component, with its letters as they were given. Only the last suffix of a component
    // counts: "TavimorZIP.app.bak" ends in "bak", and "weird.app." ends in nothing. In the helper
    // case B.app is met before A.app, so the inner bundle is returned.
    const std::vector<std::pair<QString, std::optional<QString>>> cases = {
        {"/Applications/TavimorZIP.app/Contents/MacOS/TavimorZIP", "/Applications/TavimorZIP.app"},
        {"/Applications/TavimorZIP.APP/Contents/MacOS/TavimorZIP", "/Applications/TavimorZIP.APP"},
        {"/Users/me/Tavimor ZIP.aPp/Contents/MacOS/TavimorZIP", "/Users/me/Tavimor ZIP.aPp"},
        // Nearest first: a helper bundle inside the application bundle.
        {"/A.app/Contents/Helpers/B.app/Contents/MacOS/b", "/A.app/Contents/Helpers/B.app"},
        // The executable itself counts.
        {"/opt/tools/Runner.app", "/opt/tools/Runner.app"},
        // A name that is only ".app", or ends in a dot, has no such extension.
        {"/opt/.app/Contents/MacOS/TavimorZIP", std::nullopt},
        {"/opt/weird.app./bin/tavimorzip", std::nullopt},
        {"/opt/TavimorZIP.app.bak/bin/tavimorzip", std::nullopt},
        {"/work/main/build/window/tavimorzip", std::nullopt},
    };
    for (const auto& [executable, bundle] : cases) {
        EXPECT_EQ(_mac_app_bundle(executable), bundle) << executable.toStdString();
    }
}

TEST(MacRegistration, WithoutABundleAsksForTheInstalledApp)
{
    // The path has no .app component, so the registration ends before any tool is run, although
    // both tools exist on this fake.
    FakePlatform fake = macos_platform("/Users/me/src/build/tavimorzip");
    const RegistrationResult result = register_file_associations(fake);
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.message, NO_BUNDLE);
    EXPECT_TRUE(fake.captured_runs.empty());
}

TEST(MacRegistration, UsesTheFirstToolPathThatExists)
{
    struct Case {
        QStringList existing;
        QStringList expected_looked_at;
        QString expected_tool; // empty: none found
    };
    const std::vector<Case> cases = {
        {{CORE_TOOL, APP_TOOL}, {CORE_TOOL}, CORE_TOOL},
        {{APP_TOOL}, {CORE_TOOL, APP_TOOL}, APP_TOOL},
        {{}, {CORE_TOOL, APP_TOOL}, {}},
    };
    for (const Case& c : cases) {
        FakePlatform fake = macos_platform();
        // Replaces the two tools that macos_platform() provides.
        fake.existing_paths = c.existing;
        const RegistrationResult result = register_file_associations(fake);
        // Checks where the search stops as well as what it finds: with both tools present, the
        // second path is not even looked at.
        EXPECT_EQ(fake.looked_at, c.expected_looked_at);
        if (c.expected_tool.isEmpty()) {
            EXPECT_FALSE(result.success);
            EXPECT_EQ(result.message, QStringLiteral("macOS LaunchServices 등록 도구를 찾지 못했습니다."));
            EXPECT_TRUE(fake.captured_runs.empty());
        } else {
            EXPECT_TRUE(result.success);
            EXPECT_EQ(result.message, MACOS_DONE);
            // The tool is given the bundle found from the executable's path, not the executable
            // itself.
            EXPECT_EQ(fake.captured_runs, (std::vector<ProcessCall>{{c.expected_tool, {"-f", BUNDLE}}}));
        }
    }
}

TEST(MacRegistration, AFailingToolReportsItsOwnWords)
{
    struct Case {
        ProcessOutput output;
        QString detail;
    };
    // The rows follow the choice of text: trimmed standard error first, then trimmed standard
    // output, then a fixed phrase. In the second row standard error is only white space, so it
    // trims to nothing and the other stream is used. A tool that did not start gets a message of
    // its own, as there is no output to quote.
    const std::vector<Case> cases = {
        {{true, 1, "ignored output", "  lsregister: 번들을 열 수 없음 \n"}, "lsregister: 번들을 열 수 없음"},
        {{true, 2, "\n  only on standard output\t\n", " \n "}, "only on standard output"},
        {{true, 3, "  ", ""}, "알 수 없는 오류"},
        {{true, -1, {}, {}}, "알 수 없는 오류"}, // a crash is not a success
        {{false, -1, {}, {}}, "LaunchServices 등록 도구를 실행하지 못했습니다."},
    };
    for (const Case& c : cases) {
        FakePlatform fake = macos_platform();
        fake.process_output = c.output;
        const RegistrationResult result = register_file_associations(fake);
        EXPECT_FALSE(result.success);
        EXPECT_EQ(result.message, QStringLiteral("연결 프로그램 등록에 실패했습니다.\n") + c.detail);
    }
}

TEST(OtherSystems, AreToldRegistrationIsNotSupportedAndNothingIsTouched)
{
    FakePlatform fake;
    fake.system = OperatingSystem::other;
    fake.executable = "/usr/bin/tavimorzip";
    const RegistrationResult result = register_file_associations(fake);
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.message, QStringLiteral("현재 운영체제에서는 자동 등록을 지원하지 않습니다."));
    EXPECT_TRUE(fake.writes.empty());
    EXPECT_TRUE(fake.captured_runs.empty());
    // An empty list shows that not even the search for the macOS tool was begun.
    EXPECT_TRUE(fake.looked_at.isEmpty());
}

TEST(DefaultAppsSettings, OpensEachSystemsOwnPage)
{
    struct Case {
        OperatingSystem system;
        QStringList uris;
        std::vector<ProcessCall> runs;
    };
    const std::vector<Case> cases = {
        {OperatingSystem::windows, {"ms-settings:defaultapps"}, {}},
        {OperatingSystem::macos, {}, {{"open", {"-b", "com.apple.systempreferences"}}}},
        {OperatingSystem::other, {}, {}},
    };
    for (const Case& c : cases) {
        FakePlatform fake;
        fake.system = c.system;
        open_default_apps_settings(fake);
        // Windows is reached through a URI and macOS through a process, so each row leaves the
        // other list empty. On other systems the call does nothing and reports nothing.
        EXPECT_EQ(fake.opened_uris, c.uris);
        EXPECT_EQ(fake.plain_runs, c.runs);
        // Opening the settings uses the plain run, whose output is not collected, unlike the runs
        // made by a registration.
        EXPECT_TRUE(fake.captured_runs.empty());
    }
}

TEST(CurrentServices, UseTheOverrideWhileItLivesAndTheSystemAfterwards)
{
    FakePlatform fake = windows_platform();
    {
        // While this object lives, the calls without an argument reach the fake. The inner block
        // ends its life before the last checks, and the fake is declared outside so that it
        // outlives the override.
        ServicesOverride override_services(fake);
        EXPECT_TRUE(register_file_associations().success);
        EXPECT_EQ(_executable_path(), EXE);
    }
    EXPECT_EQ(fake.writes.size(), 77u);
    // Compares addresses: after the block the current services must be the very same object as the
    // system's.
    EXPECT_EQ(&current_services(), &system_services());
}

#if defined(Q_OS_LINUX)
TEST(SystemServices, OnLinuxOfferNothingAndRunProcessesFaithfully)
{
    // No override here: this test uses the real services, including real child processes.
    PlatformServices& system = system_services();
    EXPECT_EQ(system.operating_system(), OperatingSystem::other);
    EXPECT_FALSE(registration_supported(system.operating_system()));
    EXPECT_EQ(register_file_associations().message,
              QStringLiteral("현재 운영체제에서는 자동 등록을 지원하지 않습니다."));
    // The canonical path has symbolic links resolved, so starting the program through a link still
    // yields the real file.
    EXPECT_EQ(system.executable_path(),
              QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());

    // The command writes to both streams without a final newline and exits with 3. The streams
    // must arrive separately, byte for byte, with the Korean text intact.
    const ProcessOutput output =
        system.run_captured("sh", {"-c", "printf '한글 출력'; printf 'err' >&2; exit 3"});
    EXPECT_TRUE(output.started);
    EXPECT_EQ(output.exit_code, 3);
    EXPECT_EQ(QString::fromUtf8(output.standard_output), QStringLiteral("한글 출력"));
    EXPECT_EQ(output.standard_error, "err");

    // The shell kills itself, so there is no exit code to report and -1 takes its place. This is
    // the crash that the scripted outputs above imitate.
    EXPECT_EQ(system.run_captured("sh", {"-c", "kill -9 $$"}).exit_code, -1);
    // A program that cannot be started is reported through the return value, not by an exception.
    EXPECT_FALSE(system.run_captured("/nonexistent/lsregister", {}).started);
    EXPECT_FALSE(system.run("/nonexistent/open", {}));
    // There is no registry on Linux, so the write has to throw instead of passing as done.
    EXPECT_THROW(system.write_registry_string(RegistryRoot::current_user, "Software", "", ""), RegistryError);
}
#endif
