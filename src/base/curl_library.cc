/*
 * Opens libcurl at run time, fills one process-wide table of function pointers and hands out its
 * address. CurlLibrary() runs LoadCurl() as the initialiser of a function-local static, so
 * concurrent first callers wait for a single attempt, and later calls get its outcome, success or
 * error alike. The address is returned only once every lookup and the global initialisation have
 * succeeded.
 */
#include "base/curl_library.h"

#include <string>

#include "base/shared_library.h"

namespace base {
namespace {

constexpr const char* kCurlSoname = "libcurl.so.4";

Result<const CurlFunctions*> LoadCurl() {
  static CurlFunctions functions;
  Result<SharedLibrary> library = SharedLibrary::Open(kCurlSoname);
  if (!library) return Fail(ErrorKind::kNetwork, library.error().message());
  // Called only during loading, so it stays a local and does not enter the table.
  CURLcode (*global_init)(long) = nullptr;
  CurlFunctions& f = functions;
  Result<void> status;
  // All lookups share one status, which is tested once after the last of them; no resolved pointer
  // may be called before that test.
  auto resolve = [&](const char* name, auto*& slot) { library->Resolve(name, slot, status); };
  resolve("curl_global_init", global_init);
  resolve("curl_easy_init", f.easy_init);
  resolve("curl_easy_cleanup", f.easy_cleanup);
  resolve("curl_easy_reset", f.easy_reset);
  resolve("curl_easy_setopt", f.easy_setopt);
  resolve("curl_easy_perform", f.easy_perform);
  resolve("curl_easy_getinfo", f.easy_getinfo);
  resolve("curl_easy_strerror", f.easy_strerror);
  resolve("curl_slist_append", f.slist_append);
  resolve("curl_slist_free_all", f.slist_free_all);
  resolve("curl_easy_pause", f.easy_pause);
  resolve("curl_multi_init", f.multi_init);
  resolve("curl_multi_cleanup", f.multi_cleanup);
  resolve("curl_multi_setopt", f.multi_setopt);
  resolve("curl_multi_add_handle", f.multi_add_handle);
  resolve("curl_multi_remove_handle", f.multi_remove_handle);
  resolve("curl_multi_perform", f.multi_perform);
  resolve("curl_multi_poll", f.multi_poll);
  resolve("curl_multi_info_read", f.multi_info_read);
  if (!status) return Fail(ErrorKind::kNetwork, status.error().message());
  if (CURLcode code = global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
    return Fail(ErrorKind::kNetwork,
                std::string("cannot initialise ") + kCurlSoname + ": " + f.easy_strerror(code));
  }
  return &functions;
}

}  // namespace

Result<const CurlFunctions*> CurlLibrary() {
  // The library is never closed: pooled handles and other threads may use it until exit.
  static const Result<const CurlFunctions*> loaded = LoadCurl();
  return loaded;
}

}  // namespace base
