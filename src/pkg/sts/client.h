// A small client of the cloud's security-token service: with a long-lived
// access key it asks for temporary credentials of a role. The request is an
// RPC-style signed GET built here; the reply is JSON.
//
// A Client holds only its four settings and AssumeRole changes none of them,
// so several threads may call it on one client at once. The clock, the nonce
// and the network go through the base seams.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "base/clock.h"
#include "base/error.h"
#include "base/json_record.h"

namespace sts {

struct Credentials {
  std::string AccessKeyId;
  std::string AccessKeySecret;
  base::SystemTime Expiration;
  std::string SecurityToken;

  // Members match their field names without regard to letter case.
  static const base::JsonFields<sts::Credentials>& Fields();
};

struct AssumedRoleUser {
  std::string Arn;
  std::string AssumedRoleId;

  static const base::JsonFields<sts::AssumedRoleUser>& Fields();
};

struct Response {
  sts::Credentials Credentials;
  sts::AssumedRoleUser AssumedRoleUser;
  std::string RequestId;

  static const base::JsonFields<sts::Response>& Fields();
};

// The reply to a refused request; the detail of an error of kind kService.
class ServiceError : public base::ErrorDetail {
 public:
  std::string Code;
  std::string Message;
  std::string RequestId;
  std::string HostId;
  std::string RawMessage;
  int StatusCode = 0;

  std::string Error() const;
  // Code, Message, RequestId and HostId are read from the reply.
  static const base::JsonFields<sts::ServiceError>& Fields();
};

// What sendRequest read: the whole body and the HTTP status.
struct Reply {
  std::string body;
  int status = 0;
};

class Client {
 public:
  std::string AccessKeyId;
  std::string AccessKeySecret;
  std::string RoleArn;
  std::string SessionName;

  // An empty account asks for AssumeRole, any other for
  // AssumeRoleWithServiceIdentity on behalf of that account.
  base::Result<Response> AssumeRole(const std::string& host, std::uint64_t seconds,
                                    const std::string& account) const;

  // The signed URL: the parameters in their fixed order, then "&Signature=".
  base::Result<std::string> generateSignedURL(const std::string& host, std::uint64_t seconds,
                                              const std::string& account) const;
  base::Result<Reply> sendRequest(const std::string& url) const;
  base::Result<Response> handleResponse(const std::string& body, int status) const;
};

}  // namespace sts
