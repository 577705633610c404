// tavimorzip-cli: the archive engine from the command line, for scripts,
// benchmarks and tests. It calls the same operations as the window.
#include "zip_service.h"

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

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
    if (argc < 2) return usage();
    const std::string_view command = argv[1];
    Options options;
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
    } catch (const std::exception& failure) {
        std::cerr << failure.what() << '\n';
        return kExitFailure;
    }
    return usage();
}
