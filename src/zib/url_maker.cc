/*
 * Reduces an endpoint text to a scheme, a host with optional port and an addressing type, and
 * builds request addresses from them. Init must succeed first: it takes the authority out with
 * ParseURLHost and then classes the bare host. buildURL turns the type into a host and an escaped
 * path, on which getURL and getSignURL rest, while getResource does not depend on the type. The
 * builders are const and change no state.
 */
#include "zib/url_maker.h"

#include <arpa/inet.h>

#include <cctype>
#include <cstring>
#include <optional>

#include "zib/escape.h"

namespace zib {
namespace {

// inet_pton takes a bare address only, so callers strip port and brackets first. The buffer has
// the size of the larger, IPv6 form, and its content is not used.
bool IsIP(const std::string& host) {
  unsigned char address[sizeof(in6_addr)];
  return inet_pton(AF_INET, host.c_str(), address) == 1 ||
         inet_pton(AF_INET6, host.c_str(), address) == 1;
}

// The host part of "host:port" or "[host]:port"; nullopt when the text has
// no port or is not of that form.
std::optional<std::string> SplitHost(const std::string& hostport) {
  if (hostport.starts_with('[')) {
    size_t close = hostport.find(']');
    if (close == std::string::npos || close + 1 >= hostport.size() || hostport[close + 1] != ':') {
      return std::nullopt;
    }
    // For "[::1]:80" close is 4, so three characters from index 1 give "::1".
    return hostport.substr(1, close - 1);
  }
  size_t colon = hostport.rfind(':');
  // The first and the last colon must be the same one. An IPv6 address without brackets has
  // several, so it counts as having no port.
  if (colon == std::string::npos || hostport.find(':') != colon) return std::nullopt;
  return hostport.substr(0, colon);
}

// The port comes with its colon: an empty text, ":" and ":8080" pass, ":80a" does not.
bool ValidOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  for (char c : port.substr(1)) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// Characters a host name may hold beyond letters and digits.
bool HostChar(unsigned char c) {
  // strchr also matches the terminating NUL when c is 0, but ParseURLHost has refused control
  // characters before it gets here. Bytes from 0x80 up let UTF-8 names through.
  return c >= 0x80 || std::isalnum(c) || std::strchr("-._~!$&'()*+,;=:[]<>\"%", c) != nullptr;
}

std::string Quote(std::string_view text) { return "\"" + std::string(text) + "\""; }

}  // namespace

base::Result<std::string> ParseURLHost(const std::string& url) {
  auto fail = [&](const std::string& reason) {
    return base::Fail(base::ErrorKind::kInvalidArgument, "parse " + Quote(url) + ": " + reason);
  };
  for (unsigned char c : url) {
    if (c < 0x20 || c == 0x7f) return fail("net/url: invalid control character in URL");
  }
  std::string_view rest(url);
  // Fragment and query go before the scheme is looked for, so that a "://" inside a query is not
  // taken for the scheme's. When a mark is absent, find gives npos and substr keeps the whole
  // text.
  rest = rest.substr(0, rest.find('#'));
  rest = rest.substr(0, rest.find('?'));
  size_t scheme_end = rest.find("://");
  if (scheme_end != std::string_view::npos) rest.remove_prefix(scheme_end + 3);
  std::string_view authority = rest.substr(0, rest.find('/'));
  // User information ends at the last '@', so an earlier one belongs to it.
  size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);

  std::string_view host = authority;
  std::string_view port;
  // A bracketed address has colons of its own, so here the port is what follows the ']' and not
  // what follows the last colon.
  if (authority.starts_with('[')) {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return fail("missing ']' in host");
    host = authority.substr(0, close + 1);
    port = authority.substr(close + 1);
  } else if (size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon);
  }
  if (!ValidOptionalPort(port)) return fail("invalid port " + Quote(port) + " after host");
  for (size_t i = 0; i < host.size(); ++i) {
    unsigned char c = host[i];
    // The length test comes first and guards the two reads after it: a "%4" at the end of the host
    // fails without reading past it.
    if (c == '%' &&
        (i + 2 >= host.size() || !std::isxdigit(static_cast<unsigned char>(host[i + 1])) ||
         !std::isxdigit(static_cast<unsigned char>(host[i + 2])))) {
      return fail("invalid URL escape " + Quote(host.substr(i, 3)));
    }
    if (!HostChar(c))
      return fail("invalid character " + Quote(host.substr(i, 1)) + " in host name");
  }
  return std::string(authority);
}

// Scheme is set before the parse can fail and the other fields after it, so an object whose Init
// failed is not to be used.
base::Result<void> urlMaker::Init(std::string_view endpoint, bool isCname, bool isProxy) {
  std::string_view rest = endpoint;
  if (endpoint.starts_with("http://")) {
    Scheme = "http";
    rest.remove_prefix(7);
  } else if (endpoint.starts_with("https://")) {
    Scheme = "https";
    rest.remove_prefix(8);
  } else {
    Scheme = "http";
  }
  base::Result<std::string> netloc = ParseURLHost(Scheme + "://" + std::string(rest));
  if (!netloc) return base::Fail(netloc.error());
  NetLoc = *netloc;

  std::string host;
  // SplitHost gives nothing when there is no port. The host is then all of NetLoc, perhaps still
  // in brackets, and "[::1]" has to become "::1" for IsIP to know it.
  if (std::optional<std::string> split = SplitHost(NetLoc)) {
    host = *split;
  } else {
    host = NetLoc;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
      host = host.substr(1, host.size() - 2);
    }
  }
  // An IP address wins over isCname, since a bucket cannot be told from the address and has to go
  // into the path.
  if (IsIP(host)) {
    Type = urlTypeIP;
  } else if (isCname) {
    Type = urlTypeCname;
  } else {
    Type = urlTypeZib;
  }
  IsProxy = isProxy;
  return {};
}

std::pair<std::string, std::string> urlMaker::buildURL(const std::string& bucket,
                                                       const std::string& object) const {
  // This test precedes the one for an empty bucket because a custom domain already names its
  // bucket, so the object still counts without one. For bucket "b" and object "k" the other types
  // give "/b/k" on the plain host for an IP address, or "/k" on host "b." plus NetLoc.
  if (Type == urlTypeCname) return {NetLoc, "/" + escapeKey(object)};
  if (bucket.empty()) return {NetLoc, "/"};
  if (Type == urlTypeIP) return {NetLoc, "/" + bucket + "/" + escapeKey(object)};
  return {bucket + "." + NetLoc, "/" + escapeKey(object)};
}

RequestURL urlMaker::getURL(const std::string& bucket, const std::string& object,
                            const std::string& params) const {
  auto [host, path] = buildURL(bucket, object);
  // The unescaped twin of buildURL's path. Its cases mirror the ones there, so a change to one
  // needs the same change in the other.
  std::string plain = "/";
  if (Type == urlTypeCname) {
    plain += object;
  } else if (!bucket.empty()) {
    plain += Type == urlTypeIP ? bucket + "/" + object : object;
  }
  return {Scheme, host, plain, path, params};
}

std::string urlMaker::getSignURL(const std::string& bucket, const std::string& object,
                                 const std::string& params) const {
  auto [host, path] = buildURL(bucket, object);
  return Scheme + "://" + host + path + "?" + params;
}

std::string urlMaker::getResource(const std::string& bucketName, const std::string& objectName,
                                  const std::string& subResource) const {
  // The object is not escaped here, unlike in buildURL: bucket "b", object "a b" and subresource
  // "acl" give "/b/a b?acl". Without a bucket the object name is dropped.
  std::string resource = bucketName.empty() ? "/" : "/" + bucketName + "/" + objectName;
  if (!subResource.empty()) resource += "?" + subResource;
  return resource;
}

}  // namespace zib
