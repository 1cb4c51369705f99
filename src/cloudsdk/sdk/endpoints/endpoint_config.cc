/*
 * Carries the built-in endpoint table as JSON text inside the program and hands it out as a parsed
 * document. The first call to the accessor parses the text, and later calls get the same stored
 * result, whether that is the document or an error. Each product has a code, an id for the
 * location service, a regional list and a global host. The regional list is an array of region and
 * endpoint pairs, or null for products such as "vqk" and "kud", so readers must allow for both.
 */
#include "cloudsdk/sdk/endpoints/endpoint_config.h"

#include <string_view>

namespace cloudsdk::endpoints {
namespace {

// clang-format off
constexpr std::string_view kEndpointsConfig = R"json({
 "products": [
  {
   "code": "ryx",
   "document_id": "25484",
   "location_service_code": "ryx",
   "regional_endpoints": [
    {
     "region": "region-east-1",
     "endpoint": "ryx.region-east-1.corvanacloudapi.com"
    },
    {
     "region": "region-east-2",
     "endpoint": "ryx.region-east-2.corvanacloudapi.com"
    },
    {
     "region": "region-north-1",
     "endpoint": "ryx.region-north-1.corvanacloudapi.com"
    },
    {
     "region": "region-north-2",
     "endpoint": "ryx.region-north-2.corvanacloudapi.com"
    },
    {
     "region": "region-south-1",
     "endpoint": "ryx.region-south-1.corvanacloudapi.com"
    },
    {
     "region": "region-west-1",
     "endpoint": "ryx.region-west-1.corvanacloudapi.com"
    },
    {
     "region": "intl-southeast-1",
     "endpoint": "ryx.intl-southeast-1.corvanacloudapi.com"
    },
    {
     "region": "intl-central-1",
     "endpoint": "ryx.intl-central-1.corvanacloudapi.com"
    },
    {
     "region": "intl-west-1",
     "endpoint": "ryx.intl-west-1.corvanacloudapi.com"
    }
   ],
   "global_endpoint": "ryx.corvanacloudapi.com",
   "regional_endpoint_pattern": ""
  },
  {
   "code": "vpc",
   "document_id": "34962",
   "location_service_code": "vpc",
   "regional_endpoints": [
    {
     "region": "region-east-1",
     "endpoint": "vpc.corvanacloudapi.com"
    },
    {
     "region": "region-east-2",
     "endpoint": "vpc.corvanacloudapi.com"
    },
    {
     "region": "region-north-1",
     "endpoint": "vpc.corvanacloudapi.com"
    },
    {
     "region": "region-north-2",
     "endpoint": "vpc.corvanacloudapi.com"
    },
    {
     "region": "region-south-1",
     "endpoint": "vpc.corvanacloudapi.com"
    },
    {
     "region": "region-west-1",
     "endpoint": "vpc.corvanacloudapi.com"
    },
    {
     "region": "intl-southeast-1",
     "endpoint": "vpc.intl-southeast-1.corvanacloudapi.com"
    },
    {
     "region": "intl-central-1",
     "endpoint": "vpc.intl-central-1.corvanacloudapi.com"
    },
    {
     "region": "intl-west-1",
     "endpoint": "vpc.intl-west-1.corvanacloudapi.com"
    }
   ],
   "global_endpoint": "",
   "regional_endpoint_pattern": ""
  },
  {
   "code": "vqk",
   "document_id": "26043",
   "location_service_code": "vqk",
   "regional_endpoints": null,
   "global_endpoint": "vqk.corvanacloudapi.com",
   "regional_endpoint_pattern": ""
  },
  {
   "code": "sts",
   "document_id": "28756",
   "location_service_code": "sts",
   "regional_endpoints": [
    {
     "region": "region-east-1",
     "endpoint": "sts.region-east-1.corvanacloudapi.com"
    },
    {
     "region": "region-east-2",
     "endpoint": "sts.region-east-2.corvanacloudapi.com"
    },
    {
     "region": "region-north-1",
     "endpoint": "sts.region-north-1.corvanacloudapi.com"
    },
    {
     "region": "region-north-2",
     "endpoint": "sts.region-north-2.corvanacloudapi.com"
    }
   ],
   "global_endpoint": "sts.corvanacloudapi.com",
   "regional_endpoint_pattern": ""
  },
  {
   "code": "location",
   "document_id": "",
   "location_service_code": "",
   "regional_endpoints": null,
   "global_endpoint": "location-readonly.corvanacloudapi.com",
   "regional_endpoint_pattern": ""
  },
  {
   "code": "kud",
   "document_id": "28672",
   "location_service_code": "kud",
   "regional_endpoints": null,
   "global_endpoint": "kud.corvanacloudapi.com",
   "regional_endpoint_pattern": ""
  },
  {
   "code": "slb",
   "document_id": "27565",
   "location_service_code": "slb",
   "regional_endpoints": [
    {
     "region": "region-east-1",
     "endpoint": "slb.region-east-1.corvanacloudapi.com"
    },
    {
     "region": "region-east-2",
     "endpoint": "slb.region-east-2.corvanacloudapi.com"
    },
    {
     "region": "region-north-1",
     "endpoint": "slb.region-north-1.corvanacloudapi.com"
    },
    {
     "region": "region-north-2",
     "endpoint": "slb.region-north-2.corvanacloudapi.com"
    },
    {
     "region": "region-south-1",
     "endpoint": "slb.region-south-1.corvanacloudapi.com"
    },
    {
     "region": "region-west-1",
     "endpoint": "slb.region-west-1.corvanacloudapi.com"
    },
    {
     "region": "intl-southeast-1",
     "endpoint": "slb.intl-southeast-1.corvanacloudapi.com"
    },
    {
     "region": "intl-central-1",
     "endpoint": "slb.intl-central-1.corvanacloudapi.com"
    },
    {
     "region": "intl-west-1",
     "endpoint": "slb.intl-west-1.corvanacloudapi.com"
    }
   ],
   "global_endpoint": "",
   "regional_endpoint_pattern": ""
  },
  {
   "code": "rds",
   "document_id": "26223",
   "location_service_code": "rds",
   "regional_endpoints": [
    {
     "region": "region-east-1",
     "endpoint": "rds.region-east-1.corvanacloudapi.com"
    },
    {
     "region": "region-east-2",
     "endpoint": "rds.region-east-2.corvanacloudapi.com"
    },
    {
     "region": "region-north-1",
     "endpoint": "rds.region-north-1.corvanacloudapi.com"
    },
    {
     "region": "region-north-2",
     "endpoint": "rds.region-north-2.corvanacloudapi.com"
    },
    {
     "region": "region-south-1",
     "endpoint": "rds.region-south-1.corvanacloudapi.com"
    }
   ],
   "global_endpoint": "rds.corvanacloudapi.com",
   "regional_endpoint_pattern": ""
  },
  {
   "code": "cms",
   "document_id": "28615",
   "location_service_code": "cms",
   "regional_endpoints": [
    {
     "region": "region-east-1",
     "endpoint": "metrics.region-east-1.corvanacloudapi.com"
    },
    {
     "region": "region-east-2",
     "endpoint": "metrics.region-east-2.corvanacloudapi.com"
    },
    {
     "region": "region-north-1",
     "endpoint": "metrics.region-north-1.corvanacloudapi.com"
    },
    {
     "region": "region-north-2",
     "endpoint": "metrics.region-north-2.corvanacloudapi.com"
    },
    {
     "region": "region-south-1",
     "endpoint": "metrics.region-south-1.corvanacloudapi.com"
    },
    {
     "region": "region-west-1",
     "endpoint": "metrics.region-west-1.corvanacloudapi.com"
    },
    {
     "region": "intl-southeast-1",
     "endpoint": "metrics.intl-southeast-1.corvanacloudapi.com"
    },
    {
     "region": "intl-central-1",
     "endpoint": "metrics.intl-central-1.corvanacloudapi.com"
    },
    {
     "region": "intl-west-1",
     "endpoint": "metrics.intl-west-1.corvanacloudapi.com"
    }
   ],
   "global_endpoint": "",
   "regional_endpoint_pattern": ""
  },
  {
   "code": "kms",
   "document_id": "28948",
   "location_service_code": "kms",
   "regional_endpoints": [
    {
     "region": "region-east-1",
     "endpoint": "kms.region-east-1.corvanacloudapi.com"
    },
    {
     "region": "region-east-2",
     "endpoint": "kms.region-east-2.corvanacloudapi.com"
    },
    {
     "region": "region-north-1",
     "endpoint": "kms.region-north-1.corvanacloudapi.com"
    },
    {
     "region": "region-north-2",
     "endpoint": "kms.region-north-2.corvanacloudapi.com"
    },
    {
     "region": "region-south-1",
     "endpoint": "kms.region-south-1.corvanacloudapi.com"
    },
    {
     "region": "region-west-1",
     "endpoint": "kms.region-west-1.corvanacloudapi.com"
    },
    {
     "region": "intl-southeast-1",
     "endpoint": "kms.intl-southeast-1.corvanacloudapi.com"
    }
   ],
   "global_endpoint": "",
   "regional_endpoint_pattern": ""
  },
  {
   "code": "vemo",
   "document_id": "",
   "location_service_code": "vemo",
   "regional_endpoints": [
    {
     "region": "region-east-1",
     "endpoint": "vemo.region-east-1.corvanacloudapi.com"
    },
    {
     "region": "region-east-2",
     "endpoint": "vemo.region-east-2.corvanacloudapi.com"
    },
    {
     "region": "region-north-1",
     "endpoint": "vemo.region-north-1.corvanacloudapi.com"
    },
    {
     "region": "region-north-2",
     "endpoint": "vemo.region-north-2.corvanacloudapi.com"
    },
    {
     "region": "region-south-1",
     "endpoint": "vemo.region-south-1.corvanacloudapi.com"
    }
   ],
   "global_endpoint": "",
   "regional_endpoint_pattern": ""
  },
  {
   "code": "cdn",
   "document_id": "27148",
   "location_service_code": "cdn",
   "regional_endpoints": null,
   "global_endpoint": "",
   "regional_endpoint_pattern": ""
  }
 ]
})json";
// clang-format on

}  // namespace

// Gives the one shared result, which callers must test for failure before using the document. A
// region is found by scanning a product's list, since the pairs are array elements and not keys.
// The lists differ in length: "sts" names four regions and "ryx" nine, so a missing region is an
// ordinary case. Hosts should be read and not composed from code and region: "cms" uses hosts that
// begin with "metrics", and several "vpc" regions share one host.
const base::Result<nlohmann::json>& GetEndpointConfigData() {
  // The lambda runs once, when the first caller arrives; threads that come at the same time wait
  // until it has finished. Wrapping the work in a lambda lets a try block serve as the initialiser
  // of a const object. Its return type is spelled out because the two return statements give
  // different types, which both convert to the Result. A parse failure is stored like a success,
  // so later calls return the same error without parsing again.
  static const base::Result<nlohmann::json> data = []() -> base::Result<nlohmann::json> {
    // The JSON library reports malformed text by throwing, while callers here expect a Result, so
    // the exception is turned into an error inside the initialiser. If it escaped instead, the
    // static would stay uninitialised and the next call would parse again. Exceptions from outside
    // the library, such as a failed allocation, are not caught and do behave that way.
    try {
      // The compiler sees the table only as a string, so a mistake in it shows up at run time, on
      // the first call. The parser is strict by default: a trailing comma or a comment in the
      // table makes the whole document fail, not just the product concerned. The null lists need
      // no special case in a range loop, because iterating a null JSON value runs zero times.
      return nlohmann::json::parse(kEndpointsConfig);
    } catch (const nlohmann::json::exception& e) {
      // The library's own text is appended because it tells where in the table parsing stopped,
      // which the fixed prefix alone would not.
      return base::Fail(base::ErrorKind::kParse,
                        std::string("init endpoint config data failed. ") + e.what());
    }
  }();
  // The reference stays valid after the return because the object is static, and the document is
  // not copied for each lookup. It is const and never changes once made, so threads can read it
  // together without a lock. On a const document, look up an uncertain key with find or contains,
  // as operator[] requires the key to exist.
  return data;
}

}  // namespace cloudsdk::endpoints
