// Makes the three refreshing signers the ones that the signer factory builds
// for the role and key-pair credentials; call once at start-up.
#pragma once

namespace cloudsdk::signers {

void InstallRefreshingSigners();

}  // namespace cloudsdk::signers
