#include "zibutil/lib/listing_checks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zibutil {
namespace {

// The markers each page of one listing is asked with, and the page whose
// next markers end it (-1: none). Keys and bucket names come in byte order;
// upload ids are opaque, so only a repeat under the same key marker shows.
TEST(ListingProgressTest, NextMarkersMoveOnInByteOrderOrToAnUploadIdNotSentBefore) {
  struct Case {
    const char* name;
    std::vector<ListingMarkers> pages;
    int refused;
  } cases[] = {
      {"keys in order", {{""}, {"a"}, {"b"}, {"c"}}, -1},
      {"bytes above 0x7f after ASCII", {{""}, {"z"}, {"\xc3\xa9"}}, -1},
      {"ASCII after bytes above 0x7f", {{""}, {"\xc3\xa9"}, {"z"}}, 2},
      {"the same marker", {{""}, {"a"}, {"a"}}, 2},
      {"a cycle a, b, a", {{""}, {"a"}, {"b"}, {"a"}}, 3},
      {"back to the first page", {{""}, {"a"}, {""}}, 2},
      {"upload ids of one key", {{"", ""}, {"k", "u1"}, {"k", "u2"}, {"k", "u3"}}, -1},
      {"an upload id again under a later key", {{"", ""}, {"a", "u1"}, {"b", "u1"}}, -1},
      {"upload ids in a cycle", {{"", ""}, {"k", "u1"}, {"k", "u2"}, {"k", "u1"}}, 3},
      {"back to no upload id", {{"k", ""}, {"k", "u1"}, {"k", ""}}, 2},
      {"a key marker that goes back", {{"", ""}, {"b", "u1"}, {"a", "u2"}}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListingProgress progress;
    int refused = -1;
    for (size_t i = 1; i < c.pages.size() && refused < 0; ++i) {
      auto advances = progress.checkListingAdvances(c.pages[i - 1], c.pages[i]);
      if (!advances) {
        refused = static_cast<int>(i);
        EXPECT_THAT(advances.error().message(),
                    testing::StartsWith("the listing does not advance: the page after marker "));
      }
    }
    EXPECT_EQ(refused, c.refused);
  }
}

}  // namespace
}  // namespace zibutil
