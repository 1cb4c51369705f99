// The store's levelled line logger.
//
// Lines below the error level are discarded; error lines and above go to
// standard output as the level's tag, the local date and time and the text.
// Items of a line are joined by single spaces. Used from one thread.
#pragma once

#include <initializer_list>
#include <string_view>

namespace viper {

enum class LogLevel { kTrace, kDebug, kInfo, kWarn, kError, kCritical, kFatal };

void Log(LogLevel level, std::initializer_list<std::string_view> items);

}  // namespace viper
