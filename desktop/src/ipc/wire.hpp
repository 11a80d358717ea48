#pragma once
// The window's transport, minus GTK: reading what the page posts (JSON through the message handler,
// or a binary POST carrying byte arrays outside the JSON), the texts sent back (replies, channel
// messages, events) and the script injected into the page at document start.
//
// Binary POST body: a 4-byte little-endian length L, L bytes of UTF-8 JSON (the request, where each
// top-level argument that is a byte array reads {"__bytes__": [offset, length]} and a long text may
// read {"__text__": [offset, length]}, its UTF-8), then the blob area those offsets point into. The POST also carries the launch key in the X-Quorin-Key header and
// its body's type, kBinaryCallType, in Content-Type; a request without both is refused unread.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "ipc/raw_args.hpp"
#include "ipc/transport.hpp"

namespace quorin::desktop::ipc {

struct WireCall {
  std::uint64_t id = 0;
  std::string cmd;
  RawArgs args;
};

// A page error the injected script forwards (uncaught exceptions, unhandled rejections).
struct WireLog {
  std::string text;
};

using WireMessage = std::variant<WireCall, WireLog>;

struct WireError {
  enum Kind { Malformed, Forbidden } kind;
  std::string text;
};

inline constexpr const char* kLaunchKeyHeader = "X-Quorin-Key";
inline constexpr std::string_view kBinaryCallType = "application/x-quorin-call";
inline constexpr std::string_view kUnreadableBodyText = "the request body cannot be read safely";

// A 32-hex-digit key from the system's random source, new for every launch.
std::string make_launch_key();

// Compares in time independent of where the texts differ.
bool same_key(std::string_view expected, std::string_view given);

// {"key","id","cmd","args"} or {"key","log"}; Forbidden when the key is missing or wrong.
std::expected<WireMessage, WireError> read_posted_message(std::string_view json, std::string_view launch_key);

// The binary POST form; the call's byte arrays go into its arguments as binary bytes, and its texts
// into its arguments as if they had been JSON strings (the same checks, the same errors).
std::expected<WireCall, WireError> read_binary_call(std::span<const std::uint8_t> body, std::string_view launch_key);

// The same call with its header (the JSON) and its blob area apart, as the lane carries them.
std::expected<WireCall, WireError> read_split_call(std::string_view header, std::span<const std::uint8_t> blobs,
                                                   std::string_view launch_key);

// {"ok":true,"value":V,"channelMessages":n} or {"ok":false,"error":TEXT,"channelMessages":n}.
std::string reply_text(const Reply& reply, std::size_t channel_messages);

// The reply of a call answered with raw bytes, without its value: {"ok":true,"channelMessages":n}.
std::string bytes_reply_header(std::size_t channel_messages);

// The reply of a POSTed call answered with a text as the raw UTF-8 body, without its value:
// {"ok":true,"channelMessages":n,"text":true}. Neither side then escapes or parses the text.
std::string text_reply_header(std::size_t channel_messages);

// The length from which a text reply reaches the page apart from the reply's JSON.
inline constexpr std::size_t kLongReplyText = 64 * 1024;

// The reply of a call whose text value goes to the page on its own, without that value:
// {"ok":true,"channelMessages":n,"textFollows":true}.
std::string text_follows_header(std::size_t channel_messages);

// The body of the function, called in the page with the arguments `call` (the call's id) and
// `text`, that hands a reply's text to the page's bridge.
std::string take_text_call();

// {"channel":ID,"call":N,"message":V} with V already JSON text.
std::string channel_message_text(std::uint64_t channel, std::uint64_t call, std::string_view message_json);

// {"event":NAME,"payload":P} with P already JSON text.
std::string event_text(std::string_view name, std::string_view payload_json);

// The statement that hands one message (JSON text) to the page's receiver.
std::string receive_script(std::string_view message_json);

// The page's bridge, run before any of its own scripts: window.__QUORIN__ with the key, the
// receiver slot that queues messages until the page assigns its receiver, the slot where reply
// texts sent on their own wait for their call (window.__quorinText: put(call, text), and
// take(call), a promise of the text), and forwarding of page errors to the shell.
std::string document_start_script(std::string_view launch_key, std::string_view handler_name);

}  // namespace quorin::desktop::ipc
