// libcurl, loaded with dlopen on first use: linking it would load it and its
// thirty-odd shared dependencies at every start of every program, whether it
// sends a request or not. The headers still give the types and constants.
//
// CurlLibrary() is safe to call from several threads; the table it returns
// stays valid until the process ends.
#pragma once

#include <curl/curl.h>

#include "base/error.h"

namespace base {

// The libcurl functions the transport calls, resolved from the loaded library.
struct CurlFunctions {
  CURL* (*easy_init)();
  void (*easy_cleanup)(CURL*);
  void (*easy_reset)(CURL*);
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  CURLcode (*easy_perform)(CURL*);
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
  const char* (*easy_strerror)(CURLcode);
  curl_slist* (*slist_append)(curl_slist*, const char*);
  void (*slist_free_all)(curl_slist*);
  // The multi interface, which lets a caller pull a response body.
  CURLcode (*easy_pause)(CURL*, int);
  CURLM* (*multi_init)();
  CURLMcode (*multi_cleanup)(CURLM*);
  CURLMcode (*multi_setopt)(CURLM*, CURLMoption, ...);
  CURLMcode (*multi_add_handle)(CURLM*, CURL*);
  CURLMcode (*multi_remove_handle)(CURLM*, CURL*);
  CURLMcode (*multi_perform)(CURLM*, int*);
  CURLMcode (*multi_poll)(CURLM*, curl_waitfd[], unsigned int, int, int*);
  CURLMsg* (*multi_info_read)(CURLM*, int*);
};

// Loads and initialises libcurl once; fails with kind kNetwork, now and on
// every later call, when the library or one of its functions is missing.
Result<const CurlFunctions*> CurlLibrary();

}  // namespace base
