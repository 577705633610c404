// What a command-line program on the engine needs from the system, reached
// through the public header so that the program sees no platform code.
#include "platform/platform.h"
#include "zip_service.h"

namespace zip_service {

std::vector<std::string> utf8_arguments(int argc, char** argv)
{
    return platform::utf8_arguments(argc, argv);
}

void use_utf8_console() { platform::use_utf8_console(); }

void on_stop_signals(void (*handler)(int)) { platform::on_stop_signals(handler); }

bool input_is_terminal() { return platform::input_is_terminal(); }

std::optional<std::string> read_hidden_line(std::string_view prompt)
{
    return platform::read_hidden_line(prompt);
}

} // namespace zip_service
