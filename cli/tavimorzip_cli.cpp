// tavimorzip-cli: the archive engine from the command line, for scripts,
// benchmarks and tests. It calls the same operations as the window.
#include "zip_service.h"

#include <atomic>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>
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
                 "  tavimorzip-cli create [--format KEY] [--progress] OUTPUT SOURCE...\n"
                 "  tavimorzip-cli extract [--progress] ARCHIVE OUTPUT_DIR\n"
                 "KEY: zip (default), tar, tgz, tar.gz, tbz2, tar.bz2\n";
    return kExitUsage;
}

struct Options {
    std::string format = "zip";
    bool progress = false;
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
