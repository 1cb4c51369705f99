/*
 * Builds the SQL behind the mapper templates, in SQLite or MySQL form as the Database's dialect
 * asks, and brings a live table up to its schema. Migrate executes what it builds, after comparing
 * the database's own lists of names with the schema; InsertSql, SelectSql and UpdateSql return
 * text alone. Their column and placeholder order is a contract with Create, Find, Updates and
 * UpdateColumn, which bind and read by position.
 */
#include "pkg/vemo/db/mapper.h"

#include <set>

namespace pkg::vemo::db {
namespace {

// Migrate recognises an index by this name alone, so another naming scheme would build second
// indexes on existing tables. A column flagged both kIndex and kUniqueIndex gets just the unique
// one.
std::string IndexName(const TableSchema& table, const Column& column) {
  return std::string(column.attrs & kUniqueIndex ? "uix_" : "idx_") + table.name + "_" +
         column.name;
}

base::Result<std::set<std::string>> Names(Database& db, std::string_view sql,
                                          const std::vector<Value>& params) {
  auto rows = db.Query(sql, params, {ValueKind::kText});
  if (!rows) return base::Fail(rows.error());
  std::set<std::string> names;
  for (auto& row : *rows) names.insert(std::get<std::string>(row[0]));
  return names;
}

base::Result<std::set<std::string>> ExistingColumns(Database& db, const TableSchema& table) {
  if (db.dialect() == Dialect::kSqlite) {
    return Names(db, "SELECT name FROM pragma_table_info(?)", {table.name});
  }
  return Names(db,
               "SELECT column_name FROM information_schema.columns "
               "WHERE table_schema = DATABASE() AND table_name = ?",
               {table.name});
}

base::Result<std::set<std::string>> ExistingIndexes(Database& db, const TableSchema& table) {
  if (db.dialect() == Dialect::kSqlite) {
    return Names(db, "SELECT name FROM pragma_index_list(?)", {table.name});
  }
  // The statistics view has a row for each column of an index, hence DISTINCT; DATABASE() keeps
  // out same-named tables of other databases.
  return Names(db,
               "SELECT DISTINCT index_name FROM information_schema.statistics "
               "WHERE table_schema = DATABASE() AND table_name = ?",
               {table.name});
}

std::string ColumnDefinition(const Database& db, const Column& column) {
  std::string out = db.Quote(column.name) + " " + SqlType(db.dialect(), column);
  if (column.attrs & kPrimaryKey) {
    // SQLite accepts AUTOINCREMENT on an integer primary key alone, so the key's kind has to be
    // one that SqlType maps to "integer".
    out += db.dialect() == Dialect::kSqlite ? " PRIMARY KEY AUTOINCREMENT"
                                            : " NOT NULL AUTO_INCREMENT PRIMARY KEY";
  }
  return out;
}

}  // namespace

std::string SqlType(Dialect dialect, const Column& column) {
  const bool sqlite = dialect == Dialect::kSqlite;
  switch (column.kind) {
    case ValueKind::kInt:
      return sqlite ? "integer" : "bigint";
    case ValueKind::kUint:
      return sqlite ? "integer" : "bigint unsigned";
    case ValueKind::kDouble:
      return sqlite ? "real" : "double";
    case ValueKind::kFlag:
      return sqlite ? "bool" : "boolean";
    case ValueKind::kTime:
    case ValueKind::kOptionalTime:
      return sqlite ? "datetime" : "datetime(6)";
    case ValueKind::kText:
    case ValueKind::kOptionalText:
      if (column.attrs & kLongText) return "text";
      if (column.attrs & kVarchar30) return "varchar(30)";
      if (column.attrs & kVarchar50) return "varchar(50)";
      return "varchar(255)";
  }
  return "text";
}

// Existing columns are matched by name, so a changed kind or length isn't applied to them. The
// first failing statement ends the run, and nothing here undoes the ones before it.
base::Result<void> Migrate(Database& db, const TableSchema& table) {
  std::string create = "CREATE TABLE IF NOT EXISTS " + db.Quote(table.name) + " (";
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    if (i > 0) create += ", ";
    create += ColumnDefinition(db, table.columns[i]);
  }
  create += db.dialect() == Dialect::kMysql ? ") DEFAULT CHARSET=utf8mb4" : ")";
  if (auto done = db.Exec(create); !done) return done;

  auto columns = ExistingColumns(db, table);
  if (!columns) return base::Fail(columns.error());
  for (const Column& column : table.columns) {
    if (columns->contains(column.name)) continue;
    auto added = db.Exec("ALTER TABLE " + db.Quote(table.name) + " ADD COLUMN " +
                         ColumnDefinition(db, column));
    if (!added) return added;
  }

  // Indexes come last because one may cover a column added just above.
  auto indexes = ExistingIndexes(db, table);
  if (!indexes) return base::Fail(indexes.error());
  for (const Column& column : table.columns) {
    if (!(column.attrs & (kIndex | kUniqueIndex))) continue;
    const std::string name = IndexName(table, column);
    if (indexes->contains(name)) continue;
    auto made = db.Exec(
        std::string(column.attrs & kUniqueIndex ? "CREATE UNIQUE INDEX " : "CREATE INDEX ") +
        db.Quote(name) + " ON " + db.Quote(table.name) + " (" + db.Quote(column.name) + ")");
    if (!made) return made;
  }
  return {};
}

// With columns id (the key) and name, this gives (id, name) VALUES (?, ?) with the key and (name)
// VALUES (?) without, which leaves the numbering to the database.
std::string InsertSql(const Database& db, const TableSchema& table, bool with_key) {
  std::string names;
  std::string marks;
  for (const Column& column : table.columns) {
    if (!with_key && (column.attrs & kPrimaryKey)) continue;
    if (!names.empty()) {
      names += ", ";
      marks += ", ";
    }
    names += db.Quote(column.name);
    marks += "?";
  }
  return "INSERT INTO " + db.Quote(table.name) + " (" + names + ") VALUES (" + marks + ")";
}

// Columns are named in schema order so that Find can store cell i in field i; SELECT * would
// follow the table's own order.
std::string SelectSql(const Database& db, const TableSchema& table, std::string_view where) {
  std::string sql = "SELECT ";
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    if (i > 0) sql += ", ";
    sql += db.Quote(table.columns[i].name);
  }
  sql += " FROM " + db.Quote(table.name);
  if (!where.empty()) sql += " WHERE " + std::string(where);
  return sql;
}

// New values bind first and the key last: columns {a, b} with key id give SET a = ?, b = ? WHERE
// id = ?. The list must not be empty, which Updates checks beforehand, and the schema needs
// exactly one key column.
std::string UpdateSql(const Database& db, const TableSchema& table,
                      const std::vector<std::string>& columns) {
  std::string sql = "UPDATE " + db.Quote(table.name) + " SET ";
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) sql += ", ";
    sql += db.Quote(columns[i]) + " = ?";
  }
  for (const Column& column : table.columns) {
    if (column.attrs & kPrimaryKey) sql += " WHERE " + db.Quote(column.name) + " = ?";
  }
  return sql;
}

}  // namespace pkg::vemo::db
