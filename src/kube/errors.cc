/*
 * Builds errors from failed replies and later tells them apart. A Status record, either passed in
 * or put together here from a bare status code, goes through FromStatus, which wraps it in a
 * StatusError and attaches that to a kServer error. The test functions take the way back: StatusOf
 * finds the record in the error, and its reason is compared, with the status code as a second
 * chance where the reason says nothing useful.
 */
#include "kube/errors.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "base/strconv.h"

namespace kube {
namespace {

// A reason listed here settles the matter in Is, so the status code is no longer looked at.
// "Unknown" is left out on purpose of that rule. Keep the array size equal to the number of
// entries: a spare slot would be an empty string and make an empty reason count as known.
constexpr std::array<std::string_view, 18> kKnownReasons = {
    "Unauthorized",
    "Forbidden",
    "NotFound",
    "AlreadyExists",
    "Conflict",
    "Gone",
    "Invalid",
    "ServerTimeout",
    "Timeout",
    "TooManyRequests",
    "BadRequest",
    "MethodNotAllowed",
    "NotAcceptable",
    "RequestEntityTooLarge",
    "UnsupportedMediaType",
    "InternalError",
    "Expired",
    "ServiceUnavailable",
};

bool Known(std::string_view reason) {
  return std::find(kKnownReasons.begin(), kKnownReasons.end(), reason) != kKnownReasons.end();
}

// The reason, or for a reply without a known one, whether its code is `code`.
bool Is(const base::Error& error, std::string_view reason, int code) {
  const Status* status = StatusOf(error);
  if (status == nullptr) return false;
  if (status->Reason == reason) return true;
  // The code decides only when the reason is not a known one. A 409 with reason "AlreadyExists" is
  // no conflict, while a 409 with reason "" or "Unknown" is. A code of 0 switches this fallback
  // off.
  return code != 0 && !Known(status->Reason) && status->Code == code;
}

}  // namespace

base::Error FromStatus(Status status) {
  // Copied before the move below, since the order in which the arguments are evaluated is not
  // fixed.
  std::string message = status.Message;
  return base::Error(base::ErrorKind::kServer, std::move(message),
                     std::make_shared<StatusError>(std::move(status)));
}

base::Error NewGenericServerResponse(int code, std::string_view verb, std::string_view group,
                                     std::string_view resource, std::string_view name,
                                     std::string_view server_message) {
  // These defaults stay for codes below 500 without a case, such as 418.
  std::string reason = "Unknown";
  std::string message = "the server responded with the status code " + std::to_string(code) +
                        " but did not return more information";
  switch (code) {
    case 409:
      // The verb is compared in upper case, as an HTTP method; a 409 to a POST means the name is
      // taken, to other verbs a clash of versions.
      reason = verb == "POST" ? kReasonAlreadyExists : kReasonConflict;
      message = "the server reported a conflict";
      break;
    case 404:
      reason = kReasonNotFound;
      message = "the server could not find the requested resource";
      break;
    case 400:
      reason = "BadRequest";
      message = "the server rejected our request for an unknown reason";
      break;
    case 401:
      reason = kReasonUnauthorized;
      message = "the server has asked for the client to provide credentials";
      break;
    case 403:
      reason = "Forbidden";
      message = server_message;
      break;
    case 405:
      reason = "MethodNotAllowed";
      message = "the server does not allow this method on the requested resource";
      break;
    case 406:
      reason = "NotAcceptable";
      message = server_message;
      break;
    case 415:
      reason = "UnsupportedMediaType";
      message = server_message;
      break;
    case 422:
      reason = kReasonInvalid;
      message = "the server rejected our request due to an error in our request";
      break;
    case 429:
      reason = "TooManyRequests";
      message = "the server has received too many requests and has asked us to try again later";
      break;
    case 503:
      reason = "ServiceUnavailable";
      message = "the server is currently unable to handle the request";
      break;
    case 504:
      reason = "Timeout";
      message =
          "the server was unable to return a response in the time allotted, but may still be "
          "processing the request";
      break;
    default:
      // Reached by codes such as 500 and 502; 503 and 504 have their own cases above.
      if (code >= 500) {
        reason = "InternalError";
        message = "an error on the server (" + base::Quote(server_message) +
                  ") has prevented the request from succeeding";
      }
  }
  const std::string lower_verb = base::ToLowerAscii(verb);
  std::string qualified(resource);
  // Group "apps" and resource "deployments" give "deployments.apps"; the core group is empty and
  // leaves "pods" as it is.
  if (!group.empty() && !resource.empty()) qualified += "." + std::string(group);
  // With verb "GET" and name "web" this appends " (get deployments.apps web)". Without a resource
  // nothing is added, not even the verb or the name.
  if (!qualified.empty()) {
    message +=
        " (" + lower_verb + " " + qualified + (name.empty() ? "" : " " + std::string(name)) + ")";
  }
  Status status;
  status.State = "Failure";
  status.Code = code;
  status.Reason = reason;
  status.Message = message;
  status.Details = StatusDetails{};
  status.Details->Group = group;
  status.Details->Kind = resource;
  status.Details->Name = name;
  // Keeps the reply's own text even where the message above replaced it, as for a 404.
  status.Details->Causes.push_back({"UnexpectedServerResponse", std::string(server_message), ""});
  return FromStatus(std::move(status));
}

// The result points into the detail that the error holds, so don't keep it longer than the error.
const Status* StatusOf(const base::Error& error) {
  const auto* detail = error.detail<StatusError>();
  return detail == nullptr ? nullptr : &detail->status();
}

std::string ReasonForError(const base::Error& error) {
  const Status* status = StatusOf(error);
  return status == nullptr ? "" : status->Reason;
}

bool IsNotFound(const base::Error& error) { return Is(error, kReasonNotFound, 404); }
// Passes 0 because a 409 alone can't tell an existing object from a version conflict; only the
// reason counts.
bool IsAlreadyExists(const base::Error& error) { return Is(error, kReasonAlreadyExists, 0); }
bool IsConflict(const base::Error& error) { return Is(error, kReasonConflict, 409); }

}  // namespace kube
