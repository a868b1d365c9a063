#include "updater/pending_updates.h"

#include <fmt/format.h>

namespace pelmoran::updater {

std::uint32_t PendingUpdateStore::insert(PendingUpdate update) {
  std::lock_guard lock(mutex_);
  std::uint32_t rid = next_rid_++;
  updates_.emplace(rid, std::move(update));
  return rid;
}

Result<PendingUpdate> PendingUpdateStore::get(std::uint32_t rid) const {
  std::lock_guard lock(mutex_);
  auto it = updates_.find(rid);
  if (it == updates_.end()) return make_error(fmt::format("No pending update with id {}", rid));
  return it->second;
}

void PendingUpdateStore::erase(std::uint32_t rid) {
  std::lock_guard lock(mutex_);
  updates_.erase(rid);
}

}  // namespace pelmoran::updater
