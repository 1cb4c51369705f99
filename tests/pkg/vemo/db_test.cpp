/*
 * Tests the DSN parser, the opening of databases, the schema migration and the model operations
 * against SQLite and a real MariaDB server. One parameterised test does most of the work: it opens
 * the back end, migrates a table of an older shape, reads the schema back from the catalogue and
 * then runs the service operations. Its blocks share one database and the records a1, a2 and b1,
 * so their order matters: a later block relies on what an earlier one stored. Expected values are
 * the same for both back ends.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <set>

#include "fakes/mariadb/server.h"
#include "log_capture.h"
#include "pkg/scoped_zone.h"
#include "pkg/vemo/db/database.h"
#include "pkg/vemo/db/mapper.h"
#include "pkg/vemo/models.h"

namespace pkg::vemo {
namespace {

using namespace std::chrono_literals;
using db::Database;
using db::Value;
using db::ValueKind;

// Holds a space, a quote and an "@", characters that a careless split or quoting of the DSN would
// trip over.
constexpr char kPassword[] = "p w'@x";

base::SystemTime At(std::chrono::sys_days day, std::chrono::microseconds time) {
  return base::SystemTime(day) + time;
}

TEST(MysqlDsnTest, Parses) {
  struct Case {
    std::string dsn;
    std::string user, password, host;
    int port;
    std::string name;
    std::size_t params;
  };
  // The user ends at the first colon, so "u:a:b" gives the password "a:b", and the password ends
  // at the last "@" before the address. Brackets around an IPv6 host are dropped. A missing port
  // becomes 3306, whereas an explicit 0 is kept.
  const Case cases[] = {
      {"u:p w'@x@tcp(127.0.0.1:3307)/vemo?parseTime=true&loc=Local", "u", kPassword, "127.0.0.1",
       3307, "vemo", 2},
      {"root:@tcp(db.local:0)/x", "root", "", "db.local", 0, "x", 0},
      {"u:a:b@tcp([::1]:3306)/d", "u", "a:b", "::1", 3306, "d", 0},
      {"u@tcp(h)/d", "u", "", "h", 3306, "d", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dsn);
    auto dsn = db::ParseMysqlDsn(c.dsn);
    ASSERT_TRUE(dsn) << dsn.error().message();
    EXPECT_EQ(dsn->user, c.user);
    EXPECT_EQ(dsn->password, c.password);
    EXPECT_EQ(dsn->host, c.host);
    EXPECT_EQ(dsn->port, c.port);
    EXPECT_EQ(dsn->name, c.name);
    EXPECT_EQ(dsn->params.size(), c.params);
  }
  // In turn: no database part, a port that is no number, a network other than tcp, and an unclosed
  // parenthesis.
  for (const char* bad : {"u:p@tcp(h:1)", "u:p@tcp(h:x)/d", "u:p@unix(/s)/d", "u:p@tcp(h:1/d"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(db::ParseMysqlDsn(bad));
  }
}

TEST(DatabaseOpenTest, SqliteTakesTheDatabasePartAsTheFile) {
  // The process id keeps test processes that run at the same time off each other's file.
  const auto file =
      std::filesystem::temp_directory_path() / ("vemo_db_" + std::to_string(getpid()) + ".sqlite");
  {
    // The path is absolute, so the DSN has two slashes in a row: the first ends the address and
    // the second belongs to the file name. The parameters after "?" must not end up in that name.
    auto db = Database::Open("sqlite3", "u:p@tcp(h:0)/" + file.string() + "?parseTime=true");
    ASSERT_TRUE(db) << db.error().message();
    ASSERT_TRUE(db->Exec("CREATE TABLE t (a integer)"));
  }
  // By now the inner scope has ended and destroyed the database object, so the file is examined
  // and removed after its user is gone.
  EXPECT_TRUE(std::filesystem::exists(file));
  std::filesystem::remove(file);
  auto unknown = Database::Open("postgres", "x");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message(), "sql: unknown driver \"postgres\" (forgotten import?)");
}

// What one table looks like when read back from the database's catalogue.
struct Shape {
  std::vector<std::string> columns;
  std::string key;
  std::set<std::string> unique;  // columns with a unique index
  std::set<std::string> index;   // columns with a plain index
  std::map<std::string, std::string> types;
};

std::string Lower(std::string s) {
  // tolower is undefined for negative values other than EOF, hence the unsigned char parameter.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// std::get throws if the value holds something other than text, so this is for columns that were
// asked for as kText and are not null.
std::string Text(const Value& v) { return std::get<std::string>(v); }

// Reads a table's columns, key and indexes from the catalogue and brings both dialects to one
// form, so that CheckSchema can compare them with the same expectations. Failures are reported
// with EXPECT, since ASSERT needs a function returning void; a failed query then counts as one
// without rows.
Shape ReadShape(Database& db, const std::string& table) {
  Shape shape;
  if (db.dialect() == db::Dialect::kSqlite) {
    auto columns = db.Query("SELECT name, type, pk FROM pragma_table_info(?) ORDER BY cid", {table},
                            {ValueKind::kText, ValueKind::kText, ValueKind::kInt});
    EXPECT_TRUE(columns) << columns.error().message();
    for (auto& row : columns.value_or(std::vector<db::Row>{})) {
      shape.columns.push_back(Text(row[0]));
      shape.types[Text(row[0])] = Lower(Text(row[1]));
      // A key of several columns would leave just the last of them here; the expected tables name
      // a single key column each.
      if (std::get<std::int64_t>(row[2]) != 0) shape.key = Text(row[0]);
    }
    // Origin 'c' selects indexes made by CREATE INDEX and leaves out those SQLite adds by itself
    // for a UNIQUE or PRIMARY KEY constraint.
    auto indexes = db.Query(
        "SELECT i.\"unique\", c.name FROM pragma_index_list(?) AS i, pragma_index_info(i.name) AS "
        "c "
        "WHERE i.origin = 'c'",
        {table}, {ValueKind::kInt, ValueKind::kText});
    EXPECT_TRUE(indexes) << indexes.error().message();
    for (auto& row : indexes.value_or(std::vector<db::Row>{}))
      (std::get<std::int64_t>(row[0]) != 0 ? shape.unique : shape.index).insert(Text(row[1]));
    return shape;
  }
  auto columns = db.Query(
      "SELECT column_name, column_type, column_key FROM information_schema.columns "
      "WHERE table_schema = DATABASE() AND table_name = ? ORDER BY ordinal_position",
      {table}, {ValueKind::kText, ValueKind::kText, ValueKind::kText});
  EXPECT_TRUE(columns) << columns.error().message();
  for (auto& row : columns.value_or(std::vector<db::Row>{})) {
    shape.columns.push_back(Text(row[0]));
    shape.types[Text(row[0])] = Lower(Text(row[1]));
    if (Text(row[2]) == "PRI") shape.key = Text(row[0]);
  }
  // The primary key has an index of its own in this view; it is left out because shape.key already
  // covers it.
  auto indexes = db.Query(
      "SELECT non_unique, column_name FROM information_schema.statistics "
      "WHERE table_schema = DATABASE() AND table_name = ? AND index_name <> 'PRIMARY'",
      {table}, {ValueKind::kInt, ValueKind::kText});
  EXPECT_TRUE(indexes) << indexes.error().message();
  // The flag is the reverse of SQLite's: non_unique is 0 for a unique index.
  for (auto& row : indexes.value_or(std::vector<db::Row>{}))
    (std::get<std::int64_t>(row[0]) == 0 ? shape.unique : shape.index).insert(Text(row[1]));
  return shape;
}

struct ExpectedTable {
  std::string name;
  // The number of columns the model declares, without the "legacy" column that the test adds by
  // hand.
  std::size_t columns;
  std::string key;
  // long_text names the columns whose type has to be exactly "text"; a column not listed there
  // must have another type.
  std::set<std::string> unique, index, long_text;
  std::map<std::string, std::string> varchar;  // columns of other widths
};

void CheckSchema(Database& db) {
  const ExpectedTable tables[] = {
      {"vemo_user", 8, "user_id", {}, {}, {}, {}},
      {"service", 41, "service_id", {}, {}, {"detail", "extra_data"}, {}},
      {"vemo_service_favorite", 4, "fav_id", {}, {}, {}, {}},
      {"processors", 9, "processor_id", {}, {}, {"processor_config"}, {}},
      {"vemo_model", 11, "model_id", {}, {}, {"description", "Message"}, {}},
      {"vemo_model_version", 11, "version_id", {}, {}, {}, {}},
      {"vemo_instance", 19, "node_id", {}, {}, {}, {}},
      {"vemo_resource", 14, "resource_id", {}, {}, {}, {}},
      {"vemo_resource_auth", 8, "resc_auth_id", {}, {}, {}, {}},
      {"vemo_task", 11, "id", {"name"}, {"access_id"}, {"message"}, {}},
      {"vemo_task_item", 17, "id", {}, {"name"}, {"parameter", "result", "message"}, {}},
      {"vemo_task_type", 7, "id", {}, {}, {}, {}},
      {"talvex_instance", 21, "node_id", {}, {}, {}, {}},
      {"vemo_authorize", 10, "auth_id", {}, {}, {}, {}},
      {"plugins", 3, "plugin_id", {}, {}, {}, {}},
      {"vemo_privilege", 9, "id", {}, {}, {"description", "path", "value"}, {}},
      {"vemo_change_log",
       9,
       "id",
       {},
       {"created_at", "object_id", "object_type"},
       {"raw_object", "commit_result"},
       {{"object_id", "varchar(30)"}, {"object_type", "varchar(50)"}}},
  };
  // Ties the list to the models: a model added to ModelList without a row here fails at once.
  ASSERT_EQ(std::tuple_size_v<ModelList>, std::size(tables));
  for (const ExpectedTable& t : tables) {
    SCOPED_TRACE(t.name);
    Shape shape = ReadShape(db, t.name);
    // vemo_user has nine columns in this test, of which "legacy" is not counted, which leaves the
    // expected 8.
    EXPECT_EQ(std::count_if(shape.columns.begin(), shape.columns.end(),
                            [](const std::string& c) { return c != "legacy"; }),
              t.columns);
    EXPECT_EQ(shape.key, t.key);
    EXPECT_EQ(shape.unique, t.unique);
    EXPECT_EQ(shape.index, t.index);
    for (const auto& [column, type] : shape.types) {
      SCOPED_TRACE(column);
      if (t.long_text.contains(column))
        EXPECT_EQ(type, "text");
      else if (t.varchar.contains(column))
        EXPECT_EQ(type, t.varchar.at(column));
      else
        EXPECT_NE(type, "text");
    }
  }
  // Spellings the stored data relies on.
  const std::pair<std::string, std::string> spellings[] = {
      {"service", "ingress_lts_secret"},    {"service", "createtime"},
      {"service", "private_token"},         {"vemo_model", "Message"},
      {"vemo_model_version", "from"},       {"vemo_user", "access_key"},
      {"vemo_resource_auth", "talvex_uid"}, {"vemo_privilege", "expire_at"},
  };
  // The comparison is exact, so vemo_model has to keep the capital in "Message". A column called
  // "from" also needs quoting in SQL, where it is a keyword.
  for (const auto& [table, column] : spellings) {
    auto columns = ReadShape(db, table).columns;
    EXPECT_NE(std::find(columns.begin(), columns.end(), column), columns.end())
        << table << "." << column;
  }
}

// Builds a service whose token and private token contain its name, so that a value read from the
// wrong row or column shows.
Service Row(const std::string& ns, const std::string& region, const std::string& name) {
  Service s;
  s.Namespace = ns;
  s.Region = region;
  s.ServiceName = name;
  s.Token = "token-" + name;
  s.PrivateToken = "private-" + name;
  s.Status = "Creating";
  s.Reason = "R0";
  s.Message = "M0";
  s.Instance = 7;
  s.Detail = R"({"metadata":{"instance":1}})";
  // 21:06:07.5 UTC on 3 March is 05:06:07.5 on 4 March in Shanghai, so a zone mistake changes the
  // date too, and the half second shows whether fractions survive.
  s.CreatedTime =
      At(std::chrono::sys_days{std::chrono::year(2021) / 3 / 3}, 21h + 6min + 7s + 500ms);
  s.UpdatedTime = s.CreatedTime + 1s;
  return s;
}

// Reads the record again by its ID. If there is not exactly one row, the failure is noted and an
// empty Service returned, so the caller can go on without touching a missing row.
Service Stored(Database& db, const Service& s) {
  auto rows = db::Find<Service>(db, "service_id = ?", {s.ID});
  EXPECT_TRUE(rows && rows->size() == 1);
  return rows && rows->size() == 1 ? rows->front() : Service{};
}

class DatabaseTest : public ::testing::TestWithParam<std::string> {};

// One body for both back ends; the MariaDB server starts once for all of it.
TEST_P(DatabaseTest, ModelsAndServiceOperations) {
  // Declaration order matters here: the database is destroyed first, then the server it talks to,
  // and the zone is restored last.
  pkgtest::ScopedZone zone("Asia/Shanghai");
  std::unique_ptr<fakes::mariadb::Server> server;
  // Starts as a failure, so the check below can pass only if a branch has assigned an opened
  // database.
  base::Result<Database> opened = base::Fail(base::ErrorKind::kUnknown, "unopened");
  if (GetParam() == "mysql") {
    server = std::make_unique<fakes::mariadb::Server>("vemo", "u", kPassword);
    ASSERT_TRUE(server->ok()) << server->problem();
    std::cout << "[ MariaDB  ] ready " << server->startup().count() << " ms after start\n";
    RecordProperty("mariadb_startup_ms", static_cast<int>(server->startup().count()));
    // The password is spelled out and must stay equal to kPassword, with which the server was
    // started.
    opened = Database::Open("mysql", "u:p w'@x@tcp(127.0.0.1:" + std::to_string(server->port()) +
                                         ")/vemo?parseTime=true&loc=Local");
  } else {
    opened = Database::Open("sqlite3", ":memory:");
  }
  ASSERT_TRUE(opened) << opened.error().message();
  Database& db = *opened;

  // A table of an older schema gains the missing columns and keeps its own.
  ASSERT_TRUE(db.Exec(db.dialect() == db::Dialect::kSqlite
                          ? "CREATE TABLE vemo_user (user_id integer primary key autoincrement, "
                            "legacy varchar(10))"
                          : "CREATE TABLE vemo_user (user_id bigint not null auto_increment "
                            "primary key, legacy varchar(10))"));
  ASSERT_TRUE(AutoMigrate(db));
  ASSERT_TRUE(AutoMigrate(db)) << "a second run finds nothing to do";
  {
    SCOPED_TRACE("schema");
    CheckSchema(db);
    auto columns = ReadShape(db, "vemo_user").columns;
    // The model's 8 columns plus "legacy".
    EXPECT_EQ(columns.size(), 9u);
    EXPECT_NE(std::find(columns.begin(), columns.end(), "legacy"), columns.end());
  }

  Service a1 = Row("a", "r", "a1"), a2 = Row("a", "r", "a2"), b1 = Row("b", "r", "b1");
  // The one record created as Stopping; SetInstances treats it differently below.
  a2.Status = "Stopping";
  // Create fills in the generated ID, which the later lookups by service_id use.
  for (Service* s : {&a1, &a2, &b1}) ASSERT_TRUE(db::Create(db, *s));
  EXPECT_NE(a1.ID, a2.ID);

  {
    SCOPED_TRACE("ListServiceInNs");
    // Pasted into the SQL text, this namespace would make the condition true for other rows;
    // passed as a bound value it matches none.
    Service injected;
    injected.Namespace = "x' OR '1'='1";
    injected.Region = "r";
    auto none = injected.ListServiceInNs(db);
    ASSERT_TRUE(none) << none.error().message();
    EXPECT_TRUE(none->empty());
    auto found = a1.ListServiceInNs(db);
    ASSERT_TRUE(found) << found.error().message();
    ASSERT_EQ(found->size(), 2u);
    // The query promises no order here, so a1 is looked up by its ID.
    const Service& back = found->front().ID == a1.ID ? found->front() : found->back();
    EXPECT_EQ(back.ServiceName, "a1");
    EXPECT_EQ(back.Token, "token-a1");
    EXPECT_EQ(back.PrivateToken, "private-a1");
    EXPECT_EQ(back.Detail, a1.Detail);
    EXPECT_EQ(back.Instance, 7);
  }
  {
    SCOPED_TRACE("times under Asia/Shanghai");
    Service back = Stored(db, a1);
    EXPECT_EQ(back.CreatedTime, a1.CreatedTime);
    EXPECT_EQ(back.UpdatedTime, a1.UpdatedTime);
    // Read as text to see what is stored, without the conversion to SystemTime hiding a wrong
    // zone. The first 22 characters reach to the second decimal; the digits after that are not
    // compared.
    auto text = db.Query("SELECT createtime FROM service WHERE service_id = ?", {a1.ID},
                         {ValueKind::kText});
    ASSERT_TRUE(text && text->size() == 1);
    EXPECT_EQ(Text((*text)[0][0]).substr(0, 22), "2021-03-04 05:06:07.50") << "local wall clock";

    PrivilegeEntity grant;
    grant.Type = "T";
    grant.Start = a1.CreatedTime;
    ASSERT_TRUE(db::Create(db, grant));
    auto grants = db::Find<PrivilegeEntity>(db, "id = ?", {grant.ID});
    ASSERT_TRUE(grants && grants->size() == 1);
    EXPECT_EQ(grants->front().Start, grant.Start);
    EXPECT_FALSE(grants->front().Expire.has_value());
  }
  {
    SCOPED_TRACE("SetStatus");
    // Works on a copy, so that a1 still has the message M0 that the SetMessage block expects.
    Service s = a1;
    ASSERT_TRUE(s.SetStatus(db, "Running", "", "done"));
    EXPECT_EQ(s.Status, "Running");
    EXPECT_EQ(s.Reason, "");
    EXPECT_EQ(s.Message, "done");
    Service back = Stored(db, a1);
    EXPECT_EQ(back.Status, "Running");
    // The empty reason reaches the record, but the database keeps R0: an empty string is not
    // written to the row.
    EXPECT_EQ(back.Reason, "R0");
    EXPECT_EQ(back.Message, "done");
    EXPECT_EQ(back.Token, "token-a1") << "other columns stay";
  }
  {
    SCOPED_TRACE("SetMessage");
    ASSERT_TRUE(a1.SetMessage(db, ""));
    // Still the text stored by the SetStatus block, since an empty message changes nothing.
    EXPECT_EQ(Stored(db, a1).Message, "done");
    ASSERT_TRUE(a1.SetMessage(db, "new"));
    EXPECT_EQ(Stored(db, a1).Message, "new");
    EXPECT_EQ(a1.Message, "M0") << "the record stays";
  }
  {
    SCOPED_TRACE("SetInstances");
    struct Case {
      Service* service;
      std::int64_t instance;
    };
    // a1 gets the sum 2 + 1 = 3 as its Instance, while a2, which is Stopping, keeps its 7. Both
    // take the running and pending counts.
    for (Case c : {Case{&a1, 3}, Case{&a2, 7}}) {
      SCOPED_TRACE(c.service->Status);
      ASSERT_TRUE(c.service->SetInstances(db, 2, 1));
      Service back = Stored(db, *c.service);
      EXPECT_EQ(back.RunningInstance, 2);
      EXPECT_EQ(back.PendingInstance, 1);
      EXPECT_EQ(back.Instance, c.instance);
      EXPECT_EQ(c.service->Instance, c.instance);
      ASSERT_TRUE(c.service->SetInstances(db, 0, 0)) << "zero counts are written too";
      EXPECT_EQ(Stored(db, *c.service).RunningInstance, 0);
    }
  }
  {
    SCOPED_TRACE("credentials and flags");
    User user;
    user.UserName = "uid1";
    user.AccessKey = "secret-key";
    user.PrivilegeLevel = 2;
    ASSERT_TRUE(db::Create(db, user));
    ChangeLog log;
    log.ObjectID = "o";
    log.HasCommitted = true;
    log.CommitResult = "ok";
    ASSERT_TRUE(db::Create(db, log));
    auto users = db::Find<User>(db, "uid = ?", {std::string("uid1")});
    ASSERT_TRUE(users && users->size() == 1);
    EXPECT_EQ(users->front().AccessKey, "secret-key");
    EXPECT_TRUE(users->front().IsAdmin());
    // An empty condition selects every row of the table.
    auto logs = db::Find<ChangeLog>(db, "", {});
    ASSERT_TRUE(logs && logs->size() == 1);
    EXPECT_TRUE(logs->front().HasCommitted);
    EXPECT_FALSE(logs->front().NeedCommit);
    EXPECT_EQ(logs->front().CommitResult, std::optional<std::string>("ok"));
    EXPECT_FALSE(logs->front().CommittedAt.has_value());
  }
  {
    SCOPED_TRACE("transactions");
    Plugins kept, dropped;
    kept.PluginName = "kept";
    dropped.PluginName = "dropped";
    // The first transaction is rolled back and the second committed on the same connection, so
    // exactly one of the two rows may remain.
    ASSERT_TRUE(db.Begin());
    ASSERT_TRUE(db::Create(db, dropped));
    ASSERT_TRUE(db.Rollback());
    ASSERT_TRUE(db.Begin());
    ASSERT_TRUE(db::Create(db, kept));
    ASSERT_TRUE(db.Commit());
    auto plugins = db::Find<Plugins>(db, "", {});
    ASSERT_TRUE(plugins);
    ASSERT_EQ(plugins->size(), 1u);
    EXPECT_EQ(plugins->front().PluginName, "kept");
  }
  {
    SCOPED_TRACE("database error");
    // Makes the next select fail. It has to come last, as the blocks above need the table.
    ASSERT_TRUE(db.Exec("DROP TABLE service"));
    testlog::CapturingSink sink;
    // The lambda limits the capture to this one call; the sink itself lives on for the check.
    auto failed = [&] {
      testlog::ScopedSink capture(sink);
      return a1.ListServiceInNs(db);
    }();
    ASSERT_FALSE(failed);
    EXPECT_TRUE(sink.Has("Select from service database where namespace=a and region=r error: " +
                         failed.error().message()));
  }
}

// The driver name doubles as the test's suffix, which works because gtest accepts letters, digits
// and underscores there.
INSTANTIATE_TEST_SUITE_P(Backends, DatabaseTest, ::testing::Values("sqlite3", "mysql"),
                         [](const ::testing::TestParamInfo<std::string>& p) { return p.param; });

}  // namespace
}  // namespace pkg::vemo
