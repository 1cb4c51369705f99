// The ETL metadata of a project.
#include "base/url.h"
#include "vyl/operation.h"

namespace vyl {

namespace {

// Sent in place of a tag by the calls that do not select by one. It consists of letters and
// underscores, so DeleteEtlMeta can append it without escaping.
constexpr const char* kAllTags = "__all_etl_meta_tag_match__";

// One element of a list reply: the values are a JSON text of their own.
struct EtlMetaElement {
  std::string MetaName;
  std::string MetaKey;
  std::string MetaTag;
  std::string MetaValue;
  static const base::JsonFields<EtlMetaElement>& Fields() {
    static const base::JsonFields<EtlMetaElement> table(
        "EtlMetaElement", {base::JsonMember("etlMetaName", &EtlMetaElement::MetaName),
                           base::JsonMember("etlMetaKey", &EtlMetaElement::MetaKey),
                           base::JsonMember("etlMetaTag", &EtlMetaElement::MetaTag),
                           base::JsonMember("etlMetaValue", &EtlMetaElement::MetaValue)});
    return table;
  }
};

// A page as it arrives, with each value still a text; listEtlMeta turns it into an EtlMetaPage.
struct EtlMetaList {
  int total = 0;
  int count = 0;
  std::vector<EtlMetaElement> etlMetaList;
  static const base::JsonFields<EtlMetaList>& Fields() {
    static const base::JsonFields<EtlMetaList> table(
        "EtlMetaList", {base::JsonMember("total", &EtlMetaList::total),
                        base::JsonMember("count", &EtlMetaList::count),
                        base::JsonMember("etlMetaList", &EtlMetaList::etlMetaList)});
    return table;
  }
};

}  // namespace

// The page's table, which only this reply reads.
const base::JsonFields<EtlMetaNamePage>& JsonFieldsOf(const EtlMetaNamePage*) {
  // The pointer parameter serves only to select this overload by type and is never read, so a null
  // pointer will do. The JSON member "etlMetaNameList" lands in names.
  static const base::JsonFields<EtlMetaNamePage> table(
      "EtlMetaNamePage", {base::JsonMember("total", &EtlMetaNamePage::total),
                          base::JsonMember("count", &EtlMetaNamePage::count),
                          base::JsonMember("etlMetaNameList", &EtlMetaNamePage::names)});
  return table;
}

// Create and update send the same document to the same path; the method alone tells them apart.
base::Result<void> LogProject::CreateEtlMeta(const EtlMeta& etlMeta) {
  return SendDocument(*this, "POST", "/etlmetas", etlMeta);
}

base::Result<void> LogProject::UpdateEtlMeta(const EtlMeta& etlMeta) {
  return SendDocument(*this, "PUT", "/etlmetas", etlMeta);
}

// Name and key select the entry. No tag can be given, and the match-all tag takes its place.
base::Result<void> LogProject::DeleteEtlMeta(const std::string& etlMetaName,
                                             const std::string& etlMetaKey) {
  return AdminWrapped(*this, "DELETE",
                      "/etlmetas?etlMetaName=" + base::QueryEscape(etlMetaName) + "&etlMetaKey=" +
                          base::QueryEscape(etlMetaKey) + "&etlMetaTag=" + kAllTags);
}

// The shared worker behind GetEtlMeta, ListEtlMeta and ListEtlMetaWithTag, which differ only in
// the key, tag and range they pass. It fetches one page and parses each element's value text in a
// second step.
base::Result<EtlMetaPage> LogProject::listEtlMeta(const std::string& etlMetaName,
                                                  const std::string& etlMetaKey,
                                                  const std::string& etlMetaTag, int offset,
                                                  int size) {
  base::Result<base::HttpResponse> reply =
      AdminRequest(*this, "GET",
                   "/etlmetas?offset=" + std::to_string(offset) + "&size=" + std::to_string(size) +
                       "&etlMetaName=" + base::QueryEscape(etlMetaName) +
                       "&etlMetaKey=" + base::QueryEscape(etlMetaKey) +
                       "&etlMetaTag=" + base::QueryEscape(etlMetaTag));
  if (!reply) return Wrapped(reply.error());
  EtlMetaList list;
  (void)ReadDocument(reply->body, list);
  // The service's own numbers are kept even if no entries follow, so total may be larger than the
  // list: a page of 10 out of 35 has total 35.
  EtlMetaPage page{list.total, list.count, {}};
  // Either sign of an empty page is enough; with a count of 0 any elements present are ignored.
  if (list.count == 0 || list.etlMetaList.empty()) return page;
  for (EtlMetaElement& element : list.etlMetaList) {
    // The reference stays valid through this round because the list grows only at the start of the
    // next one.
    EtlMeta& entry = page.list.emplace_back();
    // The value is a JSON text inside a JSON string and needs a reading of its own. One value that
    // fails ends the call with an error, and the entries already converted are discarded with the
    // page.
    if (auto read = ReadDocument(element.MetaValue, entry.MetaValue); !read) {
      return Wrapped(read.error());
    }
    entry.MetaName = std::move(element.MetaName);
    entry.MetaKey = std::move(element.MetaKey);
    entry.MetaTag = std::move(element.MetaTag);
  }
  return page;
}

// No match is a success holding nullopt, so callers must test both the Result and the optional
// inside it.
base::Result<std::optional<EtlMeta>> LogProject::GetEtlMeta(const std::string& etlMetaName,
                                                            const std::string& etlMetaKey) {
  // Offset 0 and size 1 ask for the first match only, as no more than one entry is returned.
  base::Result<EtlMetaPage> page = listEtlMeta(etlMetaName, etlMetaKey, kAllTags, 0, 1);
  if (!page) return base::Fail(page.error());
  if (page->count == 0 || page->list.empty()) return std::nullopt;
  return std::move(page->list.front());
}

// Selects by name and range alone: the key is left empty and the tag is the match-all one.
base::Result<EtlMetaPage> LogProject::ListEtlMeta(const std::string& etlMetaName, int offset,
                                                  int size) {
  return listEtlMeta(etlMetaName, "", kAllTags, offset, size);
}

// As ListEtlMeta, but with the caller's tag, which listEtlMeta escapes.
base::Result<EtlMetaPage> LogProject::ListEtlMetaWithTag(const std::string& etlMetaName,
                                                         const std::string& etlMetaTag, int offset,
                                                         int size) {
  return listEtlMeta(etlMetaName, "", etlMetaTag, offset, size);
}

// The names are plain strings, so the reply is read straight into the returned page and needs no
// second parse. A failed request is wrapped, as in listEtlMeta.
base::Result<EtlMetaNamePage> LogProject::ListEtlMetaName(int offset, int size) {
  base::Result<base::HttpResponse> reply = AdminRequest(
      *this, "GET",
      "/etlmetanames?offset=" + std::to_string(offset) + "&size=" + std::to_string(size));
  if (!reply) return Wrapped(reply.error());
  EtlMetaNamePage page;
  (void)ReadDocument(reply->body, page);
  return page;
}

}  // namespace vyl
