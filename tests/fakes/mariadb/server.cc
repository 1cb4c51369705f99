/*
 * Runs a private MariaDB server in a scratch directory for as long as the object lives. Start
 * finds the binaries, creates the data directory, writes an init file with the database and
 * account, spawns the daemon and then tries to log in until that works. Success sets startup_; a
 * failure at any step leaves its explanation in problem_ instead of throwing. The destructor ends
 * the process and removes the directory, however far Start got.
 */
#include "fakes/mariadb/server.h"

#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "base/process.h"
#include "pkg/vemo/db/database.h"
#include "wait_until.h"

namespace fakes::mariadb {
namespace {

const char kSetup[] = "; run scripts/setup";

// Returns the first executable match, or an empty path when there is none. PATH comes first, so
// its entries win over the fixed directories.
std::filesystem::path Find(const std::string& name) {
  std::vector<std::filesystem::path> dirs;
  if (const char* path = std::getenv("PATH")) {
    std::stringstream list(path);
    for (std::string dir; std::getline(list, dir, ':');) dirs.emplace_back(dir);
  }
  // The server binary often lives in an sbin directory that an ordinary user's PATH leaves out.
  dirs.insert(dirs.end(), {"/usr/sbin", "/usr/bin", "/usr/local/sbin", "/usr/local/bin"});
  for (const auto& dir : dirs) {
    if (access((dir / name).c_str(), X_OK) == 0) return dir / name;
  }
  return {};
}

// Binds to port 0 so that the kernel picks a free port, then closes the socket to let the daemon
// bind it. Returns 0 when a call fails.
int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
}

// text as a quoted SQL string literal.
std::string Literal(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    // Quotes and backslashes are doubled: it's becomes 'it''s', and a\b becomes 'a\\b'.
    if (c == '\'' || c == '\\') out += c;
    out += c;
  }
  return out + "'";
}

// The last 2000 bytes of the file, so a 5000-byte log is given from offset 3000. A file that
// cannot be opened gives an empty string.
std::string Tail(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  std::string all = text.str();
  return all.size() > 2000 ? all.substr(all.size() - 2000) : all;
}

}  // namespace

Server::Server(std::string database, std::string user, std::string password)
    : database_(std::move(database)), user_(std::move(user)), password_(std::move(password)) {
  Start();
}

void Server::Start() {
  // Taken before the installation, so both the time bound and startup_ include creating the data
  // directory.
  const auto started = std::chrono::steady_clock::now();
  const std::filesystem::path install = Find("mariadb-install-db");
  const std::filesystem::path daemon = Find("mariadbd");
  if (install.empty() || daemon.empty()) {
    problem_ = std::string(install.empty() ? "mariadb-install-db" : "mariadbd") +
               " is not installed" + kSetup;
    return;
  }
  std::string pattern = (std::filesystem::temp_directory_path() / "vemo_mariadb_XXXXXX").string();
  // mkdtemp replaces the X's in place, so pattern holds the real path afterwards.
  if (mkdtemp(pattern.data()) == nullptr) {
    problem_ = "cannot make a scratch directory";
    return;
  }
  // Set only once the directory exists; the destructor removes whatever dir_ names and skips an
  // empty one.
  dir_ = pattern;
  const std::string data = (dir_ / "data").string();
  // A throwaway server: no syncing to disk and small files start it sooner.
  std::vector<std::string> options = {"--skip-name-resolve",
                                      "--innodb-flush-method=nosync",
                                      "--innodb-flush-log-at-trx-commit=0",
                                      "--innodb-doublewrite=0",
                                      "--innodb-buffer-pool-size=16M",
                                      "--innodb-log-file-size=8M"};
  // mariadbd refuses to run as root unless told so explicitly.
  if (geteuid() == 0) options.push_back("--user=root");

  // --no-defaults has to be the first option; it keeps the machine's own configuration files out
  // of the test server.
  std::vector<std::string> argv = {install.string(), "--no-defaults", "--datadir=" + data,
                                   "--auth-root-authentication-method=socket", "--skip-test-db"};
  // The installer and the daemon get the same options, so the InnoDB files are created with the
  // settings they are later opened with.
  argv.insert(argv.end(), options.begin(), options.end());
  auto installed = base::SystemProcessRunner().Run(
      {.argv = argv, .out = base::ChildOutput::kCapture, .err = base::ChildOutput::kCapture});
  // Two failures are told apart: the installer ran and reported an error, or it could not be run
  // at all.
  if (!installed || !installed->ok()) {
    problem_ =
        "mariadb-install-db failed: " +
        (installed ? installed->StatusText() + "\n" + installed->err : installed.error().message());
    return;
  }

  const std::filesystem::path init = dir_ / "init.sql";
  // The host part is the numeric address because --skip-name-resolve makes the server match
  // accounts by IP and not by name.
  const std::string account = Literal(user_) + "@'127.0.0.1'";
  // The daemon runs this file while starting, one statement per line, so the account exists by the
  // time a login can succeed. The temporary stream closes at the end of the statement, which
  // flushes the file before the daemon is spawned.
  std::ofstream(init) << "CREATE DATABASE IF NOT EXISTS `" << database_ << "`;\n"
                      << "CREATE USER " << account << " IDENTIFIED BY " << Literal(password_)
                      << ";\n"
                      << "GRANT ALL ON `" << database_ << "`.* TO " << account << ";\n";
  port_ = FreePort();
  std::vector<std::string> args = {daemon.string(),
                                   "--no-defaults",
                                   "--datadir=" + data,
                                   "--socket=" + (dir_ / "sock").string(),
                                   "--pid-file=" + (dir_ / "pid").string(),
                                   "--log-error=" + (dir_ / "error.log").string(),
                                   "--init-file=" + init.string(),
                                   "--bind-address=127.0.0.1",
                                   "--port=" + std::to_string(port_),
                                   "--skip-log-bin"};
  args.insert(args.end(), options.begin(), options.end());
  std::vector<char*> pointers;
  for (std::string& a : args) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  // posix_spawn returns the error instead of setting a pid to rely on, so pid_ is put back to 0
  // for the destructor.
  if (posix_spawn(&pid_, args[0].c_str(), nullptr, nullptr, pointers.data(), environ) != 0) {
    pid_ = 0;
    problem_ = "cannot start " + daemon.string();
    return;
  }

  const std::string dsn = user_ + ":" + password_ + "@tcp(127.0.0.1:" + std::to_string(port_) +
                          ")/" + database_ + "?parseTime=true&loc=Local";
  std::string last;
  // A login through the real client is the readiness test: it shows that the port, the account and
  // the database all work.
  while (std::chrono::steady_clock::now() - started < kWaitBound) {
    int status = 0;
    // A daemon that has already exited is noticed here at once rather than at the time bound.
    // waitpid has reaped it, so pid_ is cleared to keep the destructor from signalling a pid that
    // may be reused.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = 0;
      problem_ = "mariadbd ended at start:\n" + Tail(dir_ / "error.log");
      return;
    }
    auto db = pkg::vemo::db::Database::Open("mysql", dsn);
    if (db) {
      startup_ = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now() - started);
      return;
    }
    // Errors are expected while the server starts; only the latest is kept, for the message on
    // timeout.
    last = db.error().message();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // pid_ stays set here, so the destructor still ends the daemon that never accepted the login.
  problem_ = "mariadbd did not accept the login in " + std::to_string(kWaitBound.count()) +
             " s: " + last + "\n" + Tail(dir_ / "error.log");
}

Server::~Server() {
  if (pid_ != 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    // The daemon has to be gone before its directory is removed, as it may write files there while
    // shutting down.
    waitpid(pid_, &status, 0);
  }
  // The error_code overload reports a failed removal without throwing, since an exception leaving
  // a destructor would end the test program.
  std::error_code error;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, error);
}

}  // namespace fakes::mariadb
