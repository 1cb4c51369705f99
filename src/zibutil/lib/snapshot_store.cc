/*
 * Binds LevelDB's C functions at run time and wraps them as a store of strings. Library loads the
 * function table once, and Open checks that the load succeeded before it creates a store. Put, Get
 * and the destructor use the table unchecked, which holds because a store can come only from Open.
 * The calls that can fail report through an error text that starts as null, and Failure turns that
 * text into a base::Error.
 */
#include "zibutil/lib/snapshot_store.h"

#include <leveldb/c.h>

#include "base/shared_library.h"

namespace zibutil {
namespace {

constexpr const char* kLevelDBSoname = "libleveldb.so.1d";

// decltype takes each signature from the LevelDB header without calling the function, so the table
// itself creates no link-time need for the library.
struct LevelDB {
  decltype(&leveldb_options_create) options_create = nullptr;
  decltype(&leveldb_options_destroy) options_destroy = nullptr;
  decltype(&leveldb_options_set_create_if_missing) options_set_create_if_missing = nullptr;
  decltype(&leveldb_open) open = nullptr;
  decltype(&leveldb_close) close = nullptr;
  decltype(&leveldb_put) put = nullptr;
  decltype(&leveldb_get) get = nullptr;
  decltype(&leveldb_free) free = nullptr;
  decltype(&leveldb_readoptions_create) readoptions_create = nullptr;
  decltype(&leveldb_readoptions_destroy) readoptions_destroy = nullptr;
  decltype(&leveldb_writeoptions_create) writeoptions_create = nullptr;
  decltype(&leveldb_writeoptions_destroy) writeoptions_destroy = nullptr;
};

base::Result<LevelDB> Load() {
  base::Result<base::SharedLibrary> library = base::SharedLibrary::Open(kLevelDBSoname);
  if (!library) return base::Fail(library.error());
  LevelDB db;
  base::Result<void> status;
  // The lookups share one status, which is read after the last of them, so a new function needs
  // only a slot and a line here.
  auto resolve = [&](const char* name, auto*& slot) { library->Resolve(name, slot, status); };
  resolve("leveldb_options_create", db.options_create);
  resolve("leveldb_options_destroy", db.options_destroy);
  resolve("leveldb_options_set_create_if_missing", db.options_set_create_if_missing);
  resolve("leveldb_open", db.open);
  resolve("leveldb_close", db.close);
  resolve("leveldb_put", db.put);
  resolve("leveldb_get", db.get);
  resolve("leveldb_free", db.free);
  resolve("leveldb_readoptions_create", db.readoptions_create);
  resolve("leveldb_readoptions_destroy", db.readoptions_destroy);
  resolve("leveldb_writeoptions_create", db.writeoptions_create);
  resolve("leveldb_writeoptions_destroy", db.writeoptions_destroy);
  if (!status) return base::Fail(status.error());
  return db;
}

// The static is initialised once, even when several threads arrive together. A failed load is kept
// as well, so later calls return the same error without trying again.
const base::Result<LevelDB>& Library() {
  static const base::Result<LevelDB> library = Load();
  return library;
}

// Takes the store's error text and frees it.
base::Error Failure(const LevelDB& lib, char* err) {
  // The text is copied before it is freed, and it is freed by the library that allocated it.
  std::string text = err;
  lib.free(err);
  return base::Error(base::ErrorKind::kIo, std::move(text));
}

leveldb_t* Handle(void* db) { return static_cast<leveldb_t*>(db); }

}  // namespace

SnapshotStore::~SnapshotStore() { Library()->close(Handle(db_)); }

base::Result<std::unique_ptr<SnapshotStore>> SnapshotStore::Open(const std::string& path) {
  const base::Result<LevelDB>& lib = Library();
  if (!lib) return base::Fail(lib.error());
  leveldb_options_t* options = lib->options_create();
  lib->options_set_create_if_missing(options, 1);
  char* err = nullptr;
  leveldb_t* db = lib->open(options, path.c_str(), &err);
  // Destroyed before the error check, so that the failing path releases the options too.
  lib->options_destroy(options);
  if (err != nullptr) return base::Fail(Failure(*lib, err));
  // The constructor is private, so std::make_unique could not reach it.
  return std::unique_ptr<SnapshotStore>(new SnapshotStore(db));
}

base::Result<void> SnapshotStore::Put(const std::string& key, const std::string& value) {
  const LevelDB& lib = *Library();
  leveldb_writeoptions_t* options = lib.writeoptions_create();
  char* err = nullptr;
  // Key and value go with their lengths, so zero bytes inside them are stored like others.
  lib.put(Handle(db_), options, key.data(), key.size(), value.data(), value.size(), &err);
  lib.writeoptions_destroy(options);
  if (err != nullptr) return base::Fail(Failure(lib, err));
  return {};
}

base::Result<std::optional<std::string>> SnapshotStore::Get(const std::string& key) {
  const LevelDB& lib = *Library();
  leveldb_readoptions_t* options = lib.readoptions_create();
  char* err = nullptr;
  size_t length = 0;
  char* value = lib.get(Handle(db_), options, key.data(), key.size(), &length, &err);
  lib.readoptions_destroy(options);
  if (err != nullptr) return base::Fail(Failure(lib, err));
  // A null value also comes with a failed read, so it means "no record" only after the error check
  // above. A record with an empty value is not null and gives an empty string.
  if (value == nullptr) return std::optional<std::string>();
  // The returned buffer has no terminating zero, so the length is needed to copy it; the copy must
  // be made before the buffer is freed.
  std::string text(value, length);
  lib.free(value);
  return std::optional<std::string>(std::move(text));
}

}  // namespace zibutil
