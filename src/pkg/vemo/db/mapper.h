// The table mapper: each model names its table and lists its fields (column,
// member and attributes) in one Table; the functions below create, read and
// write rows of it through a Database, every value bound.
//
//   const db::Table<User>& User::Schema() {
//     static const db::Table<User> table("vemo_user", {
//         {"user_id", &User::UserId, db::kPrimaryKey},
//         {"nick_name", &User::NickName}});
//     return table;
//   }
//   db::AutoMigrate<User>(database);
//   auto admins = db::Find<User>(database, "privilege = ?", {std::int64_t{2}});
//
// Tables are immutable once built and safe to share between threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "pkg/vemo/db/database.h"

namespace pkg::vemo::db {

enum Attr : unsigned {
  kPlain = 0,
  kPrimaryKey = 1,
  kLongText = 2,  // TEXT rather than the default VARCHAR(255)
  kVarchar30 = 4,
  kVarchar50 = 8,
  kIndex = 16,
  kUniqueIndex = 32,
};

struct Column {
  std::string name;
  ValueKind kind;
  unsigned attrs = kPlain;
};

struct TableSchema {
  std::string name;
  std::vector<Column> columns;
};

// The column type of the dialect, without key or index clauses.
std::string SqlType(Dialect dialect, const Column& column);
// Creates the table, and the columns and indexes it lacks; drops nothing.
// Indexes are named "idx_<table>_<column>", unique ones "uix_<table>_<column>".
base::Result<void> Migrate(Database& db, const TableSchema& table);

// The statements of the functions below.
std::string InsertSql(const Database& db, const TableSchema& table, bool with_key);
std::string SelectSql(const Database& db, const TableSchema& table, std::string_view where);
std::string UpdateSql(const Database& db, const TableSchema& table,
                      const std::vector<std::string>& columns);

// A member of M in the order of Value's alternatives.
template <class M>
using Member = std::variant<std::int64_t M::*, std::uint64_t M::*, double M::*, bool M::*,
                            std::string M::*, base::SystemTime M::*,
                            std::optional<base::SystemTime> M::*, std::optional<std::string> M::*>;

template <class M>
struct Field {
  const char* column;
  Member<M> member;
  unsigned attrs = kPlain;
};

template <class M>
class Table {
 public:
  Table(std::string name, std::vector<Field<M>> fields) : fields_(std::move(fields)) {
    schema_.name = std::move(name);
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      const Field<M>& f = fields_[i];
      schema_.columns.push_back({f.column, static_cast<ValueKind>(f.member.index()), f.attrs});
      kinds_.push_back(static_cast<ValueKind>(f.member.index()));
      if (f.attrs & kPrimaryKey) key_ = i;
    }
  }

  const TableSchema& schema() const { return schema_; }
  const std::vector<ValueKind>& kinds() const { return kinds_; }
  std::size_t size() const { return fields_.size(); }
  std::size_t key() const { return key_; }
  const char* column(std::size_t i) const { return fields_[i].column; }

  Value Get(const M& record, std::size_t i) const {
    return std::visit([&](auto member) { return Value(record.*member); }, fields_[i].member);
  }
  void Set(M& record, std::size_t i, Value value) const {
    std::visit(
        [&](auto member) {
          using T = std::remove_reference_t<decltype(record.*member)>;
          record.*member = std::get<T>(std::move(value));
        },
        fields_[i].member);
  }
  // Whether the member holds its type's empty value.
  bool Empty(const M& record, std::size_t i) const {
    return std::visit(
        [&](auto member) {
          using T = std::remove_reference_t<decltype(record.*member)>;
          return record.*member == T{};
        },
        fields_[i].member);
  }

 private:
  TableSchema schema_;
  std::vector<Field<M>> fields_;
  std::vector<ValueKind> kinds_;
  std::size_t key_ = 0;
};

template <class M>
base::Result<void> AutoMigrate(Database& db) {
  return Migrate(db, M::Schema().schema());
}

// Inserts every column, the key only when set; a key the database picked is
// written back into the record.
template <class M>
base::Result<void> Create(Database& db, M& record) {
  const Table<M>& table = M::Schema();
  const bool with_key = !table.Empty(record, table.key());
  std::vector<Value> params;
  params.reserve(table.size());
  for (std::size_t i = 0; i < table.size(); ++i)
    if (with_key || i != table.key()) params.push_back(table.Get(record, i));
  auto id = db.Insert(InsertSql(db, table.schema(), with_key), params, table.schema().name);
  if (!id) return base::Fail(id.error());
  if (!with_key) {
    Value key = table.Get(record, table.key());
    if (std::holds_alternative<std::uint64_t>(key))
      table.Set(record, table.key(), Value(static_cast<std::uint64_t>(*id)));
    else
      table.Set(record, table.key(), Value(*id));
  }
  return {};
}

// The rows matching where ("a = ? and b = ?", "" for all), params bound in order.
template <class M>
base::Result<std::vector<M>> Find(Database& db, std::string_view where,
                                  const std::vector<Value>& params) {
  const Table<M>& table = M::Schema();
  auto rows = db.Query(SelectSql(db, table.schema(), where), params, table.kinds());
  if (!rows) return base::Fail(rows.error());
  std::vector<M> out(rows->size());
  for (std::size_t r = 0; r < rows->size(); ++r)
    for (std::size_t i = 0; i < table.size(); ++i) table.Set(out[r], i, std::move((*rows)[r][i]));
  return out;
}

// Writes the columns whose members are not empty into the row of the
// record's key; nothing when every one is empty.
template <class M>
base::Result<void> Updates(Database& db, const M& record) {
  const Table<M>& table = M::Schema();
  std::vector<std::string> columns;
  std::vector<Value> params;
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (i == table.key() || table.Empty(record, i)) continue;
    columns.push_back(table.column(i));
    params.push_back(table.Get(record, i));
  }
  if (columns.empty()) return {};
  params.push_back(table.Get(record, table.key()));
  return db.Exec(UpdateSql(db, table.schema(), columns), params);
}

// Writes one column, empty values included, into the row of the record's key.
template <class M>
base::Result<void> UpdateColumn(Database& db, const M& record, const std::string& column,
                                Value value) {
  const Table<M>& table = M::Schema();
  return db.Exec(UpdateSql(db, table.schema(), {column}),
                 {std::move(value), table.Get(record, table.key())});
}

}  // namespace pkg::vemo::db
