#pragma once
// The command line of `zun` and the server URL it settles on.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace zun::desktop {

struct Options {
  std::string server_url;   // settled: --server, else ZUN_SERVER_URL, else the build default
  bool dev = false;         // load the page from the development server
  bool smoke = false;       // report the window and the page's marker on stdout, then exit
  bool automation = false;  // test builds only: allow a WebDriver session
  // Test hooks (test builds only).
  std::optional<std::string> test_eval;  // a function body run in the page once it has loaded
  bool test_stall_core = false;          // a client core whose stop never ends
  bool test_no_page = false;             // show the window without loading the page
  bool test_timings = false;             // print start-up milestones and exit (benchmark)
  // --test-idle=<threshold ms>,<period ms>: the idle monitor's threshold and period.
  std::optional<std::pair<unsigned, unsigned>> test_idle;
  std::optional<std::string> test_ca_file;  // a PEM file of CAs the client core trusts as well
  // The updater's server and key in place of the build's (test builds check no other server).
  std::optional<std::string> test_update_server;
  std::optional<std::string> test_update_key;        // Base64 of a minisign public key file
  bool test_no_update_schedule = false;              // checks run only when the page asks
  std::optional<unsigned> test_update_countdown_ms;  // the start-up install's wait in place of 10 s
};

// Whether this build carries the test-only start options.
bool test_hooks_built();

// An absolute http or https URL with a host, and nothing a header or script could trip on.
bool is_server_url(std::string_view url);

using EnvLookup = std::function<std::optional<std::string>(std::string_view)>;

// Parses argv[1..]; unknown words and bad values are errors (the caller prints them
// and ends with exit code 2).
Result<Options, TextError> parse_options(const std::vector<std::string>& args, const EnvLookup& env,
                                         std::string_view default_server_url);

// The script that marks the page as running inside the shell, run at document start.
std::string shell_marker_script(std::string_view server_url);

}  // namespace zun::desktop
