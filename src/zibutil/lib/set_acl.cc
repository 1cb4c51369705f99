/*
 * Keeps the ACL tables as function-local statics and renders one of them as help text, looking
 * each value of the chosen list up in aclMap, so a value missing from the map is still printed.
 */
#include "zibutil/lib/set_acl.h"

#include <fmt/format.h>

namespace zibutil {

const std::vector<zib::ACLType>& bucketACLList() {
  static const std::vector<zib::ACLType> list = {"public-read-write", "public-read", "private"};
  return list;
}

const std::vector<zib::ACLType>& objectACLList() {
  static const std::vector<zib::ACLType> list = {"public-read-write", "public-read", "private",
                                                 "default"};
  return list;
}

const std::map<zib::ACLType, std::vector<std::string>>& aclMap() {
  static const std::map<zib::ACLType, std::vector<std::string>> table = {
      {"public-read-write", {}}, {"public-read", {}}, {"private", {}}, {"default", {}}};
  return table;
}

const std::vector<zib::ACLType>& aclListOf(int aclType) {
  return aclType == bucketACL ? bucketACLList() : objectACLList();
}

std::string formatACLString(int aclType, const std::string& sep) {
  std::vector<std::string> entries;
  for (const zib::ACLType& acl : aclListOf(aclType)) {
    std::string entry = acl;
    auto spellings = aclMap().find(acl);
    // A value without an entry, or with an empty one, is printed bare; if "private" had the
    // spellings a and b, its entry would read private(a,b).
    if (spellings != aclMap().end() && !spellings->second.empty()) {
      entry += "(" + fmt::format("{}", fmt::join(spellings->second, ",")) + ")";
    }
    entries.push_back(std::move(entry));
  }
  return fmt::format("{}", fmt::join(entries, sep));
}

}  // namespace zibutil
