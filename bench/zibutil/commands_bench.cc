// The two commands with throughput targets, run as the zibutil program.
//
// ls: 100,000 objects of vemo-fake-zib in pages of 1,000 listed by `zibutil
// ls -s`, against a plain loop that fetches the same pages through the bare
// transport (a signed URL per page, the next marker found by text search, no
// client pipeline, no XML reading, no output). Target: at least 80% of the
// loop's objects per second, and a peak memory within 4 MiB of listing
// 10,000 objects.
//
// set-acl: `zibutil set-acl -r -j 8` over the same 100,000 objects; target: a
// peak memory at most 8 MiB above that of the 10,000.
//
// hash: a 1 GiB file in the page cache. Targets: CRC-64 at 5 GB/s or more,
// MD5 within 10% of `openssl dgst -md5`, peak memory at most 16 MiB.
//
// Each figure is the best of ZIBUTIL_BENCH_ROUNDS runs (3). The program ends
// with a verdict and exits 1 when a target is missed.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/http_stream.h"
#include "build_paths/build_paths.h"
#include "fakes/loopback/spawn.h"
#include "zib/client.h"

extern char** environ;

namespace {

constexpr char kAccessId[] = "BENCHID";
constexpr char kAccessKey[] = "bench-secret";

using Clock = std::chrono::steady_clock;

struct Run {
  double seconds = 0;
  double peakMiB = 0;
  int status = -1;
};

// Runs argv with standard output to /dev/null; its time and peak memory.
Run Spawn(std::vector<std::string> argv) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (std::string& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  const auto start = Clock::now();
  pid_t pid = 0;
  Run run;
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) {
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  return run;
}

Run Best(int rounds, const std::vector<std::string>& argv) {
  Run best;
  for (int i = 0; i < rounds; ++i) {
    Run run = Spawn(argv);
    if (run.status != 0) return run;
    if (i == 0 || run.seconds < best.seconds) best = run;
  }
  return best;
}

// Seconds for the whole listing through the bare transport; the objects seen.
double PlainPageLoop(const zib::Client& client, const std::string& bucket, long* objects) {
  std::unique_ptr<base::StreamTransport> transport = base::NewStreamTransport({});
  const auto start = Clock::now();
  std::string marker;
  *objects = 0;
  while (true) {
    zib::ParamMap params = {{"marker", marker}};
    std::string url = *client.Conn->signURL("GET", bucket, "", 4102444800, params, {});
    base::StreamRequest request;
    request.url = url;
    auto stream = transport->Open(request);
    if (!stream) return -1;
    std::string body = *base::ReadAll(**stream);
    for (size_t at = 0; (at = body.find("<Key>", at)) != std::string::npos; at += 5) ++*objects;
    const size_t next = body.find("<NextMarker>");
    if (next == std::string::npos) break;
    marker = body.substr(next + 12, body.find("</NextMarker>") - next - 12);
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

bool Check(const char* what, bool met) {
  std::printf("  %-44s %s\n", what, met ? "met" : "MISSED");
  return met;
}

}  // namespace

int main() {
  const char* roundsText = std::getenv("ZIBUTIL_BENCH_ROUNDS");
  const int rounds = roundsText != nullptr ? std::max(1, std::atoi(roundsText)) : 3;
  setenv("VEMO_FAKE_ACCESS_KEY", kAccessKey, 1);
  fakes::loopback::SpawnedServer server(
      {BinaryPath(VEMO_FAKE_ZIB), "--port", "0", "--access-id", kAccessId, "--page-size", "1000",
       "--fill", "big:100000", "--fill", "small:10000"},
      {std::string("VEMO_FAKE_ACCESS_KEY=") + kAccessKey});
  const int port = server.Port("vemo-fake-zib listening on 127.0.0.1:");
  if (port < 0) {
    std::fprintf(stderr, "the fake did not start: %s\n", server.first_line().c_str());
    return 1;
  }
  const std::string endpoint = "127.0.0.1:" + std::to_string(port);
  auto client = zib::New(endpoint, kAccessId, kAccessKey);
  bool met = true;

  long objects = 0;
  double plain = 0;
  for (int i = 0; i < rounds; ++i) {
    double seconds = PlainPageLoop(*client, "big", &objects);
    if (i == 0 || seconds < plain) plain = seconds;
  }
  auto ls = [&](const char* bucket) {
    return Best(rounds, {BinaryPath(ZIBUTIL), "ls", std::string("zib://") + bucket, "-s", "-e",
                         endpoint, "-i", kAccessId, "-k", kAccessKey});
  };
  const Run big = ls("big");
  const Run small = ls("small");
  const double plainRate = static_cast<double>(objects) / plain;
  const double lsRate = 100000 / big.seconds;
  std::printf("ls: %ld objects; plain loop %.0f objects/s; zibutil ls %.0f objects/s (%.0f%%)\n",
              objects, plainRate, lsRate, 100 * lsRate / plainRate);
  std::printf("ls: peak memory %.2f MiB for 100,000 objects, %.2f MiB for 10,000\n", big.peakMiB,
              small.peakMiB);

  // The report directory of the batch commands, so that none is left in the working one.
  const std::string outputDir =
      (std::filesystem::temp_directory_path() / ("zibutil-bench-" + std::to_string(getpid())))
          .string();
  auto setAcl = [&](const char* bucket) {
    return Spawn({BinaryPath(ZIBUTIL), "set-acl", std::string("zib://") + bucket, "private", "-r",
                  "-f", "-j", "8", "--output-dir", outputDir, "-e", endpoint, "-i", kAccessId, "-k",
                  kAccessKey});
  };
  const Run aclBig = setAcl("big");
  const Run aclSmall = setAcl("small");
  std::filesystem::remove_all(outputDir);
  std::printf("set-acl: peak memory %.2f MiB for 100,000 objects, %.2f MiB for 10,000 (%.1f s)\n",
              aclBig.peakMiB, aclSmall.peakMiB, aclBig.seconds);

  const std::string file =
      (std::filesystem::temp_directory_path() / ("zibutil-hash-" + std::to_string(getpid())))
          .string();
  {
    std::ofstream out(file, std::ios::binary);
    std::string block(1 << 20, '\0');
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 + 7);
    for (int i = 0; i < 1024; ++i)
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
  const double gib = 1024.0 * 1024 * 1024;
  Spawn({BinaryPath(ZIBUTIL), "hash", file});  // the file into the page cache
  const Run crc = Best(rounds, {BinaryPath(ZIBUTIL), "hash", file});
  const Run md5 = Best(rounds, {BinaryPath(ZIBUTIL), "hash", file, "--type", "md5"});
  const Run openssl = Best(rounds, {"/usr/bin/openssl", "dgst", "-md5", file});
  std::filesystem::remove(file);
  std::printf("hash: CRC-64 %.2f GB/s, %.2f MiB; MD5 %.3f s, %.2f MiB; openssl dgst -md5 %.3f s\n",
              gib / crc.seconds / 1e9, crc.peakMiB, md5.seconds, md5.peakMiB, openssl.seconds);

  std::printf("verdict:\n");
  met &= Check("ls commands all ran", big.status == 0 && small.status == 0 && objects == 100000);
  met &= Check("ls at least 80% of the plain loop", lsRate >= 0.8 * plainRate);
  met &= Check("ls peak within 4 MiB of 10,000 objects", big.peakMiB - small.peakMiB <= 4);
  met &= Check("set-acl commands all ran", aclBig.status == 0 && aclSmall.status == 0);
  met &=
      Check("set-acl peak within 8 MiB of 10,000 objects", aclBig.peakMiB - aclSmall.peakMiB <= 8);
  met &= Check("hash ran", crc.status == 0 && md5.status == 0 && openssl.status == 0);
  met &= Check("CRC-64 at 5 GB/s or more", gib / crc.seconds >= 5e9);
  met &= Check("MD5 within 10% of openssl", md5.seconds <= 1.1 * openssl.seconds);
  met &= Check("hash in at most 16 MiB", std::max(crc.peakMiB, md5.peakMiB) <= 16);
  return met ? 0 : 1;
}
