/*
 * Registers the flags of the vector-index commands, with one overload for each option record, so
 * the record's type selects the set of flags. Defaults carry meaning: creation starts from usable
 * sizes, while modification starts from marker values. The logger's flags are not added here, and
 * no value is checked.
 */
#include "cmd/vemocmd/app/options/vindex_flags.h"

namespace app {

void AddFlags(cli::FlagSet& flags, vindex::createOption& option) {
  flags.Int(&option.Partition, "partition", "P", 1, "");
  flags.Int(&option.Replication, "replication", "R", 1, "");
  flags.Int(&option.Cpu, "cpu", "", 1, "");
  flags.Int(&option.Mem, "mem", "", 1000, "");
  flags.Int(&option.Gpu, "gpu", "", 0, "");
  flags.String(&option.Resource, "resource", "", "", "");
  flags.String(&option.Gateway, "gateway", "", "default", "");
  // A string and not a switch, so the word has to be written out; a word other than true or false
  // is not refused here.
  flags.String(&option.GenerateToken, "generate_token", "", "true", "true or false");
  flags.String(&option.Token, "token", "", "", "");
  // By their help texts the aggregator settings count only with more than one partition, so with
  // the default of 1 they have no effect.
  flags.Int(&option.AggregatorCpu, "aggregator_cpu", "", 1,
            "aggregator cpu, valid only when partition>1");
  flags.Int(&option.AggregatorMemory, "aggregator_mem", "", 1000,
            "aggregator memory, valid only when partition>1");
  flags.Int(&option.AggregatorReplication, "aggregator_replication", "", 1,
            "aggregator replication, valid only when partition>1");
}

// The defaults lie outside ordinary values, so an omitted flag can be told from one that was
// given: without --gpu the field is -1, while --gpu 0 makes it 0. In the same way an empty
// --resource differs from an omitted one. Giving these flags the defaults used for creation would
// lose that distinction.
void AddFlags(cli::FlagSet& flags, vindex::modifyOption& option) {
  flags.Int(&option.Partition, "partition", "P", -1, "");
  flags.Int(&option.Replication, "replication", "R", -1, "");
  flags.Int(&option.Cpu, "cpu", "", -1, "");
  flags.Int(&option.Mem, "mem", "", -1, "");
  flags.Int(&option.Gpu, "gpu", "", -1, "");
  flags.String(&option.Resource, "resource", "", "VEMO_EMPTY_PARAM", "");
}

void AddFlags(cli::FlagSet& flags, vindex::statusOption& option) {
  flags.String(&option.Key, "key", "K", ".", "query for status represented by `key`");
  flags.String(&option.WaitFor, "waitfor", "W", "", "wait for `status`: `key` == `status`");
  // Together with the next flag this bounds the wait: 5 times 10000 is 50000 units of the interval
  // by default.
  flags.Int(&option.Interval, "interval", "I", 5, "query interval for waitfor");
  flags.Int(&option.MaxInterval, "max_interval", "M", 10000,
            "maximum number of intervals for waitfor");
  flags.String(&option.Log, "log", "L", "", "get instance/job log");
  flags.Int(&option.TailLines, "tail", "t", 1000, "lines of recent log to display");
}

void AddFlags(cli::FlagSet& flags, vindex::versionsBuildOption& option) {
  flags.String(&option.Source, "source", "s", "", "source data url for building vector index");
  flags.String(&option.Result, "result", "r", "", "result url for building vector index");
  flags.String(&option.Version, "version", "V", "", "version name for vector index");
  flags.String(&option.Parameters, "parameters", "M", "",
               "additional parameters for building vector index");
  flags.Int(&option.Cpu, "cpu", "", 2, "cpu cores for building vector index");
  flags.Int(&option.Mem, "mem", "", 1000, "memory for building vector index");
  flags.Int(&option.Gpu, "gpu", "", 0, "gpu for building vector index");
  flags.String(&option.Resource, "resource", "", "", "resource group for building vector index");
  flags.Bool(&option.Categorized, "categorized", "t", false,
             "categorize vectors into different indices");
  // On by default but, by its help text, relevant only together with --categorized, so it has to
  // be set to false explicitly to leave out the index of all vectors.
  flags.Bool(&option.Overall, "overall", "o", true,
             "when categorized, overall is used to controll whether to build index of all vectors");
}

// Repeats the result, version, parameters and categorizing flags of the build command with equal
// names, shorthands and defaults; keep both in step. The source and the machine sizes are absent.
void AddFlags(cli::FlagSet& flags, vindex::versionsImportOption& option) {
  flags.String(&option.Result, "result", "r", "", "result url for building vector index");
  flags.String(&option.Version, "version", "V", "", "version name for vector index");
  flags.String(&option.Parameters, "parameters", "M", "",
               "additional parameters for building vector index");
  flags.Bool(&option.Categorized, "categorized", "t", false,
             "categorize vectors into different indices");
  flags.Bool(&option.Overall, "overall", "o", true,
             "when categorized, overall is used to controll whether to build index of all vectors");
}

}  // namespace app
