/*
 * Parses command-line arguments into `Options`. Test options are accepted only in builds with
 * ZUN_TEST_HOOKS. The server URL is resolved from the argument first, then ZUN_SERVER_URL, then
 * the default; trailing slashes are trimmed and the result is checked with `is_server_url`.
 * `shell_marker_script` embeds that URL in a frozen page object.
 */
#include "desktop/options.h"

#include <algorithm>
#include <sstream>

#include "base/json/writer.h"

namespace zun::desktop {

// Decided at compile time; without test hooks, every test option falls through to "unknown
// option".
bool test_hooks_built() {
#ifdef ZUN_TEST_HOOKS
  return true;
#else
  return false;
#endif
}

bool is_server_url(std::string_view url) {
  std::string_view rest;
  if (url.starts_with("https://")) {
    rest = url.substr(8);
  } else if (url.starts_with("http://")) {
    rest = url.substr(7);
  } else {
    return false;
  }
  const auto host_end = rest.find_first_of("/?#");
  const std::string_view authority = rest.substr(0, host_end);
  if (authority.empty() || authority.starts_with(':') || authority.find('@') != std::string_view::npos) return false;
  // Printable ASCII only: the URL goes into a policy header and a user agent's peers.
  return std::ranges::all_of(url, [](char c) { return c > 0x20 && c < 0x7f && c != '"' && c != '\\'; });
}

Result<Options, TextError> parse_options(const std::vector<std::string>& args, const EnvLookup& env,
                                         std::string_view default_server_url) {
  Options out;
  std::optional<std::string> server;
  // Options with values take either "--name=value" or the next argument, which advances i. Plain
  // flags compare the whole argument, so "--dev=1" is reported as unknown.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    auto value = [&]() -> std::optional<std::string> {
      if (const auto eq = arg.find('='); eq != std::string::npos) return arg.substr(eq + 1);
      if (i + 1 < args.size()) return args[++i];
      return std::nullopt;
    };
    const std::string_view name = std::string_view(arg).substr(0, arg.find('='));
    if (name == "--server") {
      server = value();
      if (!server || server->empty()) return fail("--server needs a URL");
    } else if (arg == "--dev") {
      out.dev = true;
    } else if (arg == "--smoke") {
      out.smoke = true;
    } else if (test_hooks_built() && arg == "--automation") {
      out.automation = true;
    } else if (test_hooks_built() && name == "--test-eval") {
      out.test_eval = value();
      if (!out.test_eval) return fail("--test-eval needs a script");
    } else if (test_hooks_built() && name == "--test-ca-file") {
      out.test_ca_file = value();
      if (!out.test_ca_file || out.test_ca_file->empty()) return fail("--test-ca-file needs a file");
    } else if (test_hooks_built() && name == "--test-update-server") {
      out.test_update_server = value();
      if (!out.test_update_server || out.test_update_server->empty()) return fail("--test-update-server needs a URL");
    } else if (test_hooks_built() && name == "--test-update-key") {
      out.test_update_key = value();
      if (!out.test_update_key || out.test_update_key->empty()) return fail("--test-update-key needs a key");
    } else if (test_hooks_built() && name == "--test-update-countdown-ms") {
      // Requires the whole value to be a number: "12x" fails the eof check, and so does an empty
      // value.
      unsigned ms = 0;
      std::istringstream in(value().value_or(""));
      if (!(in >> ms) || !in.eof()) return fail("--test-update-countdown-ms needs a number");
      out.test_update_countdown_ms = ms;
    } else if (test_hooks_built() && arg == "--test-no-update-schedule") {
      out.test_no_update_schedule = true;
    } else if (test_hooks_built() && arg == "--test-stall-core") {
      out.test_stall_core = true;
    } else if (test_hooks_built() && arg == "--test-no-page") {
      out.test_no_page = true;
    } else if (test_hooks_built() && arg == "--test-timings") {
      out.test_timings = true;
    } else if (test_hooks_built() && name == "--test-idle") {
      // "200,50" gives threshold 200 and period 50; a comma other than ',' or a period of 0 is
      // rejected.
      const auto text = value().value_or("");
      unsigned threshold = 0, period = 0;
      char comma = 0;
      std::istringstream in(text);
      if (!(in >> threshold >> comma >> period) || comma != ',' || period == 0) {
        return fail("--test-idle needs <threshold ms>,<period ms>");
      }
      out.test_idle = std::pair{threshold, period};
    } else {
      return fail("unknown option " + arg);
    }
  }
  // A missing or empty value falls through to the next source, so an empty ZUN_SERVER_URL leads to
  // the default.
  if (!server) server = env("ZUN_SERVER_URL");
  if (!server || server->empty()) server = std::string(default_server_url);
  // "https://host/" and "https://host" name the same server; request paths are joined with "/".
  if (const auto scheme_end = server->find("://"); scheme_end != std::string::npos) {
    while (server->size() > scheme_end + 3 && server->back() == '/') server->pop_back();
  }
  if (!is_server_url(*server)) return fail("not an http or https server URL: " + *server);
  out.server_url = std::move(*server);
  return out;
}

// The URL is written as an escaped JSON string, so its characters cannot end the script's string
// early.
std::string shell_marker_script(std::string_view server_url) {
  std::string script = "window.__ZUN_SHELL__ = Object.freeze({ serverUrl: ";
  json::append_escaped_string(script, server_url);
  script += " });";
  return script;
}

}  // namespace zun::desktop
