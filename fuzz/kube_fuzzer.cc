// The Kubernetes layer and the workflow client on what the API server sends:
// watch streams (cut anywhere, they give the same events), the workflow
// records and Status (read, written and read again give the same document),
// and the replies of the typed and dynamic clients, error replies included.
//
// Input: the first byte picks what is read. A reply: the next byte picks the
// status, the one after the size of the chunks a streamed body arrives in;
// then header lines up to a blank line, then the body. A stream or a
// document: the rest, a stream after the byte that sizes its chunks.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "fuzz_input.h"
#include "kube/codec.h"
#include "kube/dynamic.h"
#include "kube/errors.h"
#include "kube/meta.h"
#include "kube/watch.h"
#include "scripted_reply.h"
#include "workflow/client/vemo_v1alpha1_client.h"
#include "workflow/v1alpha1/workflow.h"

namespace {

namespace wf = workflow::v1alpha1;

constexpr int kStatuses[] = {200, 200, 200, 201, 400, 401, 403, 404, 409, 410, 422, 500, 503};

struct Events {
  std::vector<kube::WatchEvent> events;
  bool failed = false;
};

Events Decode(std::string_view stream, size_t chunk) {
  Events out;
  kube::WatchDecoder decoder([&](const kube::WatchEvent& event) {
    out.events.push_back(event);
    return true;
  });
  for (size_t at = 0; at < stream.size(); at += chunk) {
    if (!decoder.Write(stream.substr(at, chunk))) break;
  }
  out.failed = decoder.error().has_value();
  return out;
}

// A stream read whole and read in chunks gives the same events.
void Watch(std::string_view stream, size_t chunk) {
  Events whole = Decode(stream, stream.size() + 1);
  Events cut = Decode(stream, chunk);
  fuzz::Check(whole.failed == cut.failed && whole.events.size() == cut.events.size());
  for (size_t i = 0; i < whole.events.size(); ++i) {
    fuzz::Check(whole.events[i].Type == cut.events[i].Type &&
                whole.events[i].Object == cut.events[i].Object);
    wf::Workflow object;
    kube::Status status;
    (void)(whole.events[i].Type == kube::kWatchError
               ? kube::FromJson(whole.events[i].Object, status)
               : kube::FromJson(whole.events[i].Object, object));
  }
}

// Read, written and read again: the same document.
template <class T>
void RoundTrip(std::string_view text) {
  auto first = kube::DecodeText<T>(text);
  if (!first) return;
  auto written = kube::EncodeText(*first);
  fuzz::Check(written.has_value());
  auto second = kube::DecodeText<T>(*written);
  fuzz::Check(second.has_value() && kube::ToJson(*second) == kube::ToJson(*first));
}

void Document(std::uint8_t which, std::string_view text) {
  switch (which % 8) {
    case 0:
      RoundTrip<wf::WorkflowList>(text);
      break;
    case 1:
      RoundTrip<wf::Workflow>(text);
      break;
    case 2:
      RoundTrip<wf::CronWorkflowList>(text);
      break;
    case 3:
      RoundTrip<wf::WorkflowTemplateList>(text);
      break;
    case 4:
      RoundTrip<wf::ClusterWorkflowTemplateList>(text);
      break;
    case 5:
      RoundTrip<wf::WorkflowEventBindingList>(text);
      break;
    default:
      RoundTrip<kube::Status>(text);
      if (auto status = kube::DecodeText<kube::Status>(text)) {
        const base::Error error = kube::FromStatus(*status);
        (void)kube::ReasonForError(error);
        (void)kube::IsNotFound(error);
      }
      break;
  }
}

template <class Watch>
void Drain(Watch& watch) {
  for (int i = 0; i < 1000; ++i) {
    auto event = watch.Next();
    if (!event || !*event) return;
  }
}

void Reply(std::uint8_t which, const kube::RestConfig& config) {
  auto error = [](const base::Error& e) {
    (void)kube::ReasonForError(e);
    (void)kube::IsConflict(e);
  };
  static const auto group = [&] {
    auto made = workflow::client::VemoV1alpha1Client::NewForConfig(config);
    fuzz::Check(made.has_value());
    return *made;
  }();
  static const auto client = [&] {
    auto made = kube::DynamicClient::New(config);
    fuzz::Check(made.has_value());
    return *made;
  }();
  if (which & 1) {
    auto workflows = group.Workflows("demo");
    switch (which / 2 % 4) {
      case 0:
        if (auto list = workflows.List(kube::Background(), {}); !list) error(list.error());
        break;
      case 1:
        if (auto one = workflows.Get(kube::Background(), "wf", {}); !one) error(one.error());
        break;
      case 2:
        if (auto watch = workflows.Watch(kube::Background(), {})) Drain(*watch);
        break;
      default:
        (void)group.CronWorkflows("demo").List(kube::Background(), {});
        break;
    }
    return;
  }
  auto pods = client->Resource({"", "v1", "pods"}).Namespace("demo");
  switch (which / 2 % 4) {
    case 0:
      if (auto list = pods.List(); !list) error(list.error());
      break;
    case 1:
      if (auto one = pods.Get("pod"); !one) error(one.error());
      break;
    case 2: {
      int seen = 0;
      (void)pods.Watch({}, [&](const kube::WatchEvent&) { return ++seen < 1000; });
      break;
    }
    default:
      (void)client->ServerVersion();
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  if (size < 3 || size > 65536) return 0;
  const std::uint8_t mode = data[0];
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (mode >= 0xf0) {
    Watch(rest.substr(1), 1 + static_cast<std::uint8_t>(rest[0]) % 32);
    return 0;
  }
  if (mode >= 0xe0) {
    Document(mode, rest);
    return 0;
  }

  // One set of clients for every input, on one transport and one clock.
  static base::FakeClock clock;
  static fuzz::ScriptedTransport transport(base::HttpResponse{});
  static const kube::RestConfig config = [] {
    kube::RestConfig made;
    made.Host = "http://kube.example.com";
    made.QPS = -1;
    made.Transport = &transport;
    made.StreamTransport = &transport;
    made.Clock = &clock;
    return made;
  }();
  base::ScopedClock use_clock(clock);
  transport.Set(fuzz::ParseReply(rest.substr(2), kStatuses[data[1] % std::size(kStatuses)]),
                1 + data[2] % 64);
  Reply(mode, config);
  return 0;
}
