#pragma once
// One HTTP exchange on a libcurl handle made for that exchange alone: no time-outs, no retries,
// at most 10 redirects, http and https only, proxies from the environment. Failures are reduced
// to a kind whose text never carries the request address (a Gemini address holds the API key).
#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorin::desktop::ai {

struct HttpRequest {
  std::string method;  // "GET" or "POST"
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;  // in sending order
  std::string body;                                          // sent only with POST
};

enum class HttpFailure {
  Builder,   // the request could not be made (bad address, refused header value)
  Send,      // resolving, connecting, TLS, sending or receiving the response head
  Redirect,  // following a redirect
  Decode,    // the body broke off after the head, or is not the JSON it should be
  Body,
  Upgrade,
  Library,   // libcurl could not be loaded
  TooLarge,  // a body read whole grew past its cap
};

// The most the client holds of one reply: a body read whole, or one line of a streamed reply. Far
// above any real answer; it keeps a broken proxy or a hostile endpoint that never stops sending
// from filling the memory.
inline constexpr std::size_t kReplyCap = std::size_t{64} << 20;

// A cap for people, in whole MiB: "64 MiB".
std::string cap_text(std::size_t cap);

// Appends bytes to a body read whole; false, and nothing appended, when it would pass the cap.
bool append_within_cap(std::string& body, std::string_view bytes, std::size_t cap);

std::string_view http_error_text(HttpFailure failure);

// Receives the final response head, then the body as it arrives; data answers false to stop the
// transfer.
struct ResponseSink {
  std::function<void(int status)> head;
  std::function<bool(std::string_view bytes)> data;
};

// Sends the request and streams the response into the sink; returns the final status. A failure
// after the head has been delivered, a stop asked by the sink included, is always Decode.
std::expected<int, HttpFailure> perform(const HttpRequest& request, const ResponseSink& sink);

struct HttpResponse {
  int status = 0;
  std::string body;
};

// perform() with the body read whole; TooLarge once it passes the cap.
std::expected<HttpResponse, HttpFailure> perform_whole(const HttpRequest& request, std::size_t cap = kReplyCap);

// True for a value that may go into a header line: no control character other than tab.
bool is_valid_header_value(std::string_view value);

// The address as the client sends it: surrounding blanks and control characters removed, tabs and
// line breaks dropped, other unsafe bytes percent-encoded; empty when the address is not an
// absolute http or https address.
std::string prepare_url(std::string_view url);

}  // namespace quorin::desktop::ai
