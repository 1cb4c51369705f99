// The ACL values that a bucket and an object accept, and their help list.
// Built on first use and only read afterwards; safe from any thread.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "zib/option.h"

namespace zibutil {

// 0 selects the bucket list, any other value the object list.
enum setACLType { bucketACL = 0, objectACL = 1 };

// "public-read-write", "public-read", "private"; the object list adds "default".
const std::vector<zib::ACLType>& bucketACLList();
const std::vector<zib::ACLType>& objectACLList();
// The bucket list for bucketACL, else the object list.
const std::vector<zib::ACLType>& aclListOf(int aclType);
// Each ACL value to its other accepted spellings (none so far).
const std::map<zib::ACLType, std::vector<std::string>>& aclMap();

// The values of the list, each with its other spellings in brackets when it
// has any, joined by sep.
std::string formatACLString(int aclType, const std::string& sep);

}  // namespace zibutil
