/*
 * Produces a RestConfig from one of three sources: a kubeconfig file, a bare server URL, or the
 * environment and mounted files of a pod. For a kubeconfig, the current context names a cluster
 * and a user; their entries supply the server, TLS settings and credentials, and the result is
 * checked before it is returned. Problems come back as failed Results, with YAML syntax errors
 * caught and converted.
 */
#include "kube/kubeconfig.h"

#include <yaml-cpp/yaml.h>

#include <cctype>
#include <filesystem>

#include "base/base64.h"
#include "base/env.h"
#include "base/file.h"

namespace kube {
namespace {

const char kInvalid[] = "invalid configuration: ";

base::Error Invalid(const std::string& text) {
  return base::Error(base::ErrorKind::kInvalidArgument, kInvalid + text);
}

// A missing key, a null value and a list or map all give "", so callers can't tell an absent
// setting from an empty one.
std::string Text(const YAML::Node& map, const char* key) {
  YAML::Node v = map[key];
  return v && v.IsScalar() ? v.Scalar() : "";
}

// The named entry of a kubeconfig list ("clusters", "users", "contexts").
YAML::Node Entry(const YAML::Node& root, const char* list, const std::string& name,
                 const char* field) {
  YAML::Node entries = root[list];
  if (!entries || !entries.IsSequence()) return YAML::Node();
  for (const YAML::Node& entry : entries) {
    // The first entry with the name wins; later duplicates are ignored.
    if (entry.IsMap() && Text(entry, "name") == name) return entry[field];
  }
  // A null node, for which the callers' IsMap test is false.
  return YAML::Node();
}

// A token file's content without the line feed editors leave at its end.
std::string TrimToken(std::string token) {
  while (!token.empty() && std::isspace(static_cast<unsigned char>(token.back()))) token.pop_back();
  // All whitespace at the end is gone by now, not just one line feed, so "abc\r\n" becomes "abc".
  // Whitespace at the front stays.
  return token;
}

// With dir "/home/demo/.kube", "certs/ca.crt" becomes "/home/demo/.kube/certs/ca.crt". An empty
// path must stay empty, because it means that the setting is absent; joined to dir it would look
// like a file.
std::string Resolve(const std::string& path, const std::filesystem::path& dir) {
  if (path.empty() || std::filesystem::path(path).is_absolute()) return path;
  return (dir / path).string();
}

// Leaves out untouched when the key is absent or its text can't be decoded. The error string is
// shared by several calls and keeps the first failure, which the caller has to check once they are
// done.
void Data(const YAML::Node& map, const char* key, std::string& out, std::string& error) {
  std::string text = Text(map, key);
  if (text.empty()) return;
  auto decoded = base::Base64Decode(text);
  if (!decoded) {
    if (error.empty()) error = std::string(key) + ": illegal base64 data";
    return;
  }
  out = *decoded;
}

base::Result<RestConfig> FromKubeconfig(const std::string& master_url, const std::string& path) {
  std::error_code ec;
  // With an error code argument the check doesn't throw; a path that can't be examined counts as
  // missing too.
  if (!std::filesystem::exists(path, ec)) {
    return base::Fail(base::ErrorKind::kNotFound, "stat " + path + ": no such file or directory");
  }
  auto content = base::ReadFile(path);
  if (!content) return base::Fail(content.error());
  YAML::Node root;
  try {
    root = YAML::Load(*content);
  } catch (const YAML::Exception& e) {
    return base::Fail(base::ErrorKind::kParse,
                      "error loading config file \"" + path + "\": yaml: " + e.msg);
  }
  // An empty file loads as a null node and is let through, since master_url can still name the
  // server.
  if (!root.IsMap() && !root.IsNull()) {
    return base::Fail(base::ErrorKind::kParse,
                      "error loading config file \"" + path + "\": not a kubeconfig document");
  }
  // For a bare file name such as "config" this is empty, and relative paths then stay relative to
  // the working directory.
  std::filesystem::path dir = std::filesystem::path(path).parent_path();

  std::string context_name = root.IsMap() ? Text(root, "current-context") : "";
  if (context_name.empty() && master_url.empty()) {
    return base::Fail(Invalid(
        "no configuration has been provided, try setting KUBERNETES_MASTER environment variable"));
  }
  YAML::Node context =
      context_name.empty() ? YAML::Node() : Entry(root, "contexts", context_name, "context");
  // A current context that is named must exist, even when master_url is given.
  if (!context_name.empty() && !context.IsMap()) {
    return base::Fail(Invalid("context was not found for specified context: " + context_name));
  }
  std::string cluster_name = context.IsMap() ? Text(context, "cluster") : "";
  std::string user_name = context.IsMap() ? Text(context, "user") : "";
  YAML::Node cluster = Entry(root, "clusters", cluster_name, "cluster");
  YAML::Node user = Entry(root, "users", user_name, "user");

  RestConfig config;
  std::string error;
  if (cluster.IsMap()) {
    config.Host = Text(cluster, "server");
    config.TLSClientConfig.CAFile = Resolve(Text(cluster, "certificate-authority"), dir);
    Data(cluster, "certificate-authority-data", config.TLSClientConfig.CAData, error);
    // Only the exact text "true" turns verification off; "True" or "yes" leaves it on.
    config.TLSClientConfig.Insecure = Text(cluster, "insecure-skip-tls-verify") == "true";
    config.TLSClientConfig.ServerName = Text(cluster, "tls-server-name");
  }
  // Replaces the server alone; the CA and other TLS settings of the cluster entry stay. It has to
  // come before the host check, so that a URL can stand in for a missing cluster.
  if (!master_url.empty()) config.Host = master_url;
  if (config.Host.empty()) {
    return base::Fail(Invalid("no server found for cluster \"" + cluster_name + "\""));
  }
  if (user.IsMap()) {
    if (user["exec"] || user["auth-provider"]) {
      return base::Fail(
          Invalid("user \"" + user_name + "\" needs a credential plugin, which is not supported"));
    }
    config.BearerToken = Text(user, "token");
    config.BearerTokenFile = Resolve(Text(user, "tokenFile"), dir);
    config.TLSClientConfig.CertFile = Resolve(Text(user, "client-certificate"), dir);
    config.TLSClientConfig.KeyFile = Resolve(Text(user, "client-key"), dir);
    Data(user, "client-certificate-data", config.TLSClientConfig.CertData, error);
    Data(user, "client-key-data", config.TLSClientConfig.KeyData, error);
    config.Username = Text(user, "username");
    config.Password = Text(user, "password");
  }
  // Must come before the pairing checks below: a key that failed to decode is still empty and
  // would be reported as not specified.
  if (!error.empty()) {
    return base::Fail(base::ErrorKind::kParse,
                      "error loading config file \"" + path + "\": " + error);
  }
  const TLSClientConfig& tls = config.TLSClientConfig;
  // Certificate and key are needed as a pair, but each may come as a file or as inline data.
  bool has_key = !tls.KeyFile.empty() || !tls.KeyData.empty();
  if (tls.HasCert() && !has_key) {
    return base::Fail(Invalid("client-key-data or client-key must be specified for " + user_name +
                              " to use the clientCert authentication method"));
  }
  if (has_key && !tls.HasCert()) {
    return base::Fail(Invalid("client-cert-data or client-cert must be specified for " + user_name +
                              " to use the clientCert authentication method"));
  }
  // An inline token wins; the token file is read only when there is none, and then a failed read
  // fails the whole load.
  if (!config.BearerTokenFile.empty() && config.BearerToken.empty()) {
    auto token = base::ReadFile(config.BearerTokenFile);
    if (!token) return base::Fail(token.error());
    config.BearerToken = TrimToken(*token);
  }
  return config;
}

}  // namespace

// The service-account folder matters only when both other arguments are empty. A URL alone gives a
// configuration with just the host set and no credentials.
base::Result<RestConfig> BuildConfigFromFlags(const std::string& master_url,
                                              const std::string& kubeconfig_path,
                                              const std::string& service_account_dir) {
  if (kubeconfig_path.empty() && master_url.empty()) return InClusterConfig(service_account_dir);
  if (kubeconfig_path.empty()) {
    RestConfig config;
    config.Host = master_url;
    return config;
  }
  return FromKubeconfig(master_url, kubeconfig_path);
}

base::Result<RestConfig> InClusterConfig(const std::string& service_account_dir) {
  std::string host = base::Getenv("KUBERNETES_SERVICE_HOST");
  std::string port = base::Getenv("KUBERNETES_SERVICE_PORT");
  if (host.empty() || port.empty()) {
    return base::Fail(base::ErrorKind::kNotFound,
                      "unable to load in-cluster configuration, KUBERNETES_SERVICE_HOST and "
                      "KUBERNETES_SERVICE_PORT must be defined");
  }
  std::filesystem::path dir(service_account_dir);
  std::string token_file = (dir / "token").string();
  auto token = base::ReadFile(token_file);
  if (!token) return base::Fail(token.error());
  RestConfig config;
  bool ipv6 = host.find(':') != std::string::npos;
  config.Host = "https://" + (ipv6 ? "[" + host + "]" : host) + ":" + port;
  config.BearerToken = TrimToken(*token);
  config.BearerTokenFile = token_file;
  // A missing CA leaves the system's authorities, as a pod without one expects.
  std::string ca_file = (dir / "ca.crt").string();
  // The read only tests that the file is there and readable; its content is dropped and the path
  // is stored.
  if (base::ReadFile(ca_file)) config.TLSClientConfig.CAFile = ca_file;
  return config;
}

}  // namespace kube
