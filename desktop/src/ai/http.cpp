#include "ai/http.hpp"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "ai/curl_library.hpp"

namespace quorin::desktop::ai {

std::string_view http_error_text(HttpFailure failure) {
  switch (failure) {
    case HttpFailure::Builder: return "builder error";
    case HttpFailure::Send: return "error sending request";
    case HttpFailure::Redirect: return "error following redirect";
    case HttpFailure::Decode: return "error decoding response body";
    case HttpFailure::Body: return "request or response body error";
    case HttpFailure::Upgrade: return "error upgrading connection";
    case HttpFailure::TooLarge: return "response body too large";
    case HttpFailure::Library: {
      static const std::string text = std::string("cannot load the HTTP client library (") + kCurlLibrary + ")";
      return text;
    }
  }
  return "error sending request";
}

std::string cap_text(std::size_t cap) { return std::to_string(cap >> 20) + " MiB"; }

bool append_within_cap(std::string& body, std::string_view bytes, std::size_t cap) {
  if (bytes.size() > cap - body.size()) return false;
  body.append(bytes);
  return true;
}

bool is_valid_header_value(std::string_view value) {
  return std::ranges::none_of(value, [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return (b < 0x20 && b != '\t') || b == 0x7F;
  });
}

namespace {

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::ranges::equal(text.substr(0, prefix.size()), prefix,
                            [](char a, char b) { return (a | 0x20) == b; });
}

bool is_http_url(std::string_view url) { return starts_with_ignoring_case(url, "http://"); }

void append_percent_encoded(std::string& out, unsigned char b) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[b >> 4];
  out += kHex[b & 0x0F];
}

}  // namespace

std::string prepare_url(std::string_view url) {
  const auto c0_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!url.empty() && c0_or_space(url.front())) url.remove_prefix(1);
  while (!url.empty() && c0_or_space(url.back())) url.remove_suffix(1);
  if (!is_http_url(url) && !starts_with_ignoring_case(url, "https://")) return {};

  // Non-ASCII bytes are encoded only after the host, where they are data; in the host they stay
  // for the resolver to accept or refuse.
  const std::size_t host_start = url.find("://") + 3;
  const std::size_t host_end = std::min(url.find_first_of("/?#", host_start), url.size());
  std::string out;
  out.reserve(url.size());
  for (std::size_t i = 0; i < url.size(); ++i) {
    const auto b = static_cast<unsigned char>(url[i]);
    if (b == '\t' || b == '\n' || b == '\r') continue;
    const bool unsafe = b <= 0x20 || b == 0x7F || (b >= 0x80 && i >= host_end);
    if (unsafe) append_percent_encoded(out, b);
    else out += url[i];
  }
  return out;
}

namespace {

// Valid once perform() has found the library.
const CurlApi& api() { return *curl(); }

const char* non_empty_env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

// libcurl reads only the lower-case http_proxy for http addresses; the upper-case form is honoured
// here too, except in a CGI environment where a client could have set it through a request header.
const char* upper_case_http_proxy(std::string_view url) {
  if (!is_http_url(url) || non_empty_env("http_proxy") || std::getenv("REQUEST_METHOD")) return nullptr;
  return non_empty_env("HTTP_PROXY");
}

struct CurlDeleter {
  void operator()(CURL* h) const { api().easy_cleanup(h); }
  void operator()(curl_slist* l) const { api().slist_free_all(l); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;
using HeaderList = std::unique_ptr<curl_slist, CurlDeleter>;

HeaderList header_list(const HttpRequest& request) {
  curl_slist* list = nullptr;
  for (const auto& [name, value] : request.headers) {
    // "name;" is libcurl's way to send a header with an empty value; "name:" would drop it.
    const std::string line = value.empty() ? name + ";" : name + ": " + value;
    list = api().slist_append(list, line.c_str());
  }
  list = api().slist_append(list, "Expect:");
  return HeaderList(list);
}

struct Transfer {
  CURL* handle;
  const ResponseSink& sink;
  bool head_delivered = false;
  bool location_seen = false;
  int status = 0;
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    t.location_seen = false;
  } else if (starts_with_ignoring_case(line, "location:")) {
    t.location_seen = true;
  } else if (line == "\r\n" || line == "\n") {
    long status = 0;
    api().easy_getinfo(t.handle, CURLINFO_RESPONSE_CODE, &status);
    const bool followed_redirect = status >= 300 && status < 400 && t.location_seen;
    if (status >= 200 && !followed_redirect && !t.head_delivered) {
      t.head_delivered = true;
      t.status = static_cast<int>(status);
      if (t.sink.head) t.sink.head(static_cast<int>(status));
    }
  }
  return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  if (t.head_delivered && t.sink.data && count > 0 && !t.sink.data(std::string_view(data, size * count))) {
    return 0;  // libcurl ends the transfer with a write error
  }
  return size * count;
}

HttpFailure failure_before_head(CURLcode code, CURL* handle) {
  long redirects = 0;
  api().easy_getinfo(handle, CURLINFO_REDIRECT_COUNT, &redirects);
  switch (code) {
    case CURLE_URL_MALFORMAT:
    case CURLE_BAD_FUNCTION_ARGUMENT:
      return HttpFailure::Builder;
    case CURLE_UNSUPPORTED_PROTOCOL:
      return redirects > 0 ? HttpFailure::Redirect : HttpFailure::Builder;
    case CURLE_TOO_MANY_REDIRECTS:
      return HttpFailure::Redirect;
    default:
      return HttpFailure::Send;
  }
}

}  // namespace

std::expected<int, HttpFailure> perform(const HttpRequest& request, const ResponseSink& sink) {
  const std::string url = prepare_url(request.url);
  if (url.empty()) return std::unexpected(HttpFailure::Builder);
  for (const auto& header : request.headers) {
    if (!is_valid_header_value(header.second)) return std::unexpected(HttpFailure::Builder);
  }

  if (!curl()) return std::unexpected(HttpFailure::Library);
  CurlHandle handle(api().easy_init());
  if (!handle) return std::unexpected(HttpFailure::Builder);
  CURL* h = handle.get();
  const HeaderList headers = header_list(request);
  Transfer transfer{h, sink};

  api().easy_setopt(h, CURLOPT_URL, url.c_str());
  api().easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  api().easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  api().easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  api().easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  api().easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  api().easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  if (const char* proxy = upper_case_http_proxy(url)) api().easy_setopt(h, CURLOPT_PROXY, proxy);
  if (request.method == "POST") {
    api().easy_setopt(h, CURLOPT_POST, 1L);
    api().easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    api().easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  } else {
    api().easy_setopt(h, CURLOPT_HTTPGET, 1L);
  }
  api().easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  api().easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
  api().easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  api().easy_setopt(h, CURLOPT_WRITEDATA, &transfer);

  const CURLcode code = api().easy_perform(h);
  if (transfer.head_delivered) {
    if (code != CURLE_OK) return std::unexpected(HttpFailure::Decode);
    return transfer.status;
  }
  if (code == CURLE_OK) return std::unexpected(HttpFailure::Send);  // no usable response head
  return std::unexpected(failure_before_head(code, h));
}

std::expected<HttpResponse, HttpFailure> perform_whole(const HttpRequest& request, std::size_t cap) {
  HttpResponse response;
  bool too_large = false;
  const ResponseSink sink{.head = {}, .data = [&](std::string_view bytes) {
    too_large = !append_within_cap(response.body, bytes, cap);
    return !too_large;
  }};
  const auto status = perform(request, sink);
  if (too_large) return std::unexpected(HttpFailure::TooLarge);
  if (!status) return std::unexpected(status.error());
  response.status = *status;
  return response;
}

}  // namespace quorin::desktop::ai
