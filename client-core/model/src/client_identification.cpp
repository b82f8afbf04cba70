/*
 * Builds the client's identity strings and settings. The User-Agent has the form name/version (OS
 * word; machine word), and a reader takes the version back out of such a string. Another check
 * keeps header values free of control bytes. ClientSettings binds that User-Agent to a storage
 * directory. The version reader splits on Unicode White_Space, decoding UTF-8 itself through
 * white_space_at.
 */
#include "model/client_identification.h"

#include <sys/utsname.h>

#include <fmt/format.h>

#include "base/fs/config_dir.h"
#include "model/text_trim.h"

namespace zun::model {
namespace {

// Whether a White_Space character starts at `pos`; `length` gets its byte length (1 for a byte
// that starts no valid sequence, which is never white space).
bool white_space_at(std::string_view text, std::size_t pos, std::size_t& length) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  // Set before any early return, so the caller always advances at least one byte, even over
  // invalid input.
  length = 1;
  if (byte(pos) < 0x80) return is_unicode_white_space(byte(pos));
  std::size_t n = 0;
  char32_t cp = 0;
  // Example: C2 A0 gives cp = (0x02 << 6) | 0x20 = 0xA0 with n = 2, and E3 80 80 gives 0x3000 with
  // n = 3.
  if ((byte(pos) & 0xE0) == 0xC0) {
    n = 2, cp = byte(pos) & 0x1F;
  } else if ((byte(pos) & 0xF0) == 0xE0) {
    n = 3, cp = byte(pos) & 0x0F;
  } else {
    // Four-byte leads, stray continuation bytes and invalid leads all end here with length 1. Each
    // following byte is then judged on its own.
    return false;  // no white space lies beyond U+FFFF
  }
  // A sequence cut off by the end of the text is not white space.
  if (pos + n > text.size()) return false;
  for (std::size_t i = 1; i < n; ++i) {
    if ((byte(pos + i) & 0xC0) != 0x80) return false;
    cp = (cp << 6) | (byte(pos + i) & 0x3F);
  }
  // Example: C0 A0 would decode to 0x20, a space, but is refused here and stepped over one byte at
  // a time.
  if (cp < (n == 2 ? 0x80u : 0x800u)) return false;  // overlong forms are no characters
  length = n;
  return is_unicode_white_space(cp);
}

}  // namespace

std::string_view processor_word() {
  // Computed once, on the first call, and kept for the process. The compile-time word is used only
  // when uname fails or reports an empty machine name.
  static const std::string word = [] {
    struct utsname names {};
    if (::uname(&names) == 0 && names.machine[0] != '\0') return std::string(names.machine);
#if defined(__x86_64__)
    return std::string("x86_64");
#elif defined(__aarch64__)
    return std::string("aarch64");
#else
    return std::string("unknown");
#endif
  }();
  return word;
}

std::string user_agent_for(std::string_view name, std::string_view version) {
  // Example: name "app" and version "2.1" on a machine that uname reports as x86_64 give "app/2.1
  // (" then kOsWord then "; x86_64)".
  return fmt::format("{}/{} ({}; {})", name, version, kOsWord, processor_word());
}

std::optional<std::string> client_version_from_user_agent(std::string_view user_agent) {
  // The first white-space-delimited word, white space by the Unicode property.
  std::size_t begin = 0;
  std::size_t end = 0;
  bool in_word = false;
  // end moves past each character read, so on break it sits just after the word's last character.
  // If the text ends inside the word, end equals the size. Example: "  app/2.1 (x)" gives the word
  // "app/2.1".
  for (std::size_t pos = 0; pos < user_agent.size();) {
    std::size_t length = 1;
    const bool space = white_space_at(user_agent, pos, length);
    if (!in_word && !space) {
      in_word = true;
      begin = pos;
    } else if (in_word && space) {
      break;
    }
    pos += length;
    end = pos;
  }
  if (!in_word) return std::nullopt;
  const std::string_view word = user_agent.substr(begin, end - begin);
  const std::size_t slash = word.find('/');
  // Splits at the first slash: "app/2.1" gives "2.1" and "a/b/c" gives "b/c", while "app" and
  // "app/" give nullopt.
  if (slash == std::string_view::npos || slash + 1 == word.size()) return std::nullopt;
  return std::string(word.substr(slash + 1));
}

// Bytes from 0x80 up pass, so UTF-8 text is allowed. Only C0 controls other than tab, and DEL, are
// refused.
bool is_valid_header_value(std::string_view value) {
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && byte != '\t') || byte == 0x7F) return false;
  }
  return true;
}

Result<ClientSettings, ClientError> ClientSettings::create_in(std::optional<std::filesystem::path> storage_dir,
                                                              std::string_view app_name) {
  // With no directory there is nothing to store settings in, so creation fails with a storage
  // error instead of choosing another place.
  if (!storage_dir) return std::unexpected(ClientError::storage(std::string(kNoConfigDirectory)));
  ClientSettings settings;
  settings.user_agent = user_agent_for(kClientCoreName, kClientCoreVersion);
  settings.storage = SettingsLocation{std::string(app_name), std::move(*storage_dir)};
  return settings;
}

Result<ClientSettings, ClientError> ClientSettings::create(std::string_view app_name) {
  // fs::config_dir may yield no path, and create_in turns that into the storage error.
  return create_in(fs::config_dir(app_name), app_name);
}

}  // namespace zun::model
