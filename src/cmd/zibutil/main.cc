#include <string>
#include <vector>

#include "base/exit.h"
#include "cmd/zibutil/app/command_line.h"

int main(int argc, char** argv) {
  base::Exit(app::RunZibutil(std::vector<std::string>(argv + 1, argv + argc)));
}
