#pragma once
// Thread names as the system shows them (top -H, gdb, /proc/<pid>/task/*/comm).
//
//   zun::async::set_current_thread_name("zun-audio-engine");   // stored as "zun-audio-engi"
//
// Linux keeps at most 15 bytes; longer names are cut (never at a UTF-8 continuation byte).

#include <string>
#include <string_view>

namespace zun::async {

inline constexpr std::size_t kMaxThreadNameBytes = 15;

// The name cut to kMaxThreadNameBytes.
std::string thread_name_for(std::string_view name);

void set_current_thread_name(std::string_view name);
std::string current_thread_name();

}  // namespace zun::async
