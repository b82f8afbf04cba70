#pragma once
// The application's shared objects, one per type. Command handlers and the exit path
// find them here; looking up a type that was never registered is a programming error.

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>

namespace zun::desktop {

class Registry {
 public:
  // Registers value under T; a second registration of T keeps the first and returns false.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    return items_.try_emplace(std::type_index(typeid(T)), std::static_pointer_cast<void>(std::move(value))).second;
  }

  // nullptr when T was never registered.
  template <class T>
  std::shared_ptr<T> try_get() const {
    std::lock_guard lock(mutex_);
    const auto it = items_.find(std::type_index(typeid(T)));
    return it == items_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }

  template <class T>
  std::shared_ptr<T> get() const {
    auto found = try_get<T>();
    if (!found) {
      std::fprintf(stderr, "state not managed for type %s\n", typeid(T).name());
      std::abort();
    }
    return found;
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> items_;
};

}  // namespace zun::desktop
