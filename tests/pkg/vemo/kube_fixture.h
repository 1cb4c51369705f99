// The fixture of the cluster client's tests: an in-process API server, a
// client built from its kubeconfig, and the log lines written meanwhile.
#pragma once

#include <glog/logging.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "build_paths/build_paths.h"
#include "fakes/kube/server.h"
#include "log_capture.h"
#include "pkg/vemo/kube_client.h"

namespace pkg::vemo {

using testlog::CapturingSink;

// Runs in a scratch folder holding the test templates under "template/".
class KubeClientTest : public ::testing::Test {
 protected:
  void SetUp() override { Start("v1.20.4-eks-1a2b"); }
  void TearDown() override {
    google::RemoveLogSink(&sink_);
    std::filesystem::current_path(old_dir_);
    std::filesystem::remove_all(dir_);
  }

  void Start(const std::string& version) {
    fakes::kube::Options options;
    options.version = version;
    server_ = std::make_unique<fakes::kube::Server>(options);
    ASSERT_TRUE(server_->Start());
    old_dir_ = std::filesystem::current_path();
    dir_ = std::filesystem::temp_directory_path() /
           ("vemo-kube-" + std::to_string(getpid()) + "-" + std::to_string(server_->port()));
    std::filesystem::create_directories(dir_);
    std::filesystem::copy(SourcePath(VEMO_TEST_TEMPLATES), dir_ / "template",
                          std::filesystem::copy_options::recursive);
    std::filesystem::current_path(dir_);
    ASSERT_TRUE(server_->WriteKubeconfig("kubeconfig"));
    ASSERT_TRUE(client_.InitKubeClient("kubeconfig")) << "init";
    server_->ClearRequests();
    google::AddLogSink(&sink_);
  }

  // Paths of the requests so far, as "METHOD path".
  std::vector<std::string> Sent() {
    std::vector<std::string> out;
    for (const auto& r : server_->requests()) out.push_back(r.method + " " + r.path);
    return out;
  }
  fakes::kube::RecordedRequest Last() { return server_->requests().back(); }

  void WriteTemplate(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / "template" / name) << text;
  }

  std::unique_ptr<fakes::kube::Server> server_;
  std::filesystem::path old_dir_, dir_;
  KubeClient client_;
  CapturingSink sink_;
};

}  // namespace pkg::vemo
