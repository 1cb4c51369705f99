// A client initialised with an access key against the fake platform server,
// on a fake clock that moves two seconds per attempt, with every attempt
// counted on its way through the process-wide transport. Tests may script
// the attempts' answers instead of the network.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>

#include "base/clock.h"
#include "base/env.h"
#include "base/http.h"
#include "cloudsdk/sdk/client.h"
#include "fakes/platform/server.h"

namespace cloudsdk::sdk {

// Counts and records each request, then answers from the script or the network.
class RecordingTransport : public base::HttpTransport {
 public:
  explicit RecordingTransport(base::FakeClock& clock) : clock_(clock) {}

  base::Result<base::HttpResponse> Do(const base::HttpRequest& request) override {
    ++attempts;
    clock_.Advance(std::chrono::seconds(2));
    sent.push_back(request);
    if (scripted.empty()) return network_->Do(request);
    base::Result<base::HttpResponse> next = std::move(scripted.front());
    scripted.pop_front();
    return next;
  }

  // Closes the network's connections, before a server of the test stops.
  void Disconnect() { network_ = base::NewCurlTransport(); }

  int attempts = 0;
  std::vector<base::HttpRequest> sent;
  std::deque<base::Result<base::HttpResponse>> scripted;

 private:
  base::FakeClock& clock_;
  std::unique_ptr<base::HttpTransport> network_ = base::NewCurlTransport();
};

class SendTest : public ::testing::Test {
 protected:
  SendTest() : clock_(std::chrono::system_clock::now()), use_clock_(clock_), use_env_(env_) {}

  void SetUp() override {
    ASSERT_TRUE(server_.Start());
    client_ = NewClient();
  }

  void TearDown() override {
    client_.reset();
    transport_.reset();
    server_.Stop();
  }

  std::unique_ptr<Client> NewClient() {
    auto client = std::make_unique<Client>();
    auto config = NewConfig();
    config->WithHttpTransport(transport_);
    EXPECT_TRUE(client->InitWithOptions("cn-shanghai", config,
                                        credentials::NewAccessKeyCredential("id", "secret")));
    return client;
  }

  // A ROA request to the fake server (or another endpoint).
  std::shared_ptr<requests::CommonRequest> Request(const std::string& path,
                                                   const std::string& method = "GET",
                                                   std::string endpoint = "") {
    auto request = requests::NewCommonRequest();
    request->SetDomain(endpoint.empty() ? server_.endpoint() : endpoint);
    request->Version = "2021-07-01";
    request->PathPattern = path;
    request->base().Method = method;
    return request;
  }

  // The fake server's answer for a path; times below 0: every request.
  void Script(const std::string& path, int status, std::string body = "{}", int times = 1) {
    server_.Script(
        {.method = "",
         .path = path,
         .reply = {.status = status, .body = std::move(body), .content_type = "application/json"},
         .times = times});
  }

  // The next attempt's answer, instead of the network.
  void Reply(int status, std::string body = "{}") {
    base::HttpResponse reply;
    reply.status = status;
    reply.reason = status == 200 ? "OK" : "Other";
    reply.body = std::move(body);
    recorder_.scripted.push_back(std::move(reply));
  }
  void Failure(base::ErrorKind kind, std::string text) {
    recorder_.scripted.push_back(base::Fail(kind, std::move(text)));
  }

  base::FakeClock clock_;
  base::ScopedClock use_clock_;
  base::MapEnvironment env_;
  base::ScopedEnvironment use_env_;
  RecordingTransport recorder_{clock_};
  base::ScopedTransport use_recorder_{recorder_};
  int& attempts_ = recorder_.attempts;
  std::vector<base::HttpRequest>& sent_ = recorder_.sent;
  fakes::platform::Server server_{{.access_id = "id", .access_key = "secret"}};
  std::shared_ptr<StandardTransport> transport_ = std::make_shared<StandardTransport>();
  std::unique_ptr<Client> client_;
};

}  // namespace cloudsdk::sdk
