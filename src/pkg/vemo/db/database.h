// Database: one connection to the platform server's relational database,
// SQLite (a file or ":memory:") or MySQL/MariaDB, behind the same calls.
//
//   auto db = pkg::vemo::db::Database::Open("sqlite3", "/var/lib/vemo/vemo.db");
//   if (!db) return base::Fail(db.error());
//   auto rows = db->Query("SELECT name FROM t WHERE id = ?", {std::int64_t{7}},
//                         {ValueKind::kText});
//
// Statements hold "?" for every value; the values travel bound, never in the
// text. Times are stored as the local wall clock of the clock seam (the
// server's "loc=Local"), to the microsecond. No exception leaves the handle:
// every failure is a base::Error of kind kIo with the driver's text. A
// Database belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/clock.h"
#include "base/error.h"

namespace pkg::vemo::db {

enum class Dialect { kSqlite, kMysql };

// One bound value or fetched cell. The optionals stand for nullable columns.
using Value = std::variant<std::int64_t, std::uint64_t, double, bool, std::string, base::SystemTime,
                           std::optional<base::SystemTime>, std::optional<std::string>>;

// What a fetched column is read as; the index of the Value alternative.
enum class ValueKind {
  kInt,
  kUint,
  kDouble,
  kFlag,
  kText,
  kTime,
  kOptionalTime,
  kOptionalText,
};

using Row = std::vector<Value>;

// The parts of a "user:password@tcp(host:port)/name?params" address.
struct MysqlDsn {
  std::string user;
  std::string password;  // secret
  std::string host;
  int port = 0;
  std::string name;
  std::vector<std::pair<std::string, std::string>> params;
};
base::Result<MysqlDsn> ParseMysqlDsn(std::string_view dsn);

class Database {
 public:
  // driver "sqlite3" takes the address's database part as the file;
  // "mysql" takes the address in the form ParseMysqlDsn reads.
  static base::Result<Database> Open(const std::string& driver, const std::string& address);

  Database(Database&&) noexcept;
  Database& operator=(Database&&) noexcept;
  ~Database();

  Dialect dialect() const { return dialect_; }

  base::Result<void> Exec(std::string_view sql, const std::vector<Value>& params = {});
  // Every row of a SELECT, each cell read as its column's kind; NULL gives
  // the kind's empty value.
  base::Result<std::vector<Row>> Query(std::string_view sql, const std::vector<Value>& params,
                                       const std::vector<ValueKind>& columns);
  // An INSERT; the key the database gave the new row of table.
  base::Result<std::int64_t> Insert(std::string_view sql, const std::vector<Value>& params,
                                    const std::string& table);

  base::Result<void> Begin();
  base::Result<void> Commit();
  base::Result<void> Rollback();

  // name quoted as an identifier of the dialect.
  std::string Quote(std::string_view name) const;

 private:
  struct Impl;
  Database(Dialect dialect, std::unique_ptr<Impl> impl);

  Dialect dialect_;
  std::unique_ptr<Impl> impl_;
};

// The local wall-clock text a time is stored as ("2006-01-02 15:04:05.000000"),
// and back; the zone is the clock seam's.
std::string StoredTime(base::SystemTime t);
base::Result<base::SystemTime> ParseStoredTime(std::string_view text);

}  // namespace pkg::vemo::db
