// tavimorzip-cli: the archive engine from the command line, for scripts,
// benchmarks and tests. It calls the same operations as the window.
#include "zip_service.h"

#include <atomic>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#ifndef _WIN32
#include <signal.h>
#endif

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
// A job ended by a signal exits as shells report a death by that signal.
constexpr int kExitSignalBase = 128;

int usage()
{
    std::cerr << "usage:\n"
                 "  tavimorzip-cli create [--format KEY] [--overwrite] [--progress] OUTPUT SOURCE...\n"
                 "  tavimorzip-cli extract [--progress] ARCHIVE OUTPUT_DIR\n"
                 "KEY: zip (default), tar, tgz, tar.gz, tbz2, tar.bz2\n"
                 "--overwrite: replace a file at OUTPUT's name as fixed for KEY (keep.tar.gz -> keep.zip)\n";
    return kExitUsage;
}

struct Options {
    std::string format = "zip";
    bool progress = false;
    bool overwrite = false;
    std::vector<std::string> positional;
};

// --- stopping on a signal ------------------------------------------------------

std::atomic<int> received_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

// Only lock-free stores here: the engine notices the request at its next safe
// point, fails, and cleans up as after any failure.
extern "C" void on_stop_signal(int number)
{
    received_signal.store(number, std::memory_order_relaxed);
    zip_service::request_stop();
}

// Ctrl-C, kill and a closed terminal end the job cleanly. A signal the
// program was started to ignore (nohup, a background job) stays ignored. The
// handler goes back to the default after its first call, so a second signal
// ends the program at once (the next pack replaces the ".part" it leaves).
void install_stop_handlers()
{
#ifdef _WIN32
    for (int number : {SIGINT, SIGTERM})
        if (std::signal(number, on_stop_signal) == SIG_IGN) std::signal(number, SIG_IGN);
#else
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int number : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction previous {};
        if (sigaction(number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
        sigaction(number, &action, nullptr);
    }
#endif
}

// True when the name create_archive will write (in `fixed`) is not the one
// the user gave (keep.tar.gz packed as ZIP becomes keep.zip) and something is
// there already.
bool replaces_unnamed_file(const zip_service::Path& given, const std::string& format,
                           zip_service::Path& fixed)
{
    try {
        fixed = zip_service::ensure_archive_extension(given, format);
    } catch (const zip_service::InvalidValueError&) {
        return false; // a bad key: create_archive reports it in its own words
    }
    if (fixed.filename() == given.filename()) return false;
    std::error_code error;
    return std::filesystem::symlink_status(fixed, error).type() != std::filesystem::file_type::not_found;
}

// Options may stand anywhere before "--"; everything after it is positional.
bool parse(int argc, char** argv, bool accepts_format, Options& options)
{
    bool options_done = false;
    for (int i = 2; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (!options_done && arg == "--") {
            options_done = true;
        } else if (!options_done && arg == "--progress") {
            options.progress = true;
        } else if (!options_done && accepts_format && arg == "--overwrite") {
            options.overwrite = true;
        } else if (!options_done && accepts_format && arg == "--format") {
            if (++i >= argc) return false;
            options.format = argv[i];
        } else if (!options_done && accepts_format && arg.starts_with("--format=")) {
            options.format = std::string(arg.substr(9));
        } else if (!options_done && arg.size() > 1 && arg[0] == '-') {
            return false;
        } else {
            options.positional.emplace_back(arg);
        }
    }
    return true;
}

zip_service::ProgressCallback progress_printer(bool enabled)
{
    if (!enabled) return {};
    return [](int value) {
        std::fprintf(stderr, "progress: %d\n", value);
        std::fflush(stderr);
    };
}

} // namespace

int main(int argc, char** argv)
{
    // The system's error texts in the user's language.
    std::setlocale(LC_ALL, "");
    if (argc < 2) return usage();
    const std::string_view command = argv[1];
    Options options;
    install_stop_handlers();
    try {
        if (command == "create") {
            if (!parse(argc, argv, true, options) || options.positional.empty()) return usage();
            zip_service::Path fixed;
            if (!options.overwrite &&
                replaces_unnamed_file(zip_service::Path(options.positional[0]), options.format, fixed)) {
                std::cerr << "확장자를 고친 이름의 파일이 이미 있습니다:\n" << zip_service::path_to_utf8(fixed)
                          << "\n덮어쓰려면 --overwrite 옵션을 지정하세요.\n";
                return kExitFailure;
            }
            std::vector<zip_service::Path> sources;
            for (std::size_t i = 1; i < options.positional.size(); ++i)
                sources.emplace_back(options.positional[i]);
            zip_service::Path written = zip_service::create_archive(
                sources, zip_service::Path(options.positional[0]), options.format,
                progress_printer(options.progress));
            std::cout << written.string() << '\n';
            return 0;
        }
        if (command == "extract") {
            if (!parse(argc, argv, false, options) || options.positional.size() != 2) return usage();
            zip_service::Path output(options.positional[1]);
            zip_service::extract_archive(zip_service::Path(options.positional[0]), output,
                                         progress_printer(options.progress));
            std::cout << output.string() << '\n';
            return 0;
        }
    } catch (const zip_service::StoppedError& stopped) {
        std::cerr << stopped.what() << '\n';
        const int number = received_signal.load();
        return number > 0 ? kExitSignalBase + number : kExitFailure;
    } catch (const std::exception& failure) {
        std::cerr << zip_service::failure_message(failure) << '\n';
        return kExitFailure;
    }
    return usage();
}
