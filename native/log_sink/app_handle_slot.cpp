#include "log_sink/app_handle_slot.h"

#include <atomic>

namespace pelmoran::log_sink {
namespace {

// The stored handle lives for the rest of the process, so readers need no reference count.
std::atomic<const AppHandlePtr*> APP_HANDLE{nullptr};  // NOLINT: process-wide by design

}  // namespace

bool store_app_handle(AppHandlePtr handle) {
  auto* holder = new AppHandlePtr(std::move(handle));
  const AppHandlePtr* expected = nullptr;
  if (APP_HANDLE.compare_exchange_strong(expected, holder)) return true;
  delete holder;
  return false;
}

AppHandle* app_handle() {
  const AppHandlePtr* holder = APP_HANDLE.load(std::memory_order_acquire);
  return holder == nullptr ? nullptr : holder->get();
}

}  // namespace pelmoran::log_sink
