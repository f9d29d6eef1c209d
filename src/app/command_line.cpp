#include "app/command_line.h"

#include <string_view>

#include "app/desktop_identity.h"
#include "config/app_config.h"
#include "config/build_settings.h"
#include "config/site.h"

namespace kestrova::app {
namespace {

// The name people type, whatever the executable file is called.
constexpr std::string_view kProgram = "kestrova";

// The exit status of a command-line mistake, as with the usual tools.
constexpr int kUsageError = 2;

std::string usage() {
  const std::string site = config::site_url();
  std::string text;
  text += "Usage: " + std::string(kProgram) + " [kestrova:LINK]\n";
  text += "Opens " + site + " in the " + std::string(config::identity().product_name) + " window.\n\n";
  text += "  kestrova:LINK   open that page of the site, for example kestrova:/tests/7;\n";
  text += "                  a link to a page of " + site + " works as well.\n";
  text += "                  When Kestrova is already running, its window takes the link.\n";
  text += "  -h, --help      show this help and exit\n";
  text += "  --version       show the version numbers and exit\n";
  return text;
}

std::string version() {
  const auto& identity = config::identity();
  const auto build = parse_build_number(build_settings::build_number());
  std::string text;
  text += std::string(kProgram) + " " + std::string(identity.version) + " (build " + std::to_string(build) + ")\n";
  text += "  " + std::string(identity.version) +
          "  the application, as installed (the package): the version to give when asked which one runs\n";
  text += "  " + std::string(kDesktopVersion) +
          "  the desktop interface the website's pages talk to (__KESTROVA_DESKTOP__.version)\n";
  text += "Built for " + config::site_url() + ".\n";
  return text;
}

CommandLineAnswer refuse(std::string_view argument) {
  std::string text = std::string(kProgram) + ": unknown option '" + std::string(argument) + "'\n";
  text += "Try '" + std::string(kProgram) + " --help' for more information.\n";
  return {kUsageError, "", std::move(text)};
}

}  // namespace

std::optional<CommandLineAnswer> answer_command_line(std::span<char* const> args) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == nullptr) break;
    const std::string_view argument = args[i];
    if (argument == "--") break;  // links only from here on
    if (argument == "-h" || argument == "--help") return CommandLineAnswer{0, usage(), ""};
    if (argument == "--version") return CommandLineAnswer{0, version(), ""};
    // A lone "-" is no option; anything else with a leading "-" is one we do
    // not know. Links never begin with "-".
    if (argument.size() > 1 && argument.front() == '-') return refuse(argument);
  }
  return std::nullopt;
}

}  // namespace kestrova::app
