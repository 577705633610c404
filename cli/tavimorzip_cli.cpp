// tavimorzip-cli: the archive engine from the command line, for scripts,
// benchmarks and tests. It calls the same operations as the window.
#include "zip_service.h"

#include <atomic>
#include <clocale>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;
// A task ended by a signal exits as shells report a death by that signal.
constexpr int EXIT_SIGNAL_BASE = 128;

// "zip(기본), tar, ..." with the default's mark as given: the Format keys
// in the order the window offers them, the first being the default.
std::string format_keys(std::string_view default_mark)
{
    std::string keys(zip_service::CREATE_ARCHIVE_FORMATS.front().key);
    keys += default_mark;
    for (std::size_t i = 1; i < zip_service::CREATE_ARCHIVE_FORMATS.size(); ++i)
        keys += ", " + std::string(zip_service::CREATE_ARCHIVE_FORMATS[i].key);
    return keys;
}

const std::string USAGE =
    "usage:\n"
    "  tavimorzip-cli create [--format KEY] [--overwrite] [--progress] [--password-stdin]\n"
    "                        [--encryption aes256|zipcrypto] OUTPUT SOURCE...\n"
    "  tavimorzip-cli extract [--progress] [--password-stdin] ARCHIVE OUTPUT_DIR [MEMBER...]\n"
    "  tavimorzip-cli list [--json] [--password-stdin] ARCHIVE\n"
    "  tavimorzip-cli test [--password-stdin] ARCHIVE\n"
    "  tavimorzip-cli --version | --help | COMMAND --help\n"
    "KEY: " +
    format_keys(" (default)") + "\n";

constexpr std::string_view HELP_GENERAL =
    "TavimorZIP 명령줄 도구: 압축 파일을 만들고, 풀고, 살펴봅니다.\n\n"
    "  create   파일과 폴더를 압축합니다.\n"
    "  extract  압축 파일을 폴더에 해제합니다.\n"
    "  list     압축 파일의 항목을 보여 줍니다. 아무것도 쓰지 않습니다.\n"
    "  test     압축 파일을 끝까지 읽어 해제할 수 있는지 검사합니다.\n\n"
    "종료 코드: 0 성공, 1 실패(메시지는 표준 오류로), 2 잘못된 사용법.\n"
    "명령마다 자세한 도움말: tavimorzip-cli COMMAND --help\n";

// What every command's help says about passwords.
constexpr std::string_view HELP_PASSWORD =
    "  --password-stdin  암호를 표준 입력의 첫 줄에서 읽습니다. 이 옵션이 없고 표준\n"
    "                입력이 터미널이면 암호가 필요할 때 화면에 보이지 않게 묻습니다.\n"
    "                암호는 명령줄 인수로 받지 않습니다(다른 사용자가 볼 수 있습니다).\n";

const std::string HELP_CREATE =
    "usage: tavimorzip-cli create [--format KEY] [--overwrite] [--progress] [--password-stdin]\n"
    "                             [--encryption aes256|zipcrypto] OUTPUT SOURCE...\n\n"
    "SOURCE의 파일과 폴더를 OUTPUT 하나로 압축하고, 확장자를 맞춘 경로를 출력합니다.\n\n"
    "  --format KEY  " +
    format_keys("(기본)") +
    "\n"
    "  --overwrite   확장자를 고친 이름(keep.tar.gz -> keep.zip)에 있는 파일을 덮어씁니다.\n"
    "  --progress    진행률을 표준 오류에 \"progress: N\"으로 알립니다.\n" +
    std::string(HELP_PASSWORD) +
    "                터미널에서는 두 번 묻습니다. ZIP 형식에서만 쓸 수 있습니다.\n"
    "  --encryption METHOD  aes256(기본) 또는 zipcrypto. zipcrypto는 Windows 기본 압축\n"
    "                풀기로도 열리지만 쉽게 풀리는 약한 방식입니다. 이 옵션만 주면\n"
    "                터미널에서 암호를 묻습니다.\n"
    "암호는 파일의 내용만 보호합니다. ZIP에서 파일 이름은 암호 없이도 보입니다.\n";

const std::string HELP_EXTRACT =
    "usage: tavimorzip-cli extract [--progress] [--password-stdin] ARCHIVE OUTPUT_DIR [MEMBER...]\n\n"
    "ARCHIVE를 OUTPUT_DIR에 해제하고 그 경로를 출력합니다. 형식은 내용으로 판단합니다.\n"
    "MEMBER를 주면 그 항목만 해제합니다. MEMBER는 list가 보여 주는 전체 이름이나\n"
    "패턴입니다(*는 /를 포함한 아무 글자들, ?는 한 글자). 폴더 이름은 그 안의 모든\n"
    "항목을 고르며, 고른 항목의 상위 폴더도 함께 만듭니다. 어느 항목에도 맞지 않는\n"
    "MEMBER가 있으면 아무것도 쓰지 않고 실패합니다. 패턴은 셸이 펼치지 않도록 따옴표로\n"
    "감싸 주세요.\n"
    "폴더 밖을 가리키는 경로, 링크, 특수 파일은 해제하지 않습니다. 암호가 설정된\n"
    "항목은 암호가 맞을 때만 해제하며, 암호가 틀리면 그 항목은 아무것도 쓰지 않습니다.\n\n"
    "  --progress    진행률을 표준 오류에 \"progress: N\"으로 알립니다.\n" +
    std::string(HELP_PASSWORD);

constexpr std::string_view HELP_LIST =
    "usage: tavimorzip-cli list [--json] [--password-stdin] ARCHIVE\n\n"
    "항목마다 한 줄: 수정 시각, 크기(바이트), 종류, 이름. 아무것도 쓰지 않습니다.\n"
    "ZIP에서 이름은 암호 없이도 보이므로 암호를 묻지 않습니다(--password-stdin은\n"
    "받기만 합니다). 암호가 설정된 항목은 이름 앞에 \"[암호] \"가 붙습니다.\n"
    "종류: 파일, 폴더, 링크, 장치, 특수, 기타.\n"
    "크기는 압축 파일이 밝힌 해제 후 크기로, 데이터를 읽어 확인한 값이 아닙니다\n"
    "(실제 데이터와 맞는지는 test가 확인합니다). 압축 파일이 크기를 밝히지 않으면\n"
    "(.gz, .bz2 파일 등) -로(JSON은 null) 보여 줍니다.\n"
    "시각은 TAR는 UTC(끝에 Z), ZIP은 만든 컴퓨터의 현지 시각입니다. 없거나 1~9999년\n"
    "밖의 시각은 -로(JSON은 null) 보여 줍니다.\n"
    "이름의 제어 문자는 \\n, \\t, \\033처럼, \\는 \\\\로 바꿔 보여 줍니다(test도 같음).\n\n"
    "  --json        항목마다 JSON 객체 한 줄:\n"
    "                {\"name\", \"kind\", \"size\", \"modified\", \"encrypted\"}\n"
    "                kind: file, folder, symlink, hardlink, device, fifo, other\n";

const std::string HELP_TEST =
    "usage: tavimorzip-cli test [--password-stdin] ARCHIVE\n\n"
    "새 폴더에 해제할 때와 같은 검사로 모든 항목을 끝까지 읽습니다: 경로 검사,\n"
    "링크·특수 파일 거부, 암호 확인, 압축 해제와 CRC-32·크기·인증 확인, 서로 겹치는 이름,\n"
    "파일 시스템이 받지 않는 긴 이름. 새 폴더는 ARCHIVE가 있는 폴더에 만든다고 보고\n"
    "그 파일 시스템의 이름 길이 제한으로 판단합니다.\n"
    "항목마다 \"정상\" 또는 \"오류\"와 그 메시지를 출력하고, 아무것도 쓰지 않습니다.\n"
    "모든 항목을 해제할 수 있을 때만 0으로 끝납니다.\n\n" +
    std::string(HELP_PASSWORD);

int usage()
{
    std::cerr << USAGE;
    return EXIT_USAGE;
}

int help(std::string_view text)
{
    std::cout << text;
    return 0;
}

struct Options {
    std::string format = "zip";
    bool progress = false;
    bool json = false;
    bool overwrite = false;
    bool help = false;
    bool password_stdin = false;
    std::string encryption; // empty unless given
    std::vector<std::string> positional;
};

enum Accepts : unsigned { FORMAT = 1, PROGRESS = 2, JSON = 4, PASSWORD = 8, ENCRYPTION = 16 };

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

// Ctrl-C, kill and a closed terminal end the task cleanly. A signal the
// program was started to ignore (nohup, a background task) stays ignored. The
// handler goes back to the default after its first call, so a second signal
// ends the program at once (the next pack replaces the ".part" it leaves).
void install_stop_handlers() { zip_service::on_stop_signals(on_stop_signal); }

// True when the name create_archive will write (in `fixed`) is not the one
// the user gave (keep.tar.gz packed as ZIP becomes keep.zip) and something is
// there already.
bool would_replace_unnamed_file(const zip_service::Path& given, const std::string& format,
                                zip_service::Path& fixed)
{
    try {
        fixed = zip_service::ensure_archive_extension(given, format);
    } catch (const zip_service::InvalidValueError&) {
        return false; // a bad key: create_archive reports it in its own words
    }
    return zip_service::replaces_unnamed_file(given, fixed);
}

// Options may stand anywhere before "--"; everything after it is positional.
bool parse(int argc, char** argv, unsigned accepts, Options& options)
{
    bool options_done = false;
    for (int i = 2; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (!options_done && arg == "--") {
            options_done = true;
        } else if (!options_done && (arg == "--help" || arg == "-h")) {
            options.help = true;
        } else if (!options_done && (accepts & PROGRESS) && arg == "--progress") {
            options.progress = true;
        } else if (!options_done && (accepts & FORMAT) && arg == "--overwrite") {
            options.overwrite = true;
        } else if (!options_done && (accepts & JSON) && arg == "--json") {
            options.json = true;
        } else if (!options_done && (accepts & FORMAT) && arg == "--format") {
            if (++i >= argc) return false;
            options.format = argv[i];
        } else if (!options_done && (accepts & FORMAT) && arg.starts_with("--format=")) {
            options.format = std::string(arg.substr(9));
        } else if (!options_done && (accepts & PASSWORD) && arg == "--password-stdin") {
            options.password_stdin = true;
        } else if (!options_done && (accepts & ENCRYPTION) && arg == "--encryption") {
            if (++i >= argc) return false;
            options.encryption = argv[i];
        } else if (!options_done && (accepts & ENCRYPTION) && arg.starts_with("--encryption=")) {
            options.encryption = std::string(arg.substr(13));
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

// --- passwords ----------------------------------------------------------------

// The first line of standard input, without its line break; nothing when
// the input is empty.
std::optional<std::string> first_input_line()
{
    std::string line;
    if (!std::getline(std::cin, line) && line.empty()) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// Answers the engine's password questions: from standard input once (a
// second question means that password was wrong), or on the terminal, as
// often as asked. Neither: no provider, and an encrypted member fails with
// the engine's own message.
zip_service::PasswordProvider password_provider(bool from_stdin)
{
    if (from_stdin) {
        auto password = std::make_shared<std::optional<std::string>>();
        auto read = std::make_shared<bool>(false);
        return [password, read](const zip_service::PasswordRequest& request) -> std::optional<std::string> {
            if (request.previous_failed && *read) throw zip_service::WrongPasswordError();
            if (!*read) {
                *password = first_input_line();
                *read = true;
            }
            if (!*password) throw zip_service::WrongPasswordError();
            return *password;
        };
    }
    if (!zip_service::input_is_terminal()) return {};
    return [](const zip_service::PasswordRequest& request) {
        const std::string prompt =
            request.previous_failed
                ? "암호가 올바르지 않습니다. 다시 입력하세요 (" + request.member_name + "): "
                : "암호를 입력하세요 (" + request.archive_name + "): ";
        return zip_service::read_hidden_line(prompt);
    };
}

// --- list -------------------------------------------------------------------

// The length of the well-formed UTF-8 sequence at the start of `text`, or 0.
std::size_t utf8_sequence(std::string_view text)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = lead < 0x80                    ? 1
                         : lead >= 0xC2 && lead <= 0xDF ? 2
                         : lead >= 0xE0 && lead <= 0xEF ? 3
                         : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                        : 0;
    if (length == 0 || length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i)
        if ((byte(i) & 0xC0) != 0x80) return 0;
    // No overlong forms, surrogates or code points past U+10FFFF.
    if (length == 3 && ((lead == 0xE0 && byte(1) < 0xA0) || (lead == 0xED && byte(1) > 0x9F))) return 0;
    if (length == 4 && ((lead == 0xF0 && byte(1) < 0x90) || (lead == 0xF4 && byte(1) > 0x8F))) return 0;
    return length;
}

// A member name (or a message naming one) as a terminal should show it:
// control characters, C1 controls and bytes that are not UTF-8 written as
// escapes in GNU tar's manner (\n, \t, \033, \302\233), and "\" doubled, so
// that a name can neither fake a line nor change the terminal's state.
std::string terminal_text(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    const auto octal = [&](unsigned char c) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\%03o", static_cast<unsigned>(c));
        out += escaped;
    };
    while (!text.empty()) {
        const std::size_t length = utf8_sequence(text);
        const unsigned char c = static_cast<unsigned char>(text[0]);
        if (length == 0) {
            octal(c);
            text.remove_prefix(1);
            continue;
        }
        const bool c1_control = length == 2 && c == 0xC2 && static_cast<unsigned char>(text[1]) < 0xA0;
        if (c1_control) {
            octal(c);
            octal(static_cast<unsigned char>(text[1]));
        } else if (length > 1) {
            out.append(text.substr(0, length));
        } else if (c == '\\') {
            out += "\\\\";
        } else if (c >= 0x20 && c != 0x7F) {
            out += static_cast<char>(c);
        } else {
            static constexpr std::string_view named = "\a\b\t\n\v\f\r";
            static constexpr std::string_view letters = "abtnvfr";
            const std::size_t at = named.find(static_cast<char>(c));
            if (at != std::string_view::npos) {
                out += '\\';
                out += letters[at];
            } else {
                octal(c);
            }
        }
        text.remove_prefix(length);
    }
    return out;
}

std::string_view kind_key(zip_service::EntryKind kind)
{
    using zip_service::EntryKind;
    switch (kind) {
    case EntryKind::file: return "file";
    case EntryKind::folder: return "folder";
    case EntryKind::symlink: return "symlink";
    case EntryKind::hardlink: return "hardlink";
    case EntryKind::device: return "device";
    case EntryKind::fifo: return "fifo";
    case EntryKind::other: break;
    }
    return "other";
}

// Two syllables each, so that the columns after them line up.
std::string_view kind_label(zip_service::EntryKind kind)
{
    using zip_service::EntryKind;
    switch (kind) {
    case EntryKind::file: return "파일";
    case EntryKind::folder: return "폴더";
    case EntryKind::symlink:
    case EntryKind::hardlink: return "링크";
    case EntryKind::device: return "장치";
    case EntryKind::fifo: return "특수";
    case EntryKind::other: break;
    }
    return "기타";
}

// A JSON string. Names are UTF-8 as a rule; what is not (an old TAR written
// in another encoding) becomes U+FFFD, since JSON carries text only.
std::string json_string(std::string_view text)
{
    std::string out = "\"";
    for (const char c : zip_service::to_valid_utf8(text)) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

int run_list(int argc, char** argv)
{
    Options options;
    if (!parse(argc, argv, JSON | PASSWORD, options)) return usage();
    if (options.help) return help(HELP_LIST);
    if (options.positional.size() != 1) return usage();
    // Names need no password: the line is taken so that a script's pipe
    // does not break, and forgotten.
    if (options.password_stdin) (void)first_input_line();
    const auto entries = zip_service::list_archive(zip_service::path_from_utf8(options.positional[0]));
    for (const zip_service::ArchiveEntry& entry : entries) {
        if (options.json) {
            std::cout << "{\"name\":" << json_string(entry.name) << ",\"kind\":\"" << kind_key(entry.kind)
                      << "\",\"size\":" << (entry.size ? std::to_string(*entry.size) : std::string("null"))
                      << ",\"modified\":"
                      << (entry.modified.empty() ? std::string("null") : json_string(entry.modified))
                      << ",\"encrypted\":" << (entry.encrypted ? "true" : "false") << "}\n";
        } else {
            char columns[64];
            std::snprintf(columns, sizeof columns, "%-20s  %12s  ",
                          entry.modified.empty() ? "-" : entry.modified.c_str(),
                          entry.size ? std::to_string(*entry.size).c_str() : "-");
            std::cout << columns << kind_label(entry.kind) << "  " << (entry.encrypted ? "[암호] " : "")
                      << terminal_text(entry.name) << '\n';
        }
    }
    return 0;
}

// --- test -------------------------------------------------------------------

// A message's lines as a terminal should show them: its own line breaks stay
// line breaks, and the member name in it, which may hold any byte, is
// escaped whole.
std::vector<std::string> message_lines(std::string_view message, std::string_view name)
{
    std::vector<std::string> lines(1);
    while (!message.empty()) {
        const std::size_t at = name.empty() ? std::string_view::npos : message.find(name);
        std::string_view plain = message.substr(0, at);
        for (;;) {
            const std::size_t end = plain.find('\n');
            lines.back() += terminal_text(plain.substr(0, end));
            if (end == std::string_view::npos) break;
            lines.emplace_back();
            plain.remove_prefix(end + 1);
        }
        if (at == std::string_view::npos) break;
        lines.back() += terminal_text(name);
        message.remove_prefix(at + name.size());
    }
    if (lines.size() > 1 && lines.back().empty()) lines.pop_back();
    return lines;
}

int run_test(int argc, char** argv)
{
    Options options;
    if (!parse(argc, argv, PASSWORD, options)) return usage();
    if (options.help) return help(HELP_TEST);
    if (options.positional.size() != 1) return usage();
    const auto verdicts = zip_service::test_archive(zip_service::path_from_utf8(options.positional[0]),
                                                    password_provider(options.password_stdin));
    std::size_t refused = 0;
    for (const zip_service::MemberVerdict& verdict : verdicts) {
        const std::string name = terminal_text(verdict.entry.name);
        if (verdict.problem.empty()) {
            std::cout << "정상  " << name << '\n';
            continue;
        }
        ++refused;
        std::cout << "오류  " << name << '\n';
        for (const std::string& line : message_lines(verdict.problem, verdict.entry.name))
            std::cout << "      " << line << '\n';
    }
    if (refused == 0) {
        std::cout << "모든 항목(" << verdicts.size() << "개)을 해제할 수 있습니다.\n";
        return 0;
    }
    std::cout << "해제할 수 없는 항목이 " << refused << "개 있습니다.\n";
    return EXIT_FAILED;
}

// --- create and extract -----------------------------------------------------

int run_create(int argc, char** argv)
{
    Options options;
    if (!parse(argc, argv, FORMAT | PROGRESS | PASSWORD | ENCRYPTION, options)) return usage();
    if (options.help) return help(HELP_CREATE);
    if (options.positional.empty()) return usage();
    zip_service::PackingPassword encryption;
    if (options.password_stdin || !options.encryption.empty()) {
        if (options.encryption.empty() || options.encryption == "aes256")
            encryption.method = zip_service::ZipEncryption::aes256;
        else if (options.encryption == "zipcrypto")
            encryption.method = zip_service::ZipEncryption::traditional;
        else
            return usage();
        if (options.password_stdin) {
            encryption.password = first_input_line().value_or("");
        } else if (zip_service::input_is_terminal()) {
            const auto first = zip_service::read_hidden_line("암호를 입력하세요: ");
            const auto again = zip_service::read_hidden_line("암호를 한 번 더 입력하세요: ");
            if (!first || !again || *first != *again) {
                std::cerr << "두 번 입력한 암호가 서로 다릅니다.\n";
                return EXIT_FAILED;
            }
            encryption.password = *first;
        } else {
            std::cerr << "암호를 물을 터미널이 없습니다. --password-stdin으로 암호를 주세요.\n";
            return EXIT_FAILED;
        }
        if (encryption.method == zip_service::ZipEncryption::traditional)
            std::cerr
                << "경고: zipcrypto는 쉽게 풀리는 약한 암호 방식입니다. 중요한 자료에는 aes256을 쓰세요.\n";
    }
    zip_service::Path fixed;
    if (!options.overwrite && would_replace_unnamed_file(zip_service::path_from_utf8(options.positional[0]),
                                                         options.format, fixed)) {
        std::cerr << "확장자를 고친 이름의 파일이 이미 있습니다:\n"
                  << zip_service::path_to_utf8(fixed) << "\n덮어쓰려면 --overwrite 옵션을 지정하세요.\n";
        return EXIT_FAILED;
    }
    std::vector<zip_service::Path> sources;
    for (std::size_t i = 1; i < options.positional.size(); ++i)
        sources.push_back(zip_service::path_from_utf8(options.positional[i]));
    zip_service::Path written =
        zip_service::create_archive(sources, zip_service::path_from_utf8(options.positional[0]),
                                    options.format, encryption, progress_printer(options.progress));
    std::cout << zip_service::path_to_utf8(written) << '\n';
    return 0;
}

int run_extract(int argc, char** argv)
{
    Options options;
    if (!parse(argc, argv, PROGRESS | PASSWORD, options)) return usage();
    if (options.help) return help(HELP_EXTRACT);
    if (options.positional.size() < 2) return usage();
    const zip_service::Path output = zip_service::path_from_utf8(options.positional[1]);
    zip_service::ExtractOptions extract;
    extract.members.names.assign(options.positional.begin() + 2, options.positional.end());
    extract.ask_password = password_provider(options.password_stdin);
    extract.report_progress = progress_printer(options.progress);
    zip_service::extract_archive(zip_service::path_from_utf8(options.positional[0]), output, extract);
    std::cout << zip_service::path_to_utf8(output) << '\n';
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // The system's error texts in the user's language.
    std::setlocale(LC_ALL, "");
    // Arguments in and text out as UTF-8 on every system.
    std::vector<std::string> arguments = zip_service::utf8_arguments(argc, argv);
    std::vector<char*> pointers;
    for (std::string& argument : arguments) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    argc = static_cast<int>(arguments.size());
    argv = pointers.data();
    zip_service::use_utf8_console();
    if (argc < 2) return usage();
    const std::string_view command = argv[1];
    if (command == "--version") {
        std::cout << "tavimorzip-cli " TAVIMOR_VERSION "\n";
        return 0;
    }
    if (command == "--help" || command == "-h") return help(std::string(HELP_GENERAL) + "\n" + USAGE);
    install_stop_handlers();
    try {
        if (command == "create") return run_create(argc, argv);
        if (command == "extract") return run_extract(argc, argv);
        if (command == "list") return run_list(argc, argv);
        if (command == "test") return run_test(argc, argv);
    } catch (const zip_service::StoppedError& stopped) {
        std::cerr << stopped.what() << '\n';
        const int number = received_signal.load();
        return number > 0 ? EXIT_SIGNAL_BASE + number : EXIT_FAILED;
    } catch (const std::exception& failure) {
        std::cerr << zip_service::failure_message(failure) << '\n';
        return EXIT_FAILED;
    }
    return usage();
}
