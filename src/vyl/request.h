// The two ways an operation reaches the log service: the retrying request
// of a LogProject (attempts on a randomised exponential back-off until one
// succeeds, fails for good or the project's budget runs out) and the direct
// request of a Client (one attempt through the shared client). Both complete
// the operation's headers, sign the request and decode error replies.
//
// Any number of requests may run at once on one Client or one initialised
// LogProject; each has its own header set. A reply returned is a status-200
// reply; every other outcome is an error.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "base/http.h"
#include "base/retry.h"
#include "vyl/client.h"
#include "vyl/signature.h"

namespace vyl {

// The back-off of a retrying request: 0.5 s growing by 1.5 to at most 60 s,
// each wait drawn within half and one and a half times its interval, counted
// from the start of the attempt before it, no attempt after 15 minutes.
const base::RetryPolicy& RetryBackOff();

// What one attempt of RetryWithCondition answers: repeat, and its error.
using Condition = std::function<std::pair<bool, std::optional<base::Error>>()>;

// Runs condition at once and then on the back-off until it says stop (its
// error, or none), the back-off ends (the last error), or the budget runs
// out: "stopped retrying err: " + the last error's text ("<nil>" before any)
// + ": context deadline exceeded".
base::Result<void> RetryWithCondition(base::Duration budget, const base::RetryPolicy& backoff,
                                      const Condition& condition);

// One attempt of the retrying request; body null sends none.
base::Result<base::HttpResponse> realRequest(LogProject& project, const std::string& method,
                                             const std::string& uri, Header& header,
                                             const std::string* body);
// The retrying request.
base::Result<base::HttpResponse> request(LogProject& project, const std::string& method,
                                         const std::string& uri, Header& header,
                                         const std::string* body);
// The direct request: one attempt through defaultHttpClient().
base::Result<base::HttpResponse> request(const Client& client, const std::string& project,
                                         const std::string& method, const std::string& uri,
                                         Header& header, const std::string* body);

// A caller's name as one path segment ("a/b" as "a%2Fb"); "." and ".." are
// refused, since a server would read them as a step up the path.
base::Result<std::string> PathName(std::string_view name);

// The user agent sent when neither the project nor the client names one.
extern const char* const kDefaultUserAgent;

}  // namespace vyl
