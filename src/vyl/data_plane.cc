// The log store data plane: puts, cursors, pulls and queries.
#include "base/strconv.h"
#include "base/url.h"
#include "vyl/compress.h"
#include "vyl/operation.h"

namespace vyl {

namespace {

// The first value of a reply header; nullopt when the reply has none.
std::optional<std::string> FirstHeader(const base::HttpResponse& reply, std::string_view name) {
  // Names are matched by SameKey, and the value is copied out, so the result stays valid after the
  // reply is gone.
  for (const base::HttpHeader& h : reply.headers) {
    if (SameKey(h.name, name)) return h.value;
  }
  return std::nullopt;
}

// Makes a parse failure that has only a text and no detail record; GetLogsBytes uses it for reply
// headers that are missing or have an unexpected value.
base::Error Plain(std::string text) {
  return base::Error(base::ErrorKind::kParse, std::move(text));
}

// The body and headers of a put of these raw bytes, by compress type.
base::Result<void> Put(const LogStore& store, const std::string& uri, const std::string& raw) {
  // The project is looked up before any compression, so a failed lookup costs no work and sends
  // nothing.
  base::Result<LogProject*> project = ProjectOf(store);
  if (!project) return base::Fail(project.error());
  // The raw size is taken before compression and stays so: 1000 bytes that shrink to 300 are still
  // announced as "1000", the size the data has once unpacked.
  Header header = {{"Content-Type", "application/x-protobuf"},
                   {"x-log-bodyrawsize", std::to_string(raw.size())}};
  std::string body;
  // Only kCompressLz4 compresses. The compress type header is set in this branch alone, after
  // compression has succeeded, so a plain body never claims to be lz4.
  if (store.putLogCompressType == kCompressLz4) {
    base::Result<std::string> compressed = CompressForPut(raw);
    if (!compressed) return Wrapped(compressed.error());
    body = std::move(*compressed);
    header["x-log-compresstype"] = "lz4";
  } else {
    body = raw;
  }
  // The reply is not looked at beyond its success: a put has no result of its own to hand back.
  base::Result<base::HttpResponse> reply = request(**project, "POST", uri, header, &body);
  if (!reply) return Wrapped(reply.error());
  return {};
}

// Turns the group into raw bytes and leaves compression, headers and sending to Put. A group
// without logs counts as success and no request is made.
base::Result<void> PutGroup(const LogStore& store, const std::string& uri, const LogGroup& group) {
  if (group.Logs.empty()) return {};
  base::Result<std::string> raw = Marshal(group);
  if (!raw) return Wrapped(raw.error());
  return Put(store, uri, *raw);
}

// A GET of the store's query family with the JSON answer.
base::Result<base::HttpResponse> Query(const LogStore& store, const std::string& query) {
  // The query text goes behind the "?" as it stands, so callers must escape the values they put
  // into it.
  base::Result<std::string> path = NamedPath("/logstores/", store.Name);
  if (!path) return base::Fail(path.error());
  base::Result<LogProject*> project = ProjectOf(store);
  if (!project) return base::Fail(project.error());
  // The raw size is "0" because a GET carries no body.
  Header header = {{"x-log-bodyrawsize", "0"}, {"Accept", "application/json"}};
  return request(**project, "GET", *path + "?" + query, header, nullptr);
}

// "X-Log-Count" and "X-Log-Progress", which a query reply must carry.
base::Result<std::pair<std::string, std::string>> CountAndProgress(
    const base::HttpResponse& reply) {
  // Presence is all that is checked here: an empty or non-numeric count passes and is left to the
  // caller's ParseInt. If either header is absent, the whole reply is kept in the error.
  std::optional<std::string> count = FirstHeader(reply, "X-Log-Count");
  std::optional<std::string> progress = FirstHeader(reply, "X-Log-Progress");
  if (!count || !progress) return base::Fail(BadResponse(reply));
  return std::pair{std::move(*count), std::move(*progress)};
}

// The body of a cursor reply, read by GetCursor. Its field table is built on the first call and
// shared from then on.
struct CursorReply {
  std::string Cursor;
  static const base::JsonFields<CursorReply>& Fields() {
    static const base::JsonFields<CursorReply> table(
        "CursorReply", {base::JsonMember("Cursor", &CursorReply::Cursor)});
    return table;
  }
};

}  // namespace

// The type is checked before it is stored, so a refused value leaves the earlier setting in force.
// Put reads the setting anew on each call, and a change applies from the next put on.
base::Result<void> LogStore::SetPutLogCompressType(int compressType) {
  if (compressType != kCompressLz4 && compressType != kCompressNone) {
    return base::Fail(InvalidCompressError());
  }
  putLogCompressType = compressType;
  return {};
}

// Sends the bytes without marshalling them, yet under the same protobuf content type as PutLogs,
// so they must already be an encoded log group. Empty input succeeds without a request.
base::Result<void> LogStore::PutRawLog(const std::string& raw) const {
  if (raw.empty()) return {};
  base::Result<std::string> path = NamedPath("/logstores/", Name);
  if (!path) return Wrapped(path.error());
  return Put(*this, *path, raw);
}

// Passing no hash key selects the plain store path in PostLogStoreLogs.
base::Result<void> LogStore::PutLogs(const LogGroup& group) const {
  return PostLogStoreLogs(group, std::nullopt);
}

// A hash key moves the put to the routing path and is escaped to stay one parameter: "a&b" gives
// "/shards/route?key=a%26b". An empty key is treated like an absent one, and a group without logs
// returns before the path is even built.
base::Result<void> LogStore::PostLogStoreLogs(const LogGroup& group,
                                              const std::optional<std::string>& hashKey) const {
  if (group.Logs.empty()) return {};
  base::Result<std::string> path = NamedPath("/logstores/", Name);
  if (!path) return Wrapped(path.error());
  if (hashKey && !hashKey->empty()) {
    return PutGroup(*this, *path + "/shards/route?key=" + base::QueryEscape(*hashKey), group);
  }
  return PutGroup(*this, *path, group);
}

// Asks one shard for the cursor that belongs to "from", which is passed on as escaped text without
// being interpreted here.
base::Result<std::string> LogStore::GetCursor(int shardID, const std::string& from) const {
  base::Result<std::string> path = NamedPath("/logstores/", Name);
  if (!path) return base::Fail(path.error());
  base::Result<LogProject*> owner = ProjectOf(*this);
  if (!owner) return base::Fail(owner.error());
  Header header = {{"x-log-bodyrawsize", "0"}};
  base::Result<base::HttpResponse> reply = request(
      **owner, "GET",
      *path + "/shards/" + std::to_string(shardID) + "?type=cursor&from=" + base::QueryEscape(from),
      header, nullptr);
  if (!reply) return base::Fail(reply.error());
  CursorReply doc;
  // The request succeeded but its body is not the expected document, so the error keeps the body,
  // headers and status for diagnosis.
  if (!ReadDocument(reply->body, doc)) return base::Fail(BadResponse(*reply));
  return doc.Cursor;
}

// Fetches one batch of a shard and unpacks it, without decoding the log groups; PullLogs adds that
// step. The headers are checked in a fixed order, compress type, next cursor, raw size, and the
// first one that fails decides the error. Failures before the cursor is stored leave the value
// empty, later ones return it with the cursor set.
WithError<LogStore::LogsBytes> LogStore::GetLogsBytes(int shardID, const std::string& cursor,
                                                      const std::string& endCursor,
                                                      int logGroupMaxCount) const {
  WithError<LogsBytes> out;
  base::Result<std::string> path = NamedPath("/logstores/", Name);
  base::Result<LogProject*> owner = ProjectOf(*this);
  if (!path || !owner) {
    // When both lookups failed, the path's error is the one reported.
    out.error = !path ? path.error() : owner.error();
    return out;
  }
  std::string uri = *path + "/shards/" + std::to_string(shardID) +
                    "?type=logs&cursor=" + base::QueryEscape(cursor);
  // Without an end cursor the parameter is left out altogether instead of being sent empty.
  if (!endCursor.empty()) uri += "&end_cursor=" + base::QueryEscape(endCursor);
  uri += "&count=" + std::to_string(logGroupMaxCount);
  // Only lz4 is offered to the service, which is why any other compress type in the reply is
  // refused below.
  Header header = {
      {"x-log-bodyrawsize", "0"}, {"Accept", "application/x-protobuf"}, {"Accept-Encoding", "lz4"}};
  base::Result<base::HttpResponse> reply = request(**owner, "GET", uri, header, nullptr);
  if (!reply) {
    out.error = reply.error();
    return out;
  }
  const std::optional<std::string> type = FirstHeader(*reply, "X-Log-Compresstype");
  // A missing and an empty header are treated alike, and the body is not touched until its format
  // is known.
  if (!type || type->empty()) {
    out.error = Plain("can't find 'x-log-compresstype' header");
    return out;
  }
  if (*type != "lz4") {
    out.error = Plain("unexpected compress type:" + *type);
    return out;
  }
  const std::optional<std::string> next = FirstHeader(*reply, "X-Log-Cursor");
  if (!next) {
    out.error = Plain("can't find 'x-log-cursor' header");
    return out;
  }
  // Stored before the size is read and the body unpacked, so a caller still gets the next cursor
  // when one of those steps fails.
  out.value.nextCursor = *next;
  const std::optional<std::string> rawSize = FirstHeader(*reply, "X-Log-Bodyrawsize");
  if (!rawSize) {
    out.error = Plain("can't find 'x-log-bodyrawsize' header");
    return out;
  }
  base::Result<std::int64_t> size = base::Atoi(*rawSize);
  if (!size) {
    out.error = size.error();
    return out;
  }
  // A raw size of zero means there is nothing to unpack: the result is empty data with a valid
  // next cursor and no error.
  if (*size == 0) return out;
  // The announced size goes along with the packed body. Data and error are both taken over, so
  // whatever was unpacked before a failure stays beside it.
  WithError<std::string> data = DecompressPull(reply->body, *size);
  out.value.data = std::move(data.value);
  out.error = std::move(data.error);
  return out;
}

base::Result<LogStore::PulledLogs> LogStore::PullLogs(int shardID, const std::string& cursor,
                                                      const std::string& endCursor,
                                                      int logGroupMaxCount) const {
  // GetLogsBytes may return a cursor beside its error, but a Result holds only one of the two, so
  // on failure the cursor is dropped here.
  WithError<LogsBytes> bytes = GetLogsBytes(shardID, cursor, endCursor, logGroupMaxCount);
  if (bytes.error) return base::Fail(*bytes.error);
  PulledLogs out;
  if (auto decoded = Unmarshal(bytes.value.data, out.groups); !decoded) {
    return base::Fail(decoded.error());
  }
  // The cursor is handed over only once the groups are decoded; after a decoding failure the
  // caller still has just the cursor it started from.
  out.nextCursor = std::move(bytes.value.nextCursor);
  return out;
}

// The body holds the histograms, while the total count and the progress come from headers. All
// three must be readable, otherwise the whole call fails.
base::Result<GetHistogramsResponse> LogStore::GetHistograms(const std::string& topic,
                                                            std::int64_t from, std::int64_t to,
                                                            const std::string& queryExp) const {
  base::Result<base::HttpResponse> reply = Query(
      *this, "type=histogram&topic=" + base::QueryEscape(topic) + "&from=" + std::to_string(from) +
                 "&to=" + std::to_string(to) + "&query=" + base::QueryEscape(queryExp));
  if (!reply) return Wrapped(reply.error());
  GetHistogramsResponse out;
  if (!ReadDocument(reply->body, out.Histograms)) return base::Fail(BadResponse(*reply));
  base::Result<std::pair<std::string, std::string>> headers = CountAndProgress(*reply);
  if (!headers) return base::Fail(headers.error());
  base::Result<std::int64_t> count = base::ParseInt(headers->first, 10, 64);
  if (!count) return base::Fail(count.error());
  out.Progress = std::move(headers->second);
  out.Count = *count;
  return out;
}

base::Result<GetLogsResponse> LogStore::GetLogs(const std::string& topic, std::int64_t from,
                                                std::int64_t to, const std::string& queryExp,
                                                std::int64_t maxLineNum, std::int64_t offset,
                                                bool reverse) const {
  // Topic and query expression are free text and are escaped; numbers and the flag cannot contain
  // reserved characters and are appended directly.
  base::Result<base::HttpResponse> reply = Query(
      *this, "from=" + std::to_string(from) + "&line=" + std::to_string(maxLineNum) +
                 "&offset=" + std::to_string(offset) + "&query=" + base::QueryEscape(queryExp) +
                 "&reverse=" + (reverse ? "true" : "false") + "&to=" + std::to_string(to) +
                 "&topic=" + base::QueryEscape(topic) + "&type=log");
  if (!reply) return Wrapped(reply.error());
  GetLogsResponse out;
  if (!ReadDocument(reply->body, out.Logs)) return base::Fail(BadResponse(*reply));
  base::Result<std::pair<std::string, std::string>> headers = CountAndProgress(*reply);
  if (!headers) return base::Fail(headers.error());
  // Parsed as 32 bits although the result is 64 bits wide, unlike in GetHistograms: a count of
  // 3000000000 is accepted there and is an error here.
  base::Result<std::int64_t> count = base::ParseInt(headers->first, 10, 32);
  if (!count) return base::Fail(count.error());
  out.Count = *count;
  // Unlike count and progress this header is optional, and its absence gives an empty string.
  out.Contents = FirstHeader(*reply, "X-Log-Query-Info").value_or("");
  out.Progress = std::move(headers->second);
  return out;
}

}  // namespace vyl
