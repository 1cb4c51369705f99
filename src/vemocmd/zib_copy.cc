/*
 * Runs the command library's `cp` in-process with the grant's endpoint and credentials as its
 * options, and hands back nothing but success or the error of `cp`.
 */
#include "vemocmd/zib_copy.h"

#include "zibutil/lib/command_manager.h"

namespace vemocmd {

base::Result<void> RunZibCopy(const std::string& source, const std::string& destination,
                              const ZibGrant& grant) {
  zibutil::OptionMapType options = {
      {"checkpointDir", std::string("./.zibutil_checkpoint")},
      {"endpoint", grant.Endpoint},
      {"accessKeyID", grant.AccessKeyId},
      {"accessKeySecret", grant.AccessKeySecret},
      {"stsToken", grant.SecurityToken},
      // A plain integer is no option value: the table's default (3) replaces it.
      {"routines", 3},
      {"recursive", true},
  };
  zibutil::CommandManager manager;
  manager.Init();
  base::Result<bool> ran = manager.RunCommand("cp", {source, destination}, options);
  // Only an error fails the copy; the bool that comes with success is not looked at.
  if (!ran) return base::Fail(ran.error());
  return {};
}

}  // namespace vemocmd
