/*
 * Writes small kubeconfig files into a temporary directory and checks what BuildConfigFromFlags
 * makes of them: the values taken from the current context, the exact text of each refusal, and
 * the in-cluster settings used when no path is given. The fixture's Kubeconfig helper supplies the
 * surrounding file, so a test states just the cluster and user settings it is about.
 */
#include "kube/kubeconfig.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "base/env.h"

namespace kube {
namespace {

class KubeconfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep tests that run at the same time apart.
    dir_ = std::filesystem::temp_directory_path() /
           ("vemo-kubeconfig-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_ / "certs");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Write(const std::string& name, const std::string& text) {
    std::string path = (dir_ / name).string();
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // path is returned.
    std::ofstream(path) << text;
    return path;
  }

  // A kubeconfig whose current context "ctx" joins cluster "c" and user "u".
  std::string Kubeconfig(const std::string& cluster, const std::string& user) {
    // The context "other" comes first, so a reader that took the first one instead of the current
    // one would fail. The two arguments are pasted under "cluster:" and "user:", so each of their
    // lines needs four spaces of indent and a newline at the end.
    return Write("config",
                 "apiVersion: v1\nkind: Config\ncurrent-context: ctx\n"
                 "contexts:\n- name: other\n  context: {cluster: x, user: y}\n"
                 "- name: ctx\n  context: {cluster: c, user: u, namespace: ns}\n"
                 "clusters:\n- name: c\n  cluster:\n" +
                     cluster + "users:\n- name: u\n  user:\n" + user);
  }

  std::filesystem::path dir_;
};

TEST_F(KubeconfigTest, ReadsTheCurrentContext) {
  Write("certs/ca.pem", "CA");
  // The newline is dropped when the token is read.
  Write("token", "file-token\n");
  std::string path =
      Kubeconfig("    server: https://10.0.0.1:6443\n    certificate-authority: certs/ca.pem\n",
                 "    tokenFile: token\n    client-certificate-data: Q0VSVA==\n"
                 "    client-key-data: S0VZ\n");
  auto config = BuildConfigFromFlags("", path);
  ASSERT_TRUE(config) << config.error().message();
  EXPECT_EQ(config->Host, "https://10.0.0.1:6443");
  // A relative path is resolved against the kubeconfig's directory, not the working directory. The
  // authority stays a path, while the token file is read during loading.
  EXPECT_EQ(config->TLSClientConfig.CAFile, (dir_ / "certs/ca.pem").string());
  EXPECT_EQ(config->TLSClientConfig.CertData, "CERT");
  EXPECT_EQ(config->TLSClientConfig.KeyData, "KEY");
  EXPECT_EQ(config->BearerToken, "file-token");
  EXPECT_FALSE(config->TLSClientConfig.Insecure);

  // An address passed in wins over the server in the file.
  auto master = BuildConfigFromFlags("http://127.0.0.1:8080", path);
  ASSERT_TRUE(master);
  EXPECT_EQ(master->Host, "http://127.0.0.1:8080");
}

TEST_F(KubeconfigTest, ReadsTokenPasswordAndInsecureSettings) {
  std::string path = Kubeconfig(
      "    server: https://h\n    insecure-skip-tls-verify: true\n"
      "    certificate-authority-data: Q0E=\n",
      "    token: abc\n    username: admin\n    password: pw\n"
      "    client-certificate: /abs/cert.pem\n    client-key: key.pem\n");
  auto config = BuildConfigFromFlags("", path);
  ASSERT_TRUE(config) << config.error().message();
  EXPECT_EQ(config->BearerToken, "abc");
  EXPECT_EQ(config->Username, "admin");
  EXPECT_EQ(config->Password, "pw");
  EXPECT_EQ(config->TLSClientConfig.CAData, "CA");
  EXPECT_TRUE(config->TLSClientConfig.Insecure);
  EXPECT_EQ(config->TLSClientConfig.CertFile, "/abs/cert.pem");
  // key.pem is never written, so loading sets the path without opening the file. The absolute
  // certificate path is kept as it is.
  EXPECT_EQ(config->TLSClientConfig.KeyFile, (dir_ / "key.pem").string());
}

TEST_F(KubeconfigTest, RefusesWhatCannotBeUsed) {
  // The fields are std::string because the last error is built from dir_ at run time.
  const struct {
    std::string cluster, user, error;
  } cases[] = {
      {"    server: https://h\n", "    exec:\n      command: get-token\n",
       "invalid configuration: user \"u\" needs a credential plugin, which is not supported"},
      {"    server: https://h\n", "    client-certificate-data: Q0VSVA==\n",
       "invalid configuration: client-key-data or client-key must be specified for u to use the "
       "clientCert authentication method"},
      {"    insecure-skip-tls-verify: true\n", "    token: t\n",
       "invalid configuration: no server found for cluster \"c\""},
      {"    server: https://h\n", "    tokenFile: missing\n",
       "open " + (dir_ / "missing").string() + ": no such file or directory"},
  };
  for (const auto& c : cases) {
    // Each case overwrites the same file and loads it before the next one is written.
    auto config = BuildConfigFromFlags("", Kubeconfig(c.cluster, c.user));
    ASSERT_FALSE(config) << c.error;
    EXPECT_EQ(config.error().message(), c.error);
  }
  std::string missing = (dir_ / "none").string();
  auto absent = BuildConfigFromFlags("", missing);
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error().message(), "stat " + missing + ": no such file or directory");
  // A file that names no context counts as no configuration at all, which is a different error
  // from naming a context that does not exist, as below.
  auto no_context = BuildConfigFromFlags("", Write("empty", "apiVersion: v1\n"));
  ASSERT_FALSE(no_context);
  EXPECT_EQ(no_context.error().message(),
            "invalid configuration: no configuration has been provided, try setting "
            "KUBERNETES_MASTER environment variable");
  auto unknown = BuildConfigFromFlags("", Write("other", "current-context: gone\n"));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message(),
            "invalid configuration: context was not found for specified context: gone");
  // The value is quoted because a bare exclamation mark starts a tag in YAML. The path is kept for
  // the message, which quotes it.
  std::string bad_data = Kubeconfig("    server: https://h\n", "    client-key-data: '!!!'\n");
  auto undecodable = BuildConfigFromFlags("", bad_data);
  ASSERT_FALSE(undecodable);
  EXPECT_EQ(undecodable.error().message(),
            "error loading config file \"" + bad_data + "\": client-key-data: illegal base64 data");
  auto broken = BuildConfigFromFlags("", Write("broken", "a: [b\n"));
  ASSERT_FALSE(broken);
  // Only the start is compared, since the rest depends on the YAML parser's wording.
  EXPECT_EQ(broken.error().message().rfind("error loading config file \"", 0), 0u);
}

TEST_F(KubeconfigTest, EmptyPathUsesTheInClusterSettings) {
  Write("token", "sa-token\n");
  Write("ca.crt", "CA");
  base::MapEnvironment env(
      {{"KUBERNETES_SERVICE_HOST", "10.96.0.1"}, {"KUBERNETES_SERVICE_PORT", "443"}});
  // The later Set and Unset calls on env take effect through this, so env has to outlive it.
  base::ScopedEnvironment scoped(env);
  auto config = BuildConfigFromFlags("", "", dir_.string());
  ASSERT_TRUE(config) << config.error().message();
  EXPECT_EQ(config->Host, "https://10.96.0.1:443");
  EXPECT_EQ(config->BearerToken, "sa-token");
  EXPECT_EQ(config->TLSClientConfig.CAFile, (dir_ / "ca.crt").string());

  // An IPv6 address is put in brackets, so that its colons are not taken for the one before the
  // port.
  env.Set("KUBERNETES_SERVICE_HOST", "fd00::1");
  EXPECT_EQ(InClusterConfig(dir_.string())->Host, "https://[fd00::1]:443");
  // One missing variable is enough to fail, and the message names both.
  env.Unset("KUBERNETES_SERVICE_PORT");
  auto outside = BuildConfigFromFlags("", "", dir_.string());
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().message(),
            "unable to load in-cluster configuration, KUBERNETES_SERVICE_HOST and "
            "KUBERNETES_SERVICE_PORT must be defined");
}

}  // namespace
}  // namespace kube
