// What the executables load at start. A shared C++ library linked in would
// bring a second, shared C++ runtime beside the static one (and most of the
// start-up time); the large C libraries are loaded only by the commands that
// need them. Only a build without the sanitizers can show it: their runtimes
// are shared libraries.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "build_paths/build_paths.h"

namespace {

using testing::HasSubstr;
using testing::Not;

// What `ldd` lists for the binary: the shared libraries loaded at its start.
std::string SharedLibraries(const std::string& binary) {
  std::FILE* ldd = popen(("ldd " + binary).c_str(), "r");
  EXPECT_NE(ldd, nullptr);
  if (ldd == nullptr) return "";
  std::string listing;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, ldd) != nullptr) listing += buffer;
  EXPECT_EQ(pclose(ldd), 0) << listing;
  return listing;
}

TEST(MainTest, LoadsNoCppRuntimeNorTheLargeLibrariesAtStart) {
  const std::string listing = SharedLibraries(BinaryPath(VEMOCMD_PATH));
  EXPECT_THAT(listing, HasSubstr("libc.so"));
  EXPECT_THAT(listing, Not(HasSubstr("libstdc++")));
  EXPECT_THAT(listing, Not(HasSubstr("libgcc_s")));
  // Loaded on first use, by the commands that sign or send.
  EXPECT_THAT(listing, Not(HasSubstr("libcrypto")));
  EXPECT_THAT(listing, Not(HasSubstr("libcurl")));
}

TEST(ZibutilMainTest, LoadsNoCppRuntimeNorTheLargeLibrariesAtStart) {
  const std::string listing = SharedLibraries(BinaryPath(ZIBUTIL_PATH));
  EXPECT_THAT(listing, HasSubstr("libc.so"));
  for (const char* library : {"libstdc++", "libgcc_s", "libcrypto", "libcurl", "libisal"}) {
    EXPECT_THAT(listing, Not(HasSubstr(library)));
  }
}

}  // namespace
