// How the endpoint package sends its location query: through the client
// that asked for the endpoint, with its signer, retries and time-outs.
#pragma once

#include <functional>
#include <memory>

#include "base/error.h"
#include "cloudsdk/sdk/requests/common_request.h"
#include "cloudsdk/sdk/responses/responses.h"

namespace cloudsdk::endpoints {

using CommonApiFunc = std::function<base::Result<std::shared_ptr<responses::CommonResponse>>(
    const std::shared_ptr<requests::CommonRequest>&)>;

}  // namespace cloudsdk::endpoints
