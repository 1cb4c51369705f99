// The small helpers of the cloud-API client, one header per concern; this
// one includes them all for callers outside the client that use several.
#pragma once

#include "cloudsdk/sdk/utils/date_text.h"
#include "cloudsdk/sdk/utils/debug.h"
#include "cloudsdk/sdk/utils/default_tag.h"
#include "cloudsdk/sdk/utils/digest.h"
#include "cloudsdk/sdk/utils/form_encoding.h"
#include "cloudsdk/sdk/utils/string_map.h"
#include "cloudsdk/sdk/utils/type_name.h"
#include "cloudsdk/sdk/utils/uuid.h"
