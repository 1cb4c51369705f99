// Reaching an error's detail in tests: a missing detail fails the test.
#pragma once

#include <stdexcept>

#include "base/error.h"

namespace cloudsdk::testing {

template <class T>
const T& DetailOf(const base::Error& error) {
  const T* detail = error.detail<T>();
  if (detail == nullptr) throw std::runtime_error("no such detail on: " + error.message());
  return *detail;
}

}  // namespace cloudsdk::testing
