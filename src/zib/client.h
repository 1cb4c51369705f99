// The entry point of the object-storage client: New makes a Client from an
// endpoint, an access key pair and client options. A Client holds the
// Config, the Conn that sends its requests and an optional transport of the
// caller's; copies of a Client (and every Bucket made from it) share them.
//
// A Client may be used from any number of threads once New has returned.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/http_stream.h"
#include "zib/conf.h"
#include "zib/conn.h"
#include "zib/option.h"
#include "zib/records.h"

namespace zib {

class Bucket;
class Client;

// A setting applied to the client while New makes it, in the order given.
using ClientOption = std::function<void(Client&)>;

class Client {
 public:
  // A handle of the bucket; fails when the name breaks the bucket-name rule.
  base::Result<zib::Bucket> Bucket(const std::string& bucketName) const;

  // One request on the service or on a bucket itself (the bucket-level
  // operations); "x-response-header" in options receives the reply's headers
  // whenever a reply came back.
  DoResult Do(const std::string& method, const std::string& bucketName, const ParamMap& params,
              const std::map<std::string, std::string>& headers, base::ByteSource* data,
              const std::vector<Option>& options) const;

  // Bucket operations; names are checked before anything is sent. Only
  // CreateBucket sends the caller's header options.

  // The body names the "storage-class" option's class, else "Standard"; 200.
  base::Result<void> CreateBucket(const std::string& bucketName,
                                  const std::vector<Option>& options = {}) const;
  // Page with the "marker" option set to NextMarker.
  base::Result<ListBucketsResult> ListBuckets(const std::vector<Option>& options = {}) const;
  // 204.
  base::Result<void> DeleteBucket(const std::string& bucketName,
                                  const std::vector<Option>& options = {}) const;
  // 200.
  base::Result<void> SetBucketACL(const std::string& bucketName, const ACLType& bucketACL) const;
  // An encryption field of "None" reads as "".
  base::Result<GetBucketInfoResult> GetBucketInfo(const std::string& bucketName,
                                                  const std::vector<Option>& options = {}) const;

  std::shared_ptr<zib::Config> Config;
  std::shared_ptr<zib::Conn> Conn;
  // A transport to send through instead of one built from the Config.
  std::shared_ptr<base::StreamTransport> HTTPClient;
};

// Fails when the endpoint or the proxy address does not parse; no client is
// made then.
base::Result<Client> New(const std::string& endpoint, const std::string& accessKeyID,
                         const std::string& accessKeySecret,
                         const std::vector<ClientOption>& options = {});

// The endpoint is a custom domain bound to one bucket (an IP address stays one).
ClientOption UseCname(bool isUseCname);
// Connect time-out; and read/write, header and idle time-outs, with a long
// time-out ten times as long; both in whole seconds.
ClientOption Timeout(std::int64_t connectTimeoutSec, std::int64_t readWriteTimeout);
// Temporary credentials: the token, without surrounding white space.
ClientOption SecurityToken(const std::string& token);
ClientOption EnableCRC(bool isEnableCRC);
ClientOption UserAgent(const std::string& userAgent);
ClientOption SetLogLevel(int LogLevel);
// An absent logger silences the log.
ClientOption SetLogger(std::shared_ptr<Logger> Logger);

}  // namespace zib
