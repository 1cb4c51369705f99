/*
 * Runs SQL on SQLite or MySQL through one SOCI session and turns the driver's exceptions into base
 * errors. Open picks the backend by driver name and builds its connect string. Exec and Query
 * rewrite the "?" placeholders, give SOCI the addresses of parameter and column storage, and then
 * allocate, prepare, bind and execute in that order. That storage has to stay in place until the
 * statement is gone. Times are stored as local wall-clock text, written by StoredTime and read
 * back by ParseStoredTime.
 */
#include "pkg/vemo/db/database.h"

// Debian's SOCI headers are configured for Boost, yet use it only to bind
// Boost.Fusion sequences, which this file never does; no Boost is installed.
#include <soci/soci-config.h>
#undef SOCI_HAVE_BOOST
#undef SOCI_HAVE_BOOST_DATE_TIME
// clang-format off
#include <soci/soci.h>
#include <soci/mysql/soci-mysql.h>
#include <soci/sqlite3/soci-sqlite3.h>
// clang-format on

#include <fmt/format.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <deque>
#include <type_traits>

namespace pkg::vemo::db {
namespace {

// Gathers the call operators of several lambdas into one object, so that std::visit picks the
// lambda by the type a Value holds.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

// SOCI's own errors give their bare message; what() could add the statement's context to it.
base::Error DriverError(const std::exception& e) {
  if (const auto* soci_error = dynamic_cast<const soci::soci_error*>(&e))
    return base::Error(base::ErrorKind::kIo, soci_error->get_error_message());
  return base::Error(base::ErrorKind::kIo, e.what());
}

// f's result, or the driver's exception as an error.
template <class F>
std::invoke_result_t<F> Guarded(F&& f) {
  try {
    // F has to return a base::Result, because the base::Fail below must convert to the same type.
    // That is why the callers spell out their lambdas' return types.
    return f();
  } catch (const std::exception& e) {
    return base::Fail(DriverError(e));
  }
}

// SOCI names its placeholders; "?" outside quotes becomes ":pN".
std::string NamedPlaceholders(std::string_view sql) {
  // "a = ? AND b = '?'" becomes "a = :p0 AND b = '?'". Use binds by position, so the names only
  // have to be distinct.
  std::string out;
  out.reserve(sql.size() + 16);
  // The quote character that is open at the moment, or 0 outside quotes.
  char quote = 0;
  int next = 0;
  for (char c : sql) {
    if (quote != 0) {
      // A doubled quote inside a text, as in 'it''s ?', closes and reopens at once, so the "?"
      // after it still counts as quoted.
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"' || c == '`') {
      quote = c;
    } else if (c == '?') {
      out += ":p" + std::to_string(next++);
      continue;
    }
    out += c;
  }
  return out;
}

// The storage SOCI's bindings point into; deques keep the addresses stable.
struct Bindings {
  std::deque<long long> ints;
  std::deque<unsigned long long> uints;
  std::deque<double> doubles;
  std::deque<int> flags;
  std::deque<std::string> texts;
  // One for each entry of texts, since only the text-like parameters can be null.
  std::deque<soci::indicator> indicators;
};

// Binds the parameters in the order of the "?" marks. SOCI keeps the addresses and reads them when
// the statement executes, so b must outlive st.
void Use(soci::statement& st, const std::vector<Value>& params, Bindings& b) {
  auto text = [&](std::string value, bool null) {
    b.texts.push_back(std::move(value));
    // A null still needs a text to point at; the indicator, not the empty text, makes it NULL. An
    // empty string that is not null stays an empty string.
    b.indicators.push_back(null ? soci::i_null : soci::i_ok);
    st.exchange(soci::use(b.texts.back(), b.indicators.back()));
  };
  for (const Value& param : params) {
    std::visit(Overloaded{
                   [&](std::int64_t v) {
                     b.ints.push_back(v);
                     st.exchange(soci::use(b.ints.back()));
                   },
                   [&](std::uint64_t v) {
                     b.uints.push_back(v);
                     st.exchange(soci::use(b.uints.back()));
                   },
                   [&](double v) {
                     b.doubles.push_back(v);
                     st.exchange(soci::use(b.doubles.back()));
                   },
                   [&](bool v) {
                     b.flags.push_back(v ? 1 : 0);
                     st.exchange(soci::use(b.flags.back()));
                   },
                   [&](const std::string& v) { text(v, false); },
                   [&](base::SystemTime v) { text(StoredTime(v), false); },
                   [&](const std::optional<base::SystemTime>& v) {
                     text(v ? StoredTime(*v) : std::string(), !v);
                   },
                   [&](const std::optional<std::string>& v) { text(v.value_or(""), !v); },
               },
               param);
  }
}

// One fetched column: where SOCI writes it and how it becomes a Value.
struct Cell {
  // Selects which of the members below Into binds and Read looks at; the others keep their
  // defaults.
  ValueKind kind;
  long long integer = 0;
  unsigned long long unsigned_integer = 0;
  double real = 0;
  int flag = 0;
  std::string text{};
  soci::indicator indicator = soci::i_ok;
};

// Hands SOCI the address of the member for the cell's kind, so the cell must not move afterwards.
// The indicator is bound as well because SOCI throws on a NULL column that has none.
void Into(soci::statement& st, Cell& cell) {
  switch (cell.kind) {
    case ValueKind::kInt:
      st.exchange(soci::into(cell.integer, cell.indicator));
      break;
    case ValueKind::kUint:
      st.exchange(soci::into(cell.unsigned_integer, cell.indicator));
      break;
    case ValueKind::kDouble:
      st.exchange(soci::into(cell.real, cell.indicator));
      break;
    case ValueKind::kFlag:
      st.exchange(soci::into(cell.flag, cell.indicator));
      break;
    default:
      // Times are fetched as text too, and Read parses them.
      st.exchange(soci::into(cell.text, cell.indicator));
  }
}

// A NULL becomes an empty optional for the optional kinds and the zero value, false or empty text
// for the others.
base::Result<Value> Read(const Cell& cell) {
  const bool null = cell.indicator == soci::i_null;
  switch (cell.kind) {
    case ValueKind::kInt:
      return Value(std::int64_t{null ? 0 : cell.integer});
    case ValueKind::kUint:
      return Value(std::uint64_t{null ? 0 : cell.unsigned_integer});
    case ValueKind::kDouble:
      return Value(null ? 0.0 : cell.real);
    case ValueKind::kFlag:
      return Value(!null && cell.flag != 0);
    case ValueKind::kText:
      return Value(null ? std::string() : cell.text);
    case ValueKind::kOptionalText:
      // An empty text stays a present value here; only NULL gives an empty optional.
      return Value(null ? std::optional<std::string>() : cell.text);
    case ValueKind::kTime:
    case ValueKind::kOptionalTime: {
      // For times an empty text counts as NULL: kTime gives the clock's epoch, kOptionalTime an
      // empty optional.
      if (null || cell.text.empty()) {
        if (cell.kind == ValueKind::kTime) return Value(base::SystemTime{});
        return Value(std::optional<base::SystemTime>());
      }
      auto t = ParseStoredTime(cell.text);
      if (!t) return base::Fail(t.error());
      if (cell.kind == ValueKind::kTime) return Value(*t);
      return Value(std::optional<base::SystemTime>(*t));
    }
  }
  return Value(std::int64_t{0});
}

// A value of SOCI's connect strings: quoted, with "\" before "'" and "\".
std::string ConnectValue(std::string_view value) {
  // The text a'b becomes 'a\'b'. Without the backslash the quote would end the value, and the rest
  // would be read as further connect options.
  std::string out = "'";
  for (char c : value) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

// The database part of a "...)/name?params" address; otherwise the whole text.
std::string SqliteFile(const std::string& address) {
  // "tcp(x)/app.db?a=1" gives "app.db": the search finds ")/", the two characters are skipped, and
  // the name ends before the "?".
  const auto slash = address.find(")/");
  if (slash == std::string::npos) return address;
  std::string name = address.substr(slash + 2);
  // Without a "?" find returns npos, which as a length means up to the end.
  return name.substr(0, name.find('?'));
}

int ParsePort(std::string_view text) {
  int port = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  // The whole text must be a number: an empty text or "3306x" gives -1. A text such as "-5" parses
  // to a negative port, which the caller's check for less than 0 refuses too.
  return ec == std::errc() && end == text.data() + text.size() ? port : -1;
}

}  // namespace

struct Database::Impl {
  soci::session session;
};

Database::Database(Dialect dialect, std::unique_ptr<Impl> impl)
    : dialect_(dialect), impl_(std::move(impl)) {}
// The moves and the destructor are defaulted here and not in the class, because destroying the
// unique_ptr needs the complete Impl.
Database::Database(Database&&) noexcept = default;
Database& Database::operator=(Database&&) noexcept = default;
Database::~Database() = default;

// Splits "user:password@tcp(host:port)/name?key=value" from the outside in. For example
// "u:p@q@tcp(db:3307)/app?x=1" gives user "u", password "p@q", host "db", port 3307, name "app"
// and the parameter x=1.
base::Result<MysqlDsn> ParseMysqlDsn(std::string_view dsn) {
  auto invalid = [](const std::string& why) {
    return base::Fail(base::ErrorKind::kInvalidArgument, "invalid DSN: " + why);
  };
  // The last slash is the split, so a password may contain one, but the database name and the
  // parameters may not.
  const auto slash = dsn.rfind('/');
  if (slash == std::string_view::npos)
    return invalid("missing the slash separating the database name");
  MysqlDsn out;
  std::string_view head = dsn.substr(0, slash);
  std::string_view tail = dsn.substr(slash + 1);
  // The last "@" ends the credentials, so a password may contain "@". The first colon then ends
  // the user name, so a password may contain colons as well.
  const auto at = head.rfind('@');
  if (at != std::string_view::npos) {
    std::string_view user = head.substr(0, at);
    const auto colon = user.find(':');
    out.user = user.substr(0, colon);
    if (colon != std::string_view::npos) out.password = user.substr(colon + 1);
    head = head.substr(at + 1);
  }
  const auto open = head.find('(');
  std::string_view address;
  std::string_view net = head;
  if (open != std::string_view::npos) {
    // head holds at least the "(", so back() has a character to read.
    if (head.back() != ')')
      return invalid("network address not terminated (missing closing brace)");
    net = head.substr(0, open);
    // Drops both brackets: in "tcp(db:1)" the size is 9 and open is 3, so 4 characters remain,
    // "db:1".
    address = head.substr(open + 1, head.size() - open - 2);
  }
  // An empty network means tcp.
  if (!net.empty() && net != "tcp") return invalid("unsupported network " + std::string(net));
  // These defaults stand when the address is empty; an address without a port replaces only the
  // host.
  out.host = "127.0.0.1";
  out.port = 3306;
  if (!address.empty()) {
    const auto colon = address.rfind(':');
    const auto bracket = address.rfind(']');
    // A colon counts as the port's only after a closing bracket. In "[::1]:3307" the last colon is
    // at 5 and the bracket at 4, so the port is 3307; in "[::1]" the last colon is at 2, so there
    // is no port.
    if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
      out.port = ParsePort(address.substr(colon + 1));
      if (out.port < 0) return invalid("bad port in " + std::string(address));
      address = address.substr(0, colon);
    }
    if (address.size() >= 2 && address.front() == '[' && address.back() == ']')
      address = address.substr(1, address.size() - 2);
    out.host = address;
  }
  const auto question = tail.find('?');
  out.name = tail.substr(0, question);
  if (question != std::string_view::npos) {
    std::string_view params = tail.substr(question + 1);
    // Keys and values are kept as written, without unescaping. A trailing "&" is accepted because
    // nothing is left to read, but "a=1&&b=2" fails on the empty pair in the middle.
    while (!params.empty()) {
      const auto amp = params.find('&');
      std::string_view pair = params.substr(0, amp);
      const auto eq = pair.find('=');
      if (eq == std::string_view::npos)
        return invalid("invalid DSN parameter " + std::string(pair));
      out.params.emplace_back(pair.substr(0, eq), pair.substr(eq + 1));
      params = amp == std::string_view::npos ? std::string_view() : params.substr(amp + 1);
    }
  }
  return out;
}

base::Result<Database> Database::Open(const std::string& driver, const std::string& address) {
  return Guarded([&]() -> base::Result<Database> {
    auto impl = std::make_unique<Impl>();
    if (driver == "sqlite3") {
      // The quotes keep a path with spaces together as one value.
      impl->session.open(*soci::factory_sqlite3(), "db=\"" + SqliteFile(address) + "\"");
      return Database(Dialect::kSqlite, std::move(impl));
    }
    if (driver == "mysql") {
      auto dsn = ParseMysqlDsn(address);
      if (!dsn) return base::Fail(dsn.error());
      // The character set is fixed here, and the parameters parsed from the address are not passed
      // on to the driver.
      std::string connect = "db=" + ConnectValue(dsn->name) + " user=" + ConnectValue(dsn->user) +
                            " password=" + ConnectValue(dsn->password) +
                            " host=" + ConnectValue(dsn->host) +
                            " port=" + std::to_string(dsn->port) + " charset=utf8mb4";
      impl->session.open(*soci::factory_mysql(), connect);
      return Database(Dialect::kMysql, std::move(impl));
    }
    return base::Fail(base::ErrorKind::kInvalidArgument,
                      "sql: unknown driver \"" + driver + "\" (forgotten import?)");
  });
}

base::Result<void> Database::Exec(std::string_view sql, const std::vector<Value>& params) {
  return Guarded([&]() -> base::Result<void> {
    // Declared before the statement, so it is destroyed after it and the bound addresses stay
    // valid for the statement's whole life.
    Bindings bindings;
    soci::statement st(impl_->session);
    // SOCI needs the variables registered before define_and_bind, which connects them to the
    // prepared statement.
    Use(st, params, bindings);
    st.alloc();
    st.prepare(NamedPlaceholders(sql));
    st.define_and_bind();
    // true makes SOCI exchange data with the bound variables as part of the execution.
    st.execute(true);
    return {};
  });
}

base::Result<std::vector<Row>> Database::Query(std::string_view sql,
                                               const std::vector<Value>& params,
                                               const std::vector<ValueKind>& columns) {
  return Guarded([&]() -> base::Result<std::vector<Row>> {
    Bindings bindings;
    std::vector<Cell> cells;
    // Into gives SOCI addresses inside the cells, and a vector that grew would move them.
    // Reserving the full size first keeps them in place.
    cells.reserve(columns.size());
    soci::statement st(impl_->session);
    // The kinds must follow the order and number of the selected columns, since SOCI matches them
    // by position.
    for (ValueKind kind : columns) {
      cells.push_back(Cell{.kind = kind});
      Into(st, cells.back());
    }
    Use(st, params, bindings);
    st.alloc();
    st.prepare(NamedPlaceholders(sql));
    st.define_and_bind();
    std::vector<Row> rows;
    // execute(true) already fetches the first row and tells whether there was one. Each fetch
    // overwrites the same cells, so a row is copied out before the next one is asked for.
    for (bool more = st.execute(true); more; more = st.fetch()) {
      Row row;
      row.reserve(cells.size());
      for (const Cell& cell : cells) {
        auto value = Read(cell);
        // One value that cannot be read, such as a malformed time, fails the whole query; the rows
        // read so far are dropped.
        if (!value) return base::Fail(value.error());
        row.push_back(std::move(*value));
      }
      rows.push_back(std::move(row));
    }
    return rows;
  });
}

// Executes the statement and then asks the same session for the new id, so no other insert may run
// on this Database in between. When only the second step fails, an error comes back although the
// row was inserted.
base::Result<std::int64_t> Database::Insert(std::string_view sql, const std::vector<Value>& params,
                                            const std::string& table) {
  if (auto done = Exec(sql, params); !done) return base::Fail(done.error());
  return Guarded([&]() -> base::Result<std::int64_t> {
    long long id = 0;
    impl_->session.get_last_insert_id(table, id);
    return id;
  });
}

// Exec, Query and Insert use this same session, so what they do from here up to Commit or Rollback
// belongs to the transaction.
base::Result<void> Database::Begin() {
  return Guarded([&]() -> base::Result<void> {
    impl_->session.begin();
    return {};
  });
}

base::Result<void> Database::Commit() {
  return Guarded([&]() -> base::Result<void> {
    impl_->session.commit();
    return {};
  });
}

base::Result<void> Database::Rollback() {
  return Guarded([&]() -> base::Result<void> {
    impl_->session.rollback();
    return {};
  });
}

std::string Database::Quote(std::string_view name) const {
  // NamedPlaceholders knows both marks, so a "?" within a quoted name is not taken for a
  // placeholder.
  const char mark = dialect_ == Dialect::kMysql ? '`' : '"';
  return mark + std::string(name) + mark;
}

std::string StoredTime(base::SystemTime t) {
  // floor, unlike truncation, keeps the fraction positive before the epoch: at -0.25 s the
  // microseconds are -250000 and the whole second is -1, which leaves 750000.
  const auto micros = std::chrono::floor<std::chrono::microseconds>(t) -
                      std::chrono::floor<std::chrono::seconds>(t);
  return base::FormatLocalTime(t, "%Y-%m-%d %H:%M:%S") + fmt::format(".{:06d}", micros.count());
}

base::Result<base::SystemTime> ParseStoredTime(std::string_view text) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, used = 0;
  // sscanf needs text that ends in a null character, which a string_view does not promise.
  const std::string copy(text);
  // The date and the time may be separated by one space or a "T". That separator and %n do not
  // count as conversions, so a complete match returns 6. used is then the index just past the
  // seconds.
  if (std::sscanf(copy.c_str(), "%4d-%2d-%2d%*1[ T]%2d:%2d:%2d%n", &year, &month, &day, &hour,
                  &minute, &second, &used) < 6) {
    return base::Fail(base::ErrorKind::kParse, "unsupported time text \"" + copy + "\"");
  }
  std::chrono::microseconds fraction{0};
  if (used < static_cast<int>(copy.size()) && copy[used] == '.') {
    long long digits = 0;
    int count = 0;
    for (std::size_t i = used + 1; i < copy.size() && copy[i] >= '0' && copy[i] <= '9'; ++i) {
      // Digits after the sixth are skipped, so ".1234567" gives 123456 microseconds.
      if (count < 6) {
        digits = digits * 10 + (copy[i] - '0');
        ++count;
      }
    }
    // Fills a short fraction up to six digits: ".5" leaves digits at 5 and count at 1, and five
    // more rounds make it 500000.
    for (; count < 6; ++count) digits *= 10;
    fraction = std::chrono::microseconds(digits);
  }
  const std::chrono::year_month_day date{std::chrono::year(year),
                                         std::chrono::month(static_cast<unsigned>(month)),
                                         std::chrono::day(static_cast<unsigned>(day))};
  // The local reading, taken for the moment as if it were UTC; the zone's offset is removed below.
  const base::SystemTime wall = std::chrono::sys_days(date) + std::chrono::hours(hour) +
                                std::chrono::minutes(minute) + std::chrono::seconds(second) +
                                fraction;
  // The zone's offset at the instant, found from a first guess at it.
  base::Clock& clock = base::CurrentClock();
  const base::SystemTime guess = wall - clock.LocalZone(wall).offset;
  // The second lookup matters near a change of offset. Where a zone goes from -5 to -4 hours at
  // 07:00 UTC, the local time 03:30 first finds -5 and guesses 08:30; the offset at that instant
  // is -4, which gives the right 07:30.
  return wall - clock.LocalZone(guess).offset;
}

}  // namespace pkg::vemo::db
