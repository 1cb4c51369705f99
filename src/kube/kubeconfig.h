// Client configurations from a kubeconfig file, or from the settings a pod
// finds when it runs inside the cluster. Stateless functions, safe to call
// from several threads.
#pragma once

#include <string>

#include "base/error.h"
#include "kube/rest_config.h"

namespace kube {

// Where a pod finds its service account's token and the cluster's CA.
inline constexpr char kServiceAccountDir[] = "/var/run/secrets/kubernetes.io/serviceaccount";

// The configuration of the kubeconfig file's current context; master_url,
// when given, replaces its server. Files the kubeconfig names are taken
// relative to its folder. With both arguments empty, the in-cluster settings.
base::Result<RestConfig> BuildConfigFromFlags(
    const std::string& master_url, const std::string& kubeconfig_path,
    const std::string& service_account_dir = kServiceAccountDir);

// The server from KUBERNETES_SERVICE_HOST and KUBERNETES_SERVICE_PORT, the
// token and the CA from the service-account folder.
base::Result<RestConfig> InClusterConfig(
    const std::string& service_account_dir = kServiceAccountDir);

}  // namespace kube
