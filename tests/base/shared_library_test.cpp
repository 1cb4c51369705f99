#include "base/shared_library.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace base {
namespace {

using Length = size_t(const char*);

// A missing library or function is an error the caller returns, with a text
// that names what is missing; the process goes on.
TEST(SharedLibraryTest, MissingLibraryOrFunctionIsAnError) {
  struct Case {
    const char* soname;
    const char* function;
    const char* message;
  };
  const Case cases[] = {
      {"libvemo-absent.so.1", "strlen", "cannot load libvemo-absent.so.1: "},
      {"libc.so.6", "vemo_absent_function",
       "cannot load libc.so.6: no function vemo_absent_function"},
  };
  for (const Case& c : cases) {
    Result<SharedLibrary> library = SharedLibrary::Open(c.soname);
    Length* length = nullptr;
    Result<void> status = library ? library->Resolve(c.function, length) : Fail(library.error());
    ASSERT_FALSE(status) << c.soname;
    EXPECT_EQ(status.error().kind(), ErrorKind::kNotFound);
    EXPECT_THAT(status.error().message(), testing::StartsWith(c.message));
  }
}

TEST(SharedLibraryTest, ResolvesTheLibrarysFunction) {
  Result<SharedLibrary> library = SharedLibrary::Open("libc.so.6");
  ASSERT_TRUE(library) << library.error().message();
  Length* length = nullptr;
  ASSERT_TRUE(library->Resolve("strlen", length));
  EXPECT_EQ(length("vemo"), 4u);
}

// Filling a table: the first missing function is the one reported, and the
// functions after it are left alone.
TEST(SharedLibraryTest, TableKeepsTheFirstFailure) {
  Result<SharedLibrary> library = SharedLibrary::Open("libc.so.6");
  ASSERT_TRUE(library);
  Length* present = nullptr;
  Length* first = nullptr;
  Length* second = nullptr;
  Length* after = nullptr;
  Result<void> status;
  library->Resolve("strlen", present, status);
  library->Resolve("vemo_absent_first", first, status);
  library->Resolve("vemo_absent_second", second, status);
  library->Resolve("strlen", after, status);
  ASSERT_NE(present, nullptr);
  EXPECT_EQ(present("vemo"), 4u);
  EXPECT_EQ(after, nullptr);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message(), "cannot load libc.so.6: no function vemo_absent_first");
}

}  // namespace
}  // namespace base
