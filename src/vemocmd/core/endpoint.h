// How a configured endpoint is reached: "host", "host:port", or either of
// them after "http://" or "https://". Without a scheme the platform is
// reached over plain HTTP on the port given, else port 80.
#pragma once

#include <string>
#include <string_view>

namespace core {

struct Endpoint {
  std::string scheme;  // "http" or "https"
  std::string host;    // "host" or "host:port", as the URL carries it
  std::string port;    // the port's digits; empty when none is written
  std::string hostname() const { return port.empty() ? host : host.substr(0, host.rfind(':')); }
};

Endpoint ParseEndpoint(std::string_view text);

// Percent-encodes what a URL path cannot carry as it is ("[" and "]" among
// them); "/" and the characters "$&+,:;=@" stay.
std::string EscapePath(std::string_view path);
// Percent-encodes what a query name or value cannot carry as it is: blanks,
// control and non-ASCII bytes, and "#%&+=" among others. Everything the
// platform's parameters hold in practice travels unchanged.
std::string EscapeQueryText(std::string_view text);

}  // namespace core
