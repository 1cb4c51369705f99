#include "vindex/actions/vindex.h"

namespace vindex {

std::unique_ptr<cli::Command> NewVIndexCommand(viper::Viper&, app::RootConfiguration&) {
  return std::make_unique<cli::Command>(cli::CommandInfo{
      .word = "vindex",
      .aliases = {"vidx"},
      .short_help = "manage vector index",
      .example = "vemocmd vindex create <region>/<name>",
  });
}

}  // namespace vindex
