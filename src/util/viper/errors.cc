/*
 * Builds the store's errors in one pattern: the message is composed from the argument first, and
 * only then is the argument moved into a typed detail object that travels with the error.
 */
#include "util/viper/errors.h"

#include <memory>

#include "util/viper/path.h"

namespace viper {

base::Error ParseError(std::string reason) {
  std::string text = "While parsing config: " + reason;
  return base::Error(base::ErrorKind::kParse, std::move(text),
                     std::make_shared<ConfigParseError>(std::move(reason)));
}

base::Error MarshalError(std::string reason) {
  std::string text = "While marshaling config: " + reason;
  return base::Error(base::ErrorKind::kUnknown, std::move(text),
                     std::make_shared<ConfigMarshalError>(std::move(reason)));
}

base::Error FileNotFoundError(std::string name, const std::vector<std::string>& paths) {
  // Made once for two uses: the message shows the bracketed list in quotes, while the detail keeps
  // it without them, so the move has to come after the message.
  std::string locations = BracketList(paths);
  std::string text = "Config File " + Quote(name) + " Not Found in " + Quote(locations);
  return base::Error(
      base::ErrorKind::kNotFound, std::move(text),
      std::make_shared<ConfigFileNotFoundError>(std::move(name), std::move(locations)));
}

base::Error UnsupportedTypeError(std::string type) {
  std::string text = "Unsupported Config Type " + Quote(type);
  return base::Error(base::ErrorKind::kInvalidArgument, std::move(text),
                     std::make_shared<UnsupportedConfigError>(std::move(type)));
}

}  // namespace viper
