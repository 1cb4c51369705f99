// The cluster-detail call of the container-cluster service:
// GET /clusters/[ClusterId], ROA style, version 2015-12-15.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cloudsdk/sdk/requests/params.h"
#include "cloudsdk/sdk/requests/roa_request.h"
#include "cloudsdk/sdk/responses/responses.h"
#include "cloudsdk/services/vqk/client.h"

namespace cloudsdk::services::vqk {

// A fresh request has an empty ClusterId; the caller must set it before sending, since it forms
// part of the URL.
class DescribeClusterDetailRequest : public requests::RoaRequest, public requests::ParamRecord {
 public:
  std::string ClusterId;

  std::vector<requests::FieldView> ParamFields() const override {
    // The Path position sends the value into the URL instead of the query, and the name must match
    // the [ClusterId] slot in the pattern.
    return {requests::Field("ClusterId", ClusterId, {.position = "Path", .name = "ClusterId"})};
  }
};

// Adds no typed members, so the reply is read through what BaseResponse offers.
class DescribeClusterDetailResponse : public responses::BaseResponse {};

std::shared_ptr<DescribeClusterDetailRequest> CreateDescribeClusterDetailRequest();

CallResult<DescribeClusterDetailResponse> DescribeClusterDetail(
    Client& client, DescribeClusterDetailRequest& request);

}  // namespace cloudsdk::services::vqk
