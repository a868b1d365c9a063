// ManagedState: one shared value per type, filled while the application is built and handed to
// the commands that ask for it. Filled on the main thread before any call; read from any thread.
#pragma once

#include <memory>
#include <typeindex>
#include <unordered_map>

namespace pelmoran {

class ManagedState {
 public:
  // Returns false (and keeps the first value) when a value of that type is managed already.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    return values_.emplace(std::type_index(typeid(T*)), std::move(value)).second;
  }

  template <class T>
  std::shared_ptr<T> get() const {
    auto it = values_.find(std::type_index(typeid(T*)));
    if (it == values_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

 private:
  std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace pelmoran
