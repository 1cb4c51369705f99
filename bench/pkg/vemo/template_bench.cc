// The example deployment template parsed, rendered from a service record
// (its template data made anew, as every create does) and converted to JSON,
// as RenderTemplate does (target: 5,000 per second).
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>

#include "build_paths/build_paths.h"
#include "pkg/config/server_config.h"
#include "pkg/vemo/template.h"
#include "pkg/vemo/template_data.h"
#include "pkg/vemo/template_printf.h"
#include "util/yaml_json.h"

namespace pkg::vemo {
namespace {

// The configuration a service carries, its fields filled as a server's are.
config::ServerConfig& Config() {
  static config::ServerConfig config([] {
    config::Record r;
    r.Region = "region-1";
    r.DataPath = "/data";
    r.LogPath = "/data/log";
    r.DockerRegistry = "registry.example.com";
    r.DockerRepository = "vemo";
    r.Secrets = {"docker-secret"};
    r.PluginImages = {{"initializer", "init:1"}, {"vemo-verifier", "verify:1"}};
    return r;
  }());
  return config;
}

Service Sample() {
  Service s;
  s.ServerConfig = &Config();
  s.Namespace = "demo-ns";
  s.KubeName = "demo-beta";
  s.ServiceName = "demo_beta";
  s.Image = "registry.example.com/demo:1";
  s.Instance = 2;
  s.CPU = 2;
  s.CpuRequest = 500;
  s.Memory = 1024;
  s.GPU = 1;
  s.Resource = "group-a";
  s.Domains = {"a.example.com", "b.example.com"};
  crd::Container c;
  c.Name = "main";
  c.Port = 9000;
  c.Args = std::vector<std::string>{"--port", "9000"};
  c.Env = std::vector<crd::EnvVar>{{"MODE", "serve"}};
  s.Containers = {c, c};
  return s;
}

std::string DeploymentText() {
  std::ifstream file(SourcePath(VEMO_EXAMPLE_TEMPLATES) + "/deployment.yaml");
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

void BM_RenderDeployment(benchmark::State& state) {
  const std::string text = DeploymentText();
  const Service service = Sample();
  for (auto _ : state) {
    const TemplateData data = ServiceData(service);
    auto parsed = Template::Parse("deployments", text, TemplateFuncs());
    auto rendered = parsed->Execute(data.value);
    auto json = util::YAMLToJSON(*rendered);
    if (!json) state.SkipWithError(json.error().message().c_str());
    benchmark::DoNotOptimize(json);
  }
}
BENCHMARK(BM_RenderDeployment);

// The two halves alone: rendering, and converting the rendered text.
void BM_RenderOnly(benchmark::State& state) {
  const std::string text = DeploymentText();
  const TemplateData data = ServiceData(Sample());
  for (auto _ : state) {
    auto parsed = Template::Parse("deployments", text, TemplateFuncs());
    benchmark::DoNotOptimize(parsed->Execute(data.value));
  }
}
BENCHMARK(BM_RenderOnly);

void BM_ConvertOnly(benchmark::State& state) {
  const std::string text = DeploymentText();
  const std::string yaml =
      *Template::Parse("deployments", text, TemplateFuncs())->Execute(ServiceData(Sample()).value);
  for (auto _ : state) benchmark::DoNotOptimize(util::YAMLToJSON(yaml));
}
BENCHMARK(BM_ConvertOnly);

// printf alone, over the kinds of value a template hands it: numbers in each
// form, quoted and padded text, and a list holding a record.
void BM_Printf(benchmark::State& state) {
  const std::vector<TemplateValue> args = {
      TemplateValue(42),
      TemplateValue(3.14159),
      TemplateValue(1e21),
      TemplateValue(255),
      TemplateValue("na\u00efve \"x\""),
      TemplateValue("ab"),
      TemplateValue::array({1, 2.5, "x", nullptr}),
      Record("main.Pair", {{"Name", "x"}, {"Count", 1}}),
  };
  for (auto _ : state) {
    benchmark::DoNotOptimize(Sprintf("%d|%5.2f|%g|%#x|%q|%-8s|%v|%+v", args));
  }
}
BENCHMARK(BM_Printf);

}  // namespace
}  // namespace pkg::vemo
