/*
 * Keeps the record of who holds and who waits for each semaphore and mutex. GetStatus picks the
 * record by lock type, and the caller then reports events through the SynchronizationAction
 * interface. Each event looks up the entry for its lock key in the Holding or Waiting list and
 * adds, changes or removes it. These methods only record what they are told: they neither grant
 * locks nor check a semaphore's limit.
 */
#include <algorithm>

#include "workflow/v1alpha1/status.h"

namespace workflow::v1alpha1 {
namespace {

// The holder's name: the last part of its key.
std::string HolderName(const std::string& holderKey) {
  // "ns/wf/node" gives "node"; a key without a slash is used whole.
  const std::size_t slash = holderKey.rfind('/');
  return slash == std::string::npos ? holderKey : holderKey.substr(slash + 1);
}

// Returns the index with a copy of the entry, so changing the result leaves the list alone. Index
// -1 with an empty entry means not found.
template <class Holding, class Key>
std::pair<int, Holding> Find(const std::vector<Holding>& list, Key Holding::*key,
                             const std::string& name) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].*key == name) return {static_cast<int>(i), list[i]};
  }
  return {-1, Holding{}};
}

// Points into the vector itself so that callers can edit in place; a push_back on the list may
// invalidate the pointer.
template <class Holding>
Holding* Entry(std::vector<Holding>& list, std::string Holding::*key, const std::string& name) {
  for (Holding& entry : list) {
    if (entry.*key == name) return &entry;
  }
  return nullptr;
}

}  // namespace

std::pair<int, SemaphoreHolding> SemaphoreStatus::GetHolding(
    const std::string& semaphoreName) const {
  return Find(Holding, &SemaphoreHolding::Semaphore, semaphoreName);
}
std::pair<int, SemaphoreHolding> SemaphoreStatus::GetWaiting(
    const std::string& semaphoreName) const {
  return Find(Waiting, &SemaphoreHolding::Semaphore, semaphoreName);
}

bool SemaphoreStatus::LockAcquired(const std::string& holderKey, const std::string& lockKey,
                                   const std::vector<std::string>&) {
  const std::string holder = HolderName(holderKey);
  SemaphoreHolding* entry = Entry(Holding, &SemaphoreHolding::Semaphore, lockKey);
  if (!entry) {
    Holding.push_back({lockKey, {holder}});
    return true;
  }
  // A repeated report from the same holder adds nothing and returns false, so a name is listed
  // once per semaphore.
  if (std::find(entry->Holders.begin(), entry->Holders.end(), holder) != entry->Holders.end()) {
    return false;
  }
  entry->Holders.push_back(holder);
  return true;
}

bool SemaphoreStatus::LockReleased(const std::string& holderKey, const std::string& lockKey) {
  SemaphoreHolding* entry = Entry(Holding, &SemaphoreHolding::Semaphore, lockKey);
  if (!entry) return false;
  auto it = std::find(entry->Holders.begin(), entry->Holders.end(), HolderName(holderKey));
  // The entry stays even when its last holder goes, and a later acquire fills it again. The result
  // is true whenever the entry exists, even if this holder was not in it.
  if (it != entry->Holders.end()) entry->Holders.erase(it);
  return true;
}

bool SemaphoreStatus::LockWaiting(const std::string&, const std::string& lockKey,
                                  const std::vector<std::string>& currentHolders) {
  if (SemaphoreHolding* entry = Entry(Waiting, &SemaphoreHolding::Semaphore, lockKey)) {
    // The list is replaced, not merged, and the names are stored as given, without HolderName. The
    // waiter's own key is not recorded.
    entry->Holders = currentHolders;
  } else {
    Waiting.push_back({lockKey, currentHolders});
  }
  return true;
}

std::pair<int, MutexHolding> MutexStatus::GetHolding(const std::string& mutexName) const {
  return Find(Holding, &MutexHolding::Mutex, mutexName);
}
std::pair<int, MutexHolding> MutexStatus::GetWaiting(const std::string& mutexName) const {
  return Find(Waiting, &MutexHolding::Mutex, mutexName);
}

bool MutexStatus::LockAcquired(const std::string& holderKey, const std::string& lockKey,
                               const std::vector<std::string>&) {
  const std::string holder = HolderName(holderKey);
  MutexHolding* entry = Entry(Holding, &MutexHolding::Mutex, lockKey);
  if (!entry) {
    Holding.push_back({lockKey, holder});
    return true;
  }
  if (entry->Holder == holder) return false;
  // A mutex has one holder, so a new name overwrites the old one; only the same name again returns
  // false.
  entry->Holder = holder;
  return true;
}

// Matches on the lock key alone and drops the whole entry, where a semaphore would keep its entry.
bool MutexStatus::LockReleased(const std::string&, const std::string& lockKey) {
  auto it = std::find_if(Holding.begin(), Holding.end(),
                         [&](const MutexHolding& h) { return h.Mutex == lockKey; });
  if (it == Holding.end()) return false;
  Holding.erase(it);
  return true;
}

bool MutexStatus::LockWaiting(const std::string&, const std::string& lockKey,
                              const std::vector<std::string>& currentHolders) {
  // With no current holder there is nothing to record, and this check must come before the calls
  // to front() below.
  if (currentHolders.empty()) return false;
  MutexHolding* entry = Entry(Waiting, &MutexHolding::Mutex, lockKey);
  if (!entry) {
    Waiting.push_back({lockKey, currentHolders.front()});
    return true;
  }
  // Only the first current holder is kept, and false tells the caller that the record already says
  // so.
  if (entry->Holder == currentHolders.front()) return false;
  entry->Holder = currentHolders.front();
  return true;
}

// An absent status is a success holding nullptr, so callers must test the pointer as well as the
// result. The pointer refers into this object's optional and is good only while that value stays
// in place.
base::Result<SynchronizationAction*> SynchronizationStatus::GetStatus(const std::string& syncType) {
  if (syncType == "Mutex") return Mutex ? &*Mutex : nullptr;
  if (syncType == "Semaphore") return Semaphore ? &*Semaphore : nullptr;
  return base::Fail(base::ErrorKind::kInvalidArgument, "invalid syncType in GetStatus");
}

}  // namespace workflow::v1alpha1
