// The service table on SQLite in a scratch file: ListServiceInNs finding
// 1,000 of 100,000 rows, which has no index to use (target: 100 ms), and
// 10,000 inserts in one transaction (target: 1 s).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "pkg/vemo/db/database.h"
#include "pkg/vemo/db/mapper.h"
#include "pkg/vemo/models.h"

namespace pkg::vemo {
namespace {

// Times a lookup by namespace and a bulk insert against a real SQLite file. Sample derives a
// record from its index, spreading rows evenly over the namespaces: index 142 with 100 namespaces
// lands in ns-42. ScratchDatabase owns the file, and its Insert writes the rows that one benchmark
// reads and the other times.
Service Sample(int i, int namespaces) {
  Service s;
  s.Namespace = "ns-" + std::to_string(i % namespaces);
  s.Region = "cn-east";
  s.ServiceName = "service-" + std::to_string(i);
  s.KubeName = s.ServiceName;
  s.Token = "token-" + std::to_string(i);
  s.Status = "Running";
  s.Instance = 2;
  s.Detail = R"({"metadata":{"instance":2,"rpc":{"worker_threads":5}}})";
  s.CreatedTime = base::SystemTime(std::chrono::seconds(1700000000 + i));
  s.UpdatedTime = s.CreatedTime;
  return s;
}

// A fresh database file holding the service table, removed at the end.
class ScratchDatabase {
 public:
  // The process id and a counter shared by all instances keep file names distinct. path_ must stay
  // declared before db_, which opens it during initialisation.
  ScratchDatabase()
      : path_(std::filesystem::temp_directory_path() /
              ("vemo_db_bench_" + std::to_string(getpid()) + "_" + std::to_string(++count_))),
        db_(db::Database::Open("sqlite3", path_.string()).value()) {
    if (!db::AutoMigrate<Service>(db_)) throw std::runtime_error("migrate");
  }
  // This body runs before db_ is destroyed, so the file is unlinked while still open, which POSIX
  // allows.
  ~ScratchDatabase() { std::filesystem::remove(path_); }

  db::Database& db() { return db_; }

  void Insert(int rows, int namespaces) {
    // One transaction around all rows spares SQLite a commit to disk for each insert.
    if (!db_.Begin()) throw std::runtime_error("begin");
    for (int i = 0; i < rows; ++i) {
      Service s = Sample(i, namespaces);
      if (!db::Create(db_, s)) throw std::runtime_error("insert");
    }
    if (!db_.Commit()) throw std::runtime_error("commit");
  }

 private:
  static inline int count_ = 0;
  std::filesystem::path path_;
  db::Database db_;
};

void BM_ListServiceInNs(benchmark::State& state) {
  ScratchDatabase scratch;
  scratch.Insert(100'000, 100);
  // The probe is in ns-42, which holds 100,000 / 100 = 1,000 rows.
  Service probe = Sample(42, 100);
  std::size_t found = 0;
  for (auto _ : state) {
    auto rows = probe.ListServiceInNs(scratch.db());
    if (!rows) state.SkipWithError(rows.error().message().c_str());
    found = rows ? rows->size() : 0;
    benchmark::DoNotOptimize(rows);
  }
  state.counters["rows"] = static_cast<double>(found);
}
BENCHMARK(BM_ListServiceInNs)->Unit(benchmark::kMillisecond);

void BM_InsertInOneTransaction(benchmark::State& state) {
  for (auto _ : state) {
    // Creating the file and its table, and removing them below, stay outside the timing; every
    // iteration inserts into an empty table.
    state.PauseTiming();
    auto scratch = std::make_unique<ScratchDatabase>();
    state.ResumeTiming();
    scratch->Insert(10'000, 100);
    state.PauseTiming();
    scratch.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_InsertInOneTransaction)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pkg::vemo
