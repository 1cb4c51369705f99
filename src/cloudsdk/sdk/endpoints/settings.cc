/*
 * Keeps one location service setting for the whole process. Both functions copy it whole under one
 * mutex, so a reader never gets the scheme of one setting with the host of another.
 */
#include "cloudsdk/sdk/endpoints/settings.h"

#include <mutex>

namespace cloudsdk::endpoints {
namespace {

std::mutex& Mu() {
  static std::mutex mu;
  return mu;
}

LocationService& Current() {
  static LocationService service;
  return service;
}

}  // namespace

LocationService GetLocationService() {
  std::lock_guard lock(Mu());
  return Current();
}

void SetLocationService(LocationService service) {
  std::lock_guard lock(Mu());
  Current() = std::move(service);
}

}  // namespace cloudsdk::endpoints
