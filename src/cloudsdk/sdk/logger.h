// The client's request logger: one access-log line per send attempt, made
// from a template with placeholders that the send fills as it goes.
//
// A Logger serialises its own writes. The channel is shared by the whole
// process (SetLogger changes it for every client); the field map belongs to
// one send.
#pragma once

#include <array>
#include <chrono>
#include <map>
#include <mutex>
#include <ostream>
#include <source_location>
#include <string>
#include <string_view>

namespace cloudsdk::sdk {

// Placeholder to value text, for one send.
using LogFields = std::map<std::string, std::string>;

inline constexpr std::array<std::string_view, 17> loggerParam = {
    "{time}",   "{start_time}",  "{ts}",       "{channel}",     "{pid}",      "{host}",
    "{method}", "{uri}",         "{version}",  "{target}",      "{hostname}", "{code}",
    "{error}",  "{req_headers}", "{res_body}", "{res_headers}", "{cost}"};

inline constexpr std::string_view defaultLoggerTemplate =
    "{time} {channel}: \"{method} {uri} HTTP/{version}\" {code} {cost} {hostname}";

// Every placeholder of loggerParam set to empty text.
LogFields initLogMsg();

// The channel of every line; "CorvanaCloud" until SetLogger names another.
std::string LogChannel();
void SetLogChannel(std::string channel);

class Logger {
 public:
  // Writes to `output`, or to the console's standard output when it is null.
  Logger(std::string prefix, std::ostream* output, std::string formatTemplate);

  // The line logger: the prefix, "file:line: " of `where`, the line, a line end.
  void Output(const std::string& line, std::source_location where);

  std::string formatTemplate;
  bool isOpen = true;
  std::string lastLogMsg;

 private:
  std::mutex mu_;
  std::string prefix_;
  std::ostream* output_;
};

// The line of a template with every placeholder replaced from the map.
std::string FillTemplate(std::string_view formatTemplate, const LogFields& fields);

// Local time as "2006-01-02 15:04:05", from the clock seam.
std::string LocalTimeText();

// A duration as "1.5ms", "2.25s" or "1m3s": the number with its unit.
std::string DurationText(std::chrono::nanoseconds duration);

}  // namespace cloudsdk::sdk
