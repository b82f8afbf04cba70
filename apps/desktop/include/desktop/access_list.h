#pragma once
// Which of the shell's own "plugin:" commands the page may call, from which window.
// Fixed at build time; read without a lock.

#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

namespace zun::desktop {

struct AccessRule {
  bool local_only = true;                      // the program's own page; no remote origin
  std::span<const std::string_view> windows;   // glob patterns on the calling window's label
  std::span<const std::string_view> webviews;  // glob patterns on the calling web view's label
};

struct CallOrigin {
  std::string_view window_label;
  std::string_view webview_label;
  bool local = false;  // the call comes from the program's own page
};

// `*` any run, `?` one byte; everything else literal.
bool glob_match(std::string_view pattern, std::string_view text);

class AccessList {
 public:
  // The allowed keys ("plugin:<plugin>|<command>"), sorted.
  static std::span<const std::string_view> allowed();
  static bool is_allowed_key(std::string_view key);

  // Admitted, or the refusal "Command {} not allowed by ACL".
  static Result<void, TextError> check(std::string_view key, const CallOrigin& origin);
};

}  // namespace zun::desktop
