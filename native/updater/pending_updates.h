// The pending updates found by checks, keyed by the `rid` handed to the page, until the page asks
// to install one. Any thread; each call holds the store's mutex briefly and never blocks otherwise.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>

#include "platform/core/result.h"
#include "updater/update_check.h"

namespace pelmoran::updater {

class PendingUpdateStore {
 public:
  // A new rid for every insert, never reused within the process.
  std::uint32_t insert(PendingUpdate update);
  // "No pending update with id {rid}" for an unknown rid.
  Result<PendingUpdate> get(std::uint32_t rid) const;
  void erase(std::uint32_t rid);

 private:
  mutable std::mutex mutex_;
  std::map<std::uint32_t, PendingUpdate> updates_;
  std::uint32_t next_rid_ = 1;
};

}  // namespace pelmoran::updater
