/*
 * Builds the cluster-detail request and sends it through a client. Requests should come from the
 * Create function, which sets the path pattern and method; ClusterId is filled in afterwards.
 */
#include "cloudsdk/services/vqk/describe_cluster_detail.h"

namespace cloudsdk::services::vqk {

std::shared_ptr<DescribeClusterDetailRequest> CreateDescribeClusterDetailRequest() {
  auto request = std::make_shared<DescribeClusterDetailRequest>();
  request->InitWithApiInfo("VQK", "2015-12-15", "DescribeClusterDetail", "/clusters/[ClusterId]",
                           "", "");
  request->base().Method = "GET";
  return request;
}

CallResult<DescribeClusterDetailResponse> DescribeClusterDetail(
    Client& client, DescribeClusterDetailRequest& request) {
  // Returned even when the call fails, so callers must check the error before using it.
  auto response = std::make_shared<DescribeClusterDetailResponse>();
  auto err = client.DoAction(request, *response);
  return {response, err};
}

}  // namespace cloudsdk::services::vqk
