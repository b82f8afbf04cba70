/*
 * Names the calling thread through pthreads, cutting the name to at most kMaxThreadNameBytes
 * without splitting a UTF-8 character.
 */
#include "base/async/thread_name.h"

#include <pthread.h>

#include "base/utf8.h"

namespace zun::async {

std::string thread_name_for(std::string_view name) { return std::string(utf8::cut(name, kMaxThreadNameBytes)); }

void set_current_thread_name(std::string_view name) {
  const std::string cut = thread_name_for(name);
  pthread_setname_np(pthread_self(), cut.c_str());
}

std::string current_thread_name() {
  char buf[kMaxThreadNameBytes + 1] = {};
  // A failed lookup gives an empty name.
  if (pthread_getname_np(pthread_self(), buf, sizeof buf) != 0) return {};
  return std::string(buf);
}

}  // namespace zun::async
