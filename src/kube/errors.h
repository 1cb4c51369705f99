// The server's error replies as errors: a reply outside 2xx becomes a
// base::Error of kind kServer whose text is the Status message and whose
// detail is the StatusError with the whole Status record, so callers test
// the reason (IsNotFound, IsAlreadyExists, IsConflict). Stateless functions,
// safe to call from several threads.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "kube/meta.h"

namespace kube {

// Status reasons the server sends.
inline constexpr char kReasonNotFound[] = "NotFound";
inline constexpr char kReasonAlreadyExists[] = "AlreadyExists";
inline constexpr char kReasonConflict[] = "Conflict";
inline constexpr char kReasonInvalid[] = "Invalid";
inline constexpr char kReasonUnauthorized[] = "Unauthorized";

class StatusError : public base::ErrorDetail {
 public:
  explicit StatusError(Status status) : status_(std::move(status)) {}
  const Status& status() const { return status_; }

 private:
  Status status_;
};

// The error of a Status record.
base::Error FromStatus(Status status);

// The error of a reply that carries no Status: the standard text of the code,
// with the verb, resource and name in brackets when known ("the server could
// not find the requested resource (get pods p)"). server_message is the
// reply's text when it is plain text, else "unknown".
base::Error NewGenericServerResponse(int code, std::string_view verb, std::string_view group,
                                     std::string_view resource, std::string_view name,
                                     std::string_view server_message);

// The Status of a server error; nullptr for any other error.
const Status* StatusOf(const base::Error& error);
// The reason of a server error; "" for any other error.
std::string ReasonForError(const base::Error& error);

bool IsNotFound(const base::Error& error);
bool IsAlreadyExists(const base::Error& error);
bool IsConflict(const base::Error& error);

}  // namespace kube
