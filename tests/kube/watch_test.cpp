/*
 * Feeds text to a WatchDecoder and compares the events it hands to its callback, or the error it
 * keeps, with what is expected. The helper cuts one text into pieces of a chosen size and stops at
 * the first refused write, so one stream can be tried under several cuts. The size limit test
 * writes to the decoder directly, as it has to count the bytes taken.
 */
#include "kube/watch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kube {
namespace {

// The events a decoder hands out for text cut into pieces of `piece` bytes.
std::vector<std::string> Events(const std::string& text, std::size_t piece,
                                std::optional<base::Error>* error = nullptr) {
  std::vector<std::string> events;
  WatchDecoder decoder([&](const WatchEvent& event) {
    events.push_back(event.Type + " " + event.Object.dump());
    return true;
  });
  for (std::size_t at = 0; at < text.size(); at += piece) {
    if (!decoder.Write(std::string_view(text).substr(at, piece))) break;
  }
  if (error != nullptr) *error = decoder.error();
  return events;
}

TEST(WatchDecoderTest, EventsWhateverTheCutsOfTheStream) {
  // Brackets, an escaped quote and an escaped backslash stand inside strings here, so counting
  // brackets alone would end an event at the wrong byte. The last event has no newline after it
  // and must still come out.
  const std::string stream =
      " {\"type\":\"ADDED\",\"object\":{\"s\":\"a}\\\"{[\",\"n\":[1,{\"x\":2}]}}\r\n"
      "{\"type\":\"DELETED\",\"object\":{\"k\":\"\\\\\"}}\n\n{\"type\":\"BOOKMARK\"}";
  const std::vector<std::string> want = {
      R"(ADDED {"s":"a}\"{[","n":[1,{"x":2}]})",
      R"(DELETED {"k":"\\"})",
      "BOOKMARK null",
  };
  for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{7}, stream.size()}) {
    SCOPED_TRACE(piece);
    EXPECT_EQ(Events(stream, piece), want);
  }
}

TEST(WatchDecoderTest, WhatIsNoEventStopsTheStream) {
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"[1]", "watch stream: an event is not a JSON object"},
      {"{\"type\":\"ADDED\"} x", "watch stream: an event is not a JSON object"},
  };
  for (const Case& c : cases) {
    std::optional<base::Error> error;
    Events(c.text, 1, &error);
    ASSERT_TRUE(error.has_value()) << c.text;
    EXPECT_EQ(error->message(), c.error);
  }
}

// A server that never ends an event must not make the decoder hold it all.
TEST(WatchDecoderTest, AnEventThatNeverEndsIsRefusedPastTheLimit) {
  WatchDecoder decoder([](const WatchEvent&) { return true; });
  // The string is left open, so every x written below belongs to this same event.
  ASSERT_TRUE(decoder.Write("{\"type\":\"ADDED\",\"object\":\""));
  const std::string piece(1 << 20, 'x');
  std::size_t written = 0;
  while (decoder.Write(piece)) {
    written += piece.size();
    // Bounds the loop: a decoder that never refuses fails here instead of running on.
    ASSERT_LE(written, kMaxWatchEvent + piece.size());
  }
  ASSERT_TRUE(decoder.error().has_value());
  EXPECT_EQ(decoder.error()->message(), "watch stream: an event is larger than 64 MiB");
}

}  // namespace
}  // namespace kube
