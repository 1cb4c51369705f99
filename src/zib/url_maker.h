// The parsed endpoint of a client and the addresses built from it: scheme,
// host and port, and how a bucket is addressed (custom domain, IP address or
// virtual host). A urlMaker is set up by New and only read afterwards, from
// any number of threads.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "zib/request.h"

namespace zib {

// How the endpoint names a bucket.
inline constexpr int urlTypeCname = 1;  // a custom domain bound to one bucket
inline constexpr int urlTypeIP = 2;     // an IP address: the bucket leads the path
inline constexpr int urlTypeZib = 3;    // a virtual host: the bucket leads the host name

struct urlMaker {
  std::string Scheme;  // "http" or "https"
  std::string NetLoc;  // host with optional port
  int Type = urlTypeZib;
  bool IsProxy = false;

  // Parses an endpoint: an optional "http://" or "https://" (plain HTTP when
  // there is none), then a host with an optional port; a path, query or user
  // information is dropped. Fails with the URL parser's error.
  base::Result<void> Init(std::string_view endpoint, bool isCname, bool isProxy);

  // The host and the escaped path of a request on bucket and object.
  std::pair<std::string, std::string> buildURL(const std::string& bucket,
                                               const std::string& object) const;
  // The URL of a request; params is the query text of Conn::getURLParams.
  RequestURL getURL(const std::string& bucket, const std::string& object,
                    const std::string& params) const;
  // The URL of a pre-signed request, always with its "?".
  std::string getSignURL(const std::string& bucket, const std::string& object,
                         const std::string& params) const;
  // The canonical resource that the signature covers, whatever the endpoint type.
  std::string getResource(const std::string& bucketName, const std::string& objectName,
                          const std::string& subResource) const;
};

// The host and port of a URL's authority, as an HTTP client reads it; fails
// with texts of the form "parse \"<url>\": <reason>".
base::Result<std::string> ParseURLHost(const std::string& url);

}  // namespace zib
