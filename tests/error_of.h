// The message of a failed result, for tests that compare error texts.
#pragma once

#include <string>

#include "base/error.h"

template <class T>
std::string ErrorOf(const base::Result<T>& r) {
  return r ? "<no error>" : r.error().message();
}
