// Reading the service's result documents and writing the three small
// request documents: a reply is read whole, its root must be the record's
// element, and each field's text must read as its type; every failure
// names the operation. Pure functions; safe to call from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/error.h"
#include "zib/records.h"
#include "zib/response.h"

namespace zib {

// One result document of an operation. Reading a field that does not read
// as its type (or a text that does not query-decode) keeps the first such
// failure for status(); an absent child reads as "", 0, false or the zero time.
class xmlDocument {
 public:
  explicit xmlDocument(std::string_view operation) : operation_(operation) {}

  // Reads the whole body of a reply (and closes it); its root must be root.
  base::Result<pugi::xml_node> load(Response& response, std::string_view root);
  base::Result<pugi::xml_node> load(std::string_view body, std::string_view root);

  std::string text(pugi::xml_node node, const char* name) const { return node.child_value(name); }
  std::string decoded(pugi::xml_node node, const char* name) { return decoded(node.child(name)); }
  std::int64_t integer(pugi::xml_node node, const char* name) { return integer(node.child(name)); }
  bool boolean(pugi::xml_node node, const char* name);
  base::SystemTime time(pugi::xml_node node, const char* name) { return time(node.child(name)); }
  zib::Owner owner(pugi::xml_node node) const { return ownerOf(node.child("Owner")); }

  // The same readers for a field element itself (a null node reads as absent).
  static std::string text(pugi::xml_node field) { return field.child_value(); }
  std::string decoded(pugi::xml_node field);
  std::int64_t integer(pugi::xml_node field);
  base::SystemTime time(pugi::xml_node field);
  static zib::Owner ownerOf(pugi::xml_node owner);

  // The first child element of node named names[i], for each i, in one pass
  // over the children: for records of many fields, read per entry.
  template <std::size_t N>
  static std::array<pugi::xml_node, N> fields(pugi::xml_node node,
                                              const std::array<const char*, N>& names) {
    std::array<pugi::xml_node, N> found;
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
      if (child.type() != pugi::node_element) continue;
      const char* name = child.name();
      for (std::size_t i = 0; i < N; ++i) {
        if (!found[i] && name[0] == names[i][0] && std::strcmp(name, names[i]) == 0) {
          found[i] = child;
          break;
        }
      }
    }
    return found;
  }

  // The first failure of a field.
  base::Result<void> status() const;

 private:
  void refuse(const base::Error& cause);
  base::Result<pugi::xml_node> parse(std::string_view root);
  std::string body_;  // the parsed text: the document's strings point into it
  pugi::xml_document document_;
  std::string_view operation_;
  std::optional<base::Error> error_;
};

// An RFC 3339 time ("2006-01-02T15:04:05.000Z"); nullopt when it is none.
std::optional<base::SystemTime> parseRFC3339(std::string_view text);

// Text as an XML writer puts it between tags: the five markup characters,
// tab, newline and carriage return as character references, and any byte
// that is no character of XML (or no valid UTF-8) as U+FFFD.
std::string xmlEscape(std::string_view text);
// <name>escaped text</name>
std::string xmlElement(std::string_view name, std::string_view text);

// The type that content sniffing gives for the request documents: they
// begin with no known signature and hold no binary bytes.
inline constexpr std::string_view kRequestDocumentType = "text/plain; charset=utf-8";

}  // namespace zib
