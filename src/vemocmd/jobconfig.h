// Job configurations: the JSON description of a service, scaler, resource
// group, network or task, given as JSON text or as the name of a JSON file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "util/jq.h"

namespace vemocmd {

// The configuration as JSON text (compact, members sorted, one line feed at
// the end). `source` is taken as JSON text when it parses, else as a file
// name; an empty source is an empty object. A configuration read from a file
// gets its "zibcredentials" file inlined (ReplaceZibCredentials). `release`
// sets metadata.release to true. Each define "path=value" (exactly one "=")
// then sets the path to an integer, else a finite number, else the text;
// defines that do not apply are skipped. Fails with the file's read or parse
// error, unchanged, or with that of ReplaceZibCredentials.
base::Result<std::string> LoadJobConfig(std::string_view source,
                                        const std::vector<std::string>& defines, bool release);

// Replaces the file name in "zibcredentials" by the file's content in base64.
// Without that member nothing changes. An unreadable file fails with
// "zibcredentials file [<path>] open error: <reason>", which ends the process.
base::Result<void> ReplaceZibCredentials(util::JQ& config);

}  // namespace vemocmd
