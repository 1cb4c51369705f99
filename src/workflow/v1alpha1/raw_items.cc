/*
 * Parses a document and keeps the exact bytes of the elements of its raw lists, keyed by the
 * address of each node. ParseKeepingItems feeds the JSON reader through an iterator that counts
 * characters; ItemsHandler builds the tree from the reader's events and uses the count to note
 * where each such list begins and ends. Only when the tree is complete are the lists cut into
 * elements and paired with their nodes. The addresses belong to that tree alone, and changing one
 * of its lists can invalidate them.
 */
#include "workflow/v1alpha1/raw_items.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "base/json.h"

namespace workflow::v1alpha1 {
namespace {

constexpr std::size_t kMaxDepth = 10000;

// A character iterator that counts what the reader has taken.
struct CountingIterator {
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  const char* at;
  // Shared by all copies of the iterator, since the reader works on its own copy and the handler
  // has to see the count.
  std::size_t* taken;

  reference operator*() const { return *at; }
  CountingIterator& operator++() {
    ++at;
    ++*taken;
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const CountingIterator& other) const { return at == other.at; }
};

// Keys of lists whose elements keep their text.
bool IsRawList(std::string_view key) { return key == "withItems" || key == "buckets"; }

struct Span {
  // A path rather than an address, because nodes can move while the lists around them still grow.
  kube::Json::json_pointer where;
  std::size_t begin = 0;  // the "["
  std::size_t end = 0;    // after the "]"
};

// Builds the document and notes where each "withItems" list stands.
class ItemsHandler {
 public:
  using Dom = base::JsonBuilder<kube::Json>;
  using number_integer_t = kube::Json::number_integer_t;
  using number_unsigned_t = kube::Json::number_unsigned_t;
  using number_float_t = kube::Json::number_float_t;
  using string_t = kube::Json::string_t;
  using binary_t = kube::Json::binary_t;

  ItemsHandler(kube::Json& doc, const std::size_t& taken)
      : dom_(doc, base::JsonNumbers::kExact), taken_(taken) {}

  bool null() { return Value() && dom_.null(); }
  bool boolean(bool v) { return Value() && dom_.boolean(v); }
  bool number_integer(number_integer_t v) { return Value() && dom_.number_integer(v); }
  bool number_unsigned(number_unsigned_t v) { return Value() && dom_.number_unsigned(v); }
  bool number_float(number_float_t v, const string_t& s) {
    return Value() && dom_.number_float(v, s);
  }
  bool string(string_t& v) { return Value() && dom_.string(v); }
  bool binary(binary_t& v) { return Value() && dom_.binary(v); }
  bool start_object(std::size_t n) { return Open(false) && dom_.start_object(n); }
  bool key(string_t& k) {
    frames_.back().key = k;
    return dom_.key(k);
  }
  bool end_object() {
    Close();
    return dom_.end_object();
  }
  bool start_array(std::size_t n) { return Open(true) && dom_.start_array(n); }
  bool end_array() {
    // The reader has just taken the "]", so the count is the offset behind it.
    if (frames_.back().span) spans_[*frames_.back().span].end = taken_;
    Close();
    return dom_.end_array();
  }
  bool parse_error(std::size_t position, const std::string& token,
                   const nlohmann::detail::exception& e) {
    return dom_.parse_error(position, token, e);
  }

  std::vector<Span>& spans() { return spans_; }

 private:
  struct Frame {
    bool array = false;
    std::size_t index = 0;
    std::string key;
    std::optional<std::size_t> span;
  };

  // Moves past one value of the enclosing list.
  bool Value() {
    if (!frames_.empty() && frames_.back().array) ++frames_.back().index;
    return true;
  }

  bool Open(bool array) {
    // The 10001st container in one nest stops the reader, and ParseKeepingItems then turns to the
    // plain parser.
    if (frames_.size() >= kMaxDepth) return false;
    Frame frame{array, 0, "", std::nullopt};
    // Token() needs the index before Value() moves it on. path_ holds one token fewer than
    // frames_, as the root has none; Close keeps that balance.
    if (!frames_.empty()) path_.push_back(Token());
    if (array && !frames_.empty() && !frames_.back().array && IsRawList(frames_.back().key)) {
      kube::Json::json_pointer where;
      for (const auto& token : path_) where /= token;
      frame.span = spans_.size();
      // The "[" is already counted, hence the minus one. In {"withItems":[1,2]} the count is 14
      // here, so begin is 13 and end later becomes 18. Until the list closes, end stays 0.
      spans_.push_back({where, taken_ - 1, 0});
    }
    Value();
    frames_.push_back(std::move(frame));
    return true;
  }

  void Close() {
    frames_.pop_back();
    if (!frames_.empty()) path_.pop_back();
  }

  std::string Token() const {
    const Frame& parent = frames_.back();
    return parent.array ? std::to_string(parent.index) : parent.key;
  }

  Dom dom_;
  const std::size_t& taken_;
  std::vector<Frame> frames_;
  std::vector<std::string> path_;
  std::vector<Span> spans_;
};

}  // namespace

// Cuts a list or an object at its outermost commas and trims each part: [1, {"a":[2,3]}, "x,y"]
// gives three. It does not check the syntax, so the text should already have parsed as JSON. The
// views point into the container's text and must not outlive it.
std::vector<std::string_view> ElementTexts(std::string_view container) {
  std::vector<std::string_view> out;
  const std::size_t open = container.find_first_of("[{");
  const std::size_t close = container.find_last_of("]}");
  if (open == std::string_view::npos || close == std::string_view::npos || close <= open) {
    return out;
  }
  const std::string_view list = container.substr(open, close - open + 1);
  base::JsonNesting nesting;
  std::size_t start = 1;
  auto push = [&](std::size_t end) {
    std::string_view element = list.substr(start, end - start);
    const std::size_t first = element.find_first_not_of(" \t\r\n");
    // An empty container such as [] ends here and yields no element.
    if (first == std::string_view::npos) return;
    element = element.substr(first, element.find_last_not_of(" \t\r\n") - first + 1);
    out.push_back(element);
  };
  // Starts behind the outer bracket, so depth 0 means directly inside the container.
  for (std::size_t i = 1; i + 1 < list.size(); ++i) {
    nesting.Take(list[i]);
    if (list[i] == ',' && nesting.depth() == 0 && !nesting.in_string()) {
      push(i);
      start = i + 1;
    }
  }
  push(list.size() - 1);
  return out;
}

std::vector<std::pair<std::string_view, std::string_view>> MemberTexts(std::string_view object) {
  std::vector<std::pair<std::string_view, std::string_view>> out;
  for (const std::string_view member : ElementTexts(object)) {
    // The key is a string: its closing quote is the first one not escaped.
    std::size_t end = 1;
    while (end < member.size() && member[end] != '"') end += member[end] == '\\' ? 2 : 1;
    // Searching from the closing quote passes over colons in the key, as in "a:b":1.
    const std::size_t colon = member.find(':', end);
    if (colon == std::string_view::npos) continue;
    std::string_view value = member.substr(colon + 1);
    value.remove_prefix(std::min(value.find_first_not_of(" \t\r\n"), value.size()));
    out.emplace_back(member.substr(0, end + 1), value);
  }
  return out;
}

base::Result<ParsedDocument> ParseKeepingItems(std::string_view text) {
  ParsedDocument parsed;
  // Without either quoted key in the text the plain parser is enough. A text that starts with a
  // byte order mark also goes that way and keeps no item texts.
  if ((text.find("\"withItems\"") == std::string_view::npos &&
       text.find("\"buckets\"") == std::string_view::npos) ||
      text.starts_with("\xEF\xBB\xBF")) {
    auto doc = base::ParseOrderedJson(text, base::JsonNumbers::kExact);
    if (!doc) return base::Fail(doc.error());
    parsed.doc = std::move(*doc);
    return parsed;
  }
  std::size_t taken = 0;
  ItemsHandler handler(parsed.doc, taken);
  CountingIterator first{text.data(), &taken};
  CountingIterator last{text.data() + text.size(), &taken};
  if (!kube::Json::sax_parse(first, last, &handler)) {
    // The reader's own error texts.
    auto doc = base::ParseOrderedJson(text, base::JsonNumbers::kExact);
    if (!doc) return base::Fail(doc.error());
    parsed.doc = std::move(*doc);
    return parsed;
  }
  for (const Span& span : handler.spans()) {
    if (span.end <= span.begin || span.end > text.size()) continue;
    const kube::Json& list = parsed.doc.at(span.where);
    const auto elements = ElementTexts(text.substr(span.begin, span.end - span.begin));
    // If the cut and the tree disagree on the count, the list is left without texts and ItemText
    // falls back to RawText.
    if (!list.is_array() || elements.size() != list.size()) continue;
    for (std::size_t i = 0; i < elements.size(); ++i) {
      // The map owns a copy of the bytes, so the items do not depend on the input text staying
      // alive.
      parsed.items.emplace(&list[i], std::string(elements[i]));
    }
  }
  return parsed;
}

}  // namespace workflow::v1alpha1
