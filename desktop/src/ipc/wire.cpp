#include "ipc/wire.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "ipc/json_text.hpp"
#include "quorin/base/utf8.hpp"

namespace quorin::desktop::ipc {
namespace {

using Members = std::vector<std::pair<std::string, std::string_view>>;

std::unexpected<WireError> malformed(std::string text) {
  return std::unexpected(WireError{WireError::Malformed, std::move(text)});
}

std::unexpected<WireError> forbidden() { return std::unexpected(WireError{WireError::Forbidden, "forbidden"}); }

std::optional<std::string_view> member(const Members& members, std::string_view key) {
  std::optional<std::string_view> found;
  for (const auto& [k, v] : members) {
    if (k == key) found = v;  // the last occurrence wins, as for arguments
  }
  return found;
}

// Small envelope values (key, id, cmd, offsets) go through a JSON tree; arguments never do.
std::optional<nlohmann::json> parse_small(std::optional<std::string_view> raw) {
  if (!raw) return std::nullopt;
  auto value = nlohmann::json::parse(*raw, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::optional<std::string> string_member(const Members& members, std::string_view key) {
  auto value = parse_small(member(members, key));
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::expected<Members, WireError> split_envelope(std::string_view json) {
  auto members = split_object(json);
  if (!members) return malformed("malformed request: " + members.error());
  return std::move(*members);
}

std::expected<void, WireError> check_key(const Members& members, std::string_view launch_key) {
  const auto key = string_member(members, "key");
  if (!key || !same_key(launch_key, *key)) return forbidden();
  return {};
}

// id, cmd and the raw text of args ("{}" when absent).
std::expected<std::pair<WireCall, std::string_view>, WireError> read_call_fields(const Members& members) {
  WireCall call;
  const auto id = parse_small(member(members, "id"));
  if (!id || !id->is_number_unsigned()) return malformed("malformed request: id must be a non-negative integer");
  call.id = id->get<std::uint64_t>();
  auto cmd = string_member(members, "cmd");
  if (!cmd) return malformed("malformed request: cmd must be a string");
  call.cmd = std::move(*cmd);
  return std::pair{std::move(call), member(members, "args").value_or("{}")};
}

std::expected<RawArgs, WireError> parse_args(std::string args_json) {
  auto args = RawArgs::parse(std::move(args_json));
  if (!args) return malformed("malformed request: " + args.error());
  return std::move(*args);
}

// An argument that travels in the blob area: {"__bytes__":[offset,length]} (a byte array) or
// {"__text__":[offset,length]} (a text as UTF-8).
struct BlobReference {
  bool text = false;
  std::span<const std::uint8_t> blob;
};

// The blob reference `raw_value` is, if it is one.
std::optional<std::expected<BlobReference, WireError>> blob_reference(std::string_view raw_value,
                                                                      std::span<const std::uint8_t> blobs) {
  if (raw_value.empty() || raw_value.front() != '{') return std::nullopt;
  auto inner = split_object(raw_value);
  if (!inner || inner->size() != 1) return std::nullopt;
  const std::string& name = inner->front().first;
  if (name != "__bytes__" && name != "__text__") return std::nullopt;
  const auto where = parse_small(inner->front().second);
  if (!where || !where->is_array() || where->size() != 2 || !(*where)[0].is_number_unsigned() ||
      !(*where)[1].is_number_unsigned()) {
    return malformed("malformed request: " + name + " must be [offset, length]");
  }
  const auto offset = (*where)[0].get<std::uint64_t>(), length = (*where)[1].get<std::uint64_t>();
  if (offset > blobs.size() || length > blobs.size() - offset) {
    return malformed(name == "__text__" ? "malformed request: text outside the body"
                                        : "malformed request: byte array outside the body");
  }
  return BlobReference{name == "__text__", blobs.subspan(offset, length)};
}

// A JSON string token for text: quotes, backslashes and control characters escaped, every other
// byte copied as it is, so that reading the arguments checks the UTF-8 as for any other request.
void append_string_token(std::string& out, std::string_view text) {
  out += '"';
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    const char* special = json::find_escape(p, end);
    out.append(p, special);
    p = special;
    if (p == end) break;
    const char c = *p++;
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\u00";
      out += kHex[(c >> 4) & 15];
      out += kHex[c & 15];
    }
  }
  out += '"';
}

std::string string_token(std::string_view text) {
  std::string token;
  token.reserve(json::quoted_size_hint(text.size()));
  append_string_token(token, text);
  return token;
}

// A text argument in the blob area: the top-level member that refers to it, and the text.
struct TextReference {
  std::size_t member;
  std::string_view raw;  // the reference's JSON text
  std::string_view text;
};

std::string_view as_text(std::span<const std::uint8_t> blob) {
  return {reinterpret_cast<const char*>(blob.data()), blob.size()};
}

// The arguments' JSON text with each text reference replaced by its text as a string token.
std::string with_texts_inline(std::string_view args_json, const std::vector<TextReference>& texts) {
  std::size_t size = args_json.size();
  for (const TextReference& text : texts) size += json::quoted_size_hint(text.text.size());
  std::string out;
  out.reserve(size);
  const char* done = args_json.data();
  for (const TextReference& text : texts) {
    out.append(done, text.raw.data());
    append_string_token(out, text.text);
    done = text.raw.data() + text.raw.size();
  }
  out.append(done, args_json.data() + args_json.size());
  return out;
}

// Whether the texts can be handed to the arguments as they are, with the same outcome as reading
// them inline as JSON strings: each is UTF-8 (that reading refuses anything else, with its own
// message) and no later member of the same name takes its place. Reading a megabyte of JSON again
// took several times as long as this check.
bool reads_as_inline(const Members& top, const std::vector<TextReference>& texts) {
  if (texts.empty()) return false;
  for (const TextReference& text : texts) {
    if (!base::is_valid_utf8(text.text)) return false;
    for (std::size_t later = text.member + 1; later < top.size(); ++later) {
      if (top[later].first == top[text.member].first) return false;
    }
  }
  return true;
}

std::string json_quoted(std::string_view text) {
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string make_launch_key() {
  std::array<unsigned char, 16> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error(std::string("no random source for the launch key: ") + std::strerror(errno));
    }
    filled += static_cast<std::size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string key;
  for (unsigned char b : bytes) {
    key += kHex[b >> 4];
    key += kHex[b & 15];
  }
  return key;
}

bool same_key(std::string_view expected, std::string_view given) {
  if (expected.empty() || expected.size() != given.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) diff |= static_cast<unsigned char>(expected[i] ^ given[i]);
  return diff == 0;
}

std::expected<WireMessage, WireError> read_posted_message(std::string_view json, std::string_view launch_key) {
  auto members = split_envelope(json);
  if (!members) return std::unexpected(members.error());
  if (auto ok = check_key(*members, launch_key); !ok) return std::unexpected(ok.error());
  if (member(*members, "log") && !member(*members, "cmd")) {
    auto text = string_member(*members, "log");
    return WireLog{text.value_or("(page error without text)")};
  }
  auto fields = read_call_fields(*members);
  if (!fields) return std::unexpected(fields.error());
  auto args = parse_args(std::string(fields->second));
  if (!args) return std::unexpected(args.error());
  fields->first.args = std::move(*args);
  return std::move(fields->first);
}

std::expected<WireCall, WireError> read_binary_call(std::span<const std::uint8_t> body, std::string_view launch_key) {
  if (body.size() < 4) return malformed("malformed request: body shorter than its length prefix");
  const std::uint64_t header_length = std::uint64_t{body[0]} | std::uint64_t{body[1]} << 8 |
                                      std::uint64_t{body[2]} << 16 | std::uint64_t{body[3]} << 24;
  if (header_length > body.size() - 4) return malformed("malformed request: header longer than the body");
  const std::string_view header(reinterpret_cast<const char*>(body.data() + 4), header_length);
  return read_split_call(header, body.subspan(4 + header_length), launch_key);
}

std::expected<WireCall, WireError> read_split_call(std::string_view header, std::span<const std::uint8_t> blobs,
                                                   std::string_view launch_key) {
  auto members = split_envelope(header);
  if (!members) return std::unexpected(members.error());
  if (auto ok = check_key(*members, launch_key); !ok) return std::unexpected(ok.error());
  auto fields = read_call_fields(*members);
  if (!fields) return std::unexpected(fields.error());
  auto args = parse_args(std::string(fields->second));
  if (!args) return std::unexpected(args.error());

  std::vector<std::pair<std::string, std::span<const std::uint8_t>>> byte_arrays;
  std::vector<TextReference> texts;
  Members top;
  if (fields->second.starts_with("{")) {
    auto split = split_object(fields->second);
    if (!split) return malformed("malformed request: " + split.error());
    top = std::move(*split);
    for (std::size_t i = 0; i < top.size(); ++i) {
      auto reference = blob_reference(top[i].second, blobs);
      if (!reference) continue;
      if (!*reference) return std::unexpected(reference->error());
      if ((*reference)->text) {
        texts.push_back({i, top[i].second, as_text((*reference)->blob)});
      } else {
        byte_arrays.emplace_back(top[i].first, (*reference)->blob);
      }
    }
  }
  if (reads_as_inline(top, texts)) {
    for (const TextReference& text : texts) {
      args->set_text(top[text.member].first, string_token(text.text), std::string(text.text));
    }
  } else if (!texts.empty()) {
    args = parse_args(with_texts_inline(fields->second, texts));
    if (!args) return std::unexpected(args.error());
  }
  for (const auto& [key, blob] : byte_arrays) args->set_bytes(key, std::vector<std::uint8_t>(blob.begin(), blob.end()));
  fields->first.args = std::move(*args);
  return std::move(fields->first);
}

std::string reply_text(const Reply& reply, std::size_t channel_messages) {
  const std::string suffix = R"(,"channelMessages":)" + std::to_string(channel_messages) + "}";
  return write_reply(reply.ok ? R"({"ok":true,"value":)" : R"({"ok":false,"error":)", reply.value, suffix);
}

std::string bytes_reply_header(std::size_t channel_messages) {
  return R"({"ok":true,"channelMessages":)" + std::to_string(channel_messages) + "}";
}

std::string text_reply_header(std::size_t channel_messages) {
  return R"({"ok":true,"channelMessages":)" + std::to_string(channel_messages) + R"(,"text":true})";
}

std::string text_follows_header(std::size_t channel_messages) {
  return R"({"ok":true,"channelMessages":)" + std::to_string(channel_messages) + R"(,"textFollows":true})";
}

std::string take_text_call() { return "window.__quorinText.put(call, text);"; }

std::string channel_message_text(std::uint64_t channel, std::uint64_t call, std::string_view message_json) {
  std::string text = R"({"channel":)" + std::to_string(channel) + R"(,"call":)" + std::to_string(call) +
                     R"(,"message":)";
  text += message_json;
  text += '}';
  return text;
}

std::string event_text(std::string_view name, std::string_view payload_json) {
  std::string text = R"({"event":)" + json_quoted(name) + R"(,"payload":)";
  text += payload_json;
  text += '}';
  return text;
}

std::string receive_script(std::string_view message_json) {
  // JSON text is a JavaScript expression (U+2028 and U+2029 included since ES2019).
  std::string script = "window.__quorinReceive(";
  script += message_json;
  script += ");";
  return script;
}

std::string document_start_script(std::string_view launch_key, std::string_view handler_name) {
  std::string script = R"JS((() => {
  "use strict";
  const key = KEY;
  const handler = window.webkit.messageHandlers[HANDLER];
  Object.defineProperty(window, "__QUORIN__", {
    value: Object.freeze({ transport: "webkit", key }),
    writable: false, configurable: false, enumerable: false,
  });
  const log = (text) => {
    try { handler.postMessage(JSON.stringify({ key, log: String(text) })); } catch (_) { /* nothing to tell */ }
  };
  let receiver = null;
  const queued = [];
  const deliver = (message) => {
    try { receiver(message); } catch (e) { log(`receiver failed: ${e && e.stack || e}`); }
  };
  Object.defineProperty(window, "__quorinReceive", {
    configurable: false, enumerable: false,
    get: () => (message) => { if (receiver) deliver(message); else queued.push(message); },
    set: (fn) => {
      receiver = typeof fn === "function" ? fn : null;
      while (receiver && queued.length) deliver(queued.shift());
    },
  });
  // A text and its call's reply travel apart and may arrive in either order: whichever comes
  // first waits here for the other.
  const texts = new Map();
  Object.defineProperty(window, "__quorinText", {
    value: Object.freeze({
      put: (call, text) => {
        const waiting = texts.get(call);
        if (typeof waiting === "function") {
          texts.delete(call);
          waiting(text);
        } else {
          texts.set(call, text);
        }
      },
      take: (call) => new Promise((resolve) => {
        if (!texts.has(call)) return void texts.set(call, resolve);
        const text = texts.get(call);
        texts.delete(call);
        resolve(text);
      }),
    }),
    writable: false, configurable: false, enumerable: false,
  });
  addEventListener("error", (e) =>
    log(`page error: ${e.message} (${e.filename || "?"}:${e.lineno || 0}:${e.colno || 0})`));
  addEventListener("unhandledrejection", (e) =>
    log(`unhandled rejection: ${e.reason && e.reason.stack || e.reason}`));
})();
)JS";
  const auto replace = [&](std::string_view marker, const std::string& value) {
    script.replace(script.find(marker), marker.size(), value);
  };
  replace("KEY", json_quoted(launch_key));
  replace("HANDLER", json_quoted(handler_name));
  return script;
}

}  // namespace quorin::desktop::ipc
