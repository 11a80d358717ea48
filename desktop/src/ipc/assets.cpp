/*
 * Decides which embedded file answers a request on the app's origin, with which type, and where
 * the window may navigate. A request path is decoded, checked for dot segments and given a leading
 * slash, then offered to the caller's exists test under up to three names before the start page is
 * tried. Navigation is judged from the address, the new-window flag and the user's gesture. No
 * state is kept between calls.
 */
#include "ipc/assets.hpp"

#include <array>
#include <cctype>

namespace quorin::desktop::ipc {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> percent_decode(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '%') {
      out += path[i];
      continue;
    }
    // An escape needs two more characters: "%4" at the end is refused, "%41" becomes "A". Decoding
    // runs once, so "%252e" stays the text "%2e".
    if (i + 2 >= path.size()) return std::nullopt;
    const int hi = hex_value(path[i + 1]), lo = hex_value(path[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  if (out.find('\0') != std::string::npos) return std::nullopt;
  return out;
}

// True when no segment between slashes is "." or "..".
bool has_only_plain_segments(std::string_view path) {
  std::size_t start = 0;
  // The <= lets an empty last segment through: "/a/" is checked as "", "a" and "". The path is
  // decoded by now, so "%2e%2e" is seen as "..".
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view segment = path.substr(start, end - start);
    if (segment == "." || segment == "..") return false;
    start = end + 1;
  }
  return true;
}

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::optional<std::string> resolve_asset(std::string_view request_path,
                                         const std::function<bool(std::string_view key)>& exists) {
  const auto start_page = [&]() -> std::optional<std::string> {
    if (exists(kStartPage)) return std::string(kStartPage);
    return std::nullopt;
  };
  auto decoded = percent_decode(request_path);
  if (!decoded || !has_only_plain_segments(*decoded)) return start_page();
  std::string path = std::move(*decoded);
  if (path.empty() || path == "/") return start_page();
  if (path.front() != '/') path.insert(path.begin(), '/');

  const std::string folder_index = path.ends_with('/') ? path + "index.html" : path + "/index.html";
  // The order sets the precedence: "/help" tries "/help", "/help.html" and then
  // "/help/index.html".
  for (const std::string& candidate : {path, path + ".html", folder_index}) {
    if (exists(candidate)) return candidate;
  }
  return start_page();
}

bool is_app_uri(std::string_view uri) {
  constexpr std::string_view kOrigin = "quorin://app";
  return uri == kOrigin || (uri.starts_with(kOrigin) && uri.substr(kOrigin.size()).starts_with("/"));
}

Navigation navigation_verdict(std::string_view uri, bool new_window, bool user_gesture) {
  if (is_app_uri(uri)) return new_window ? Navigation::Refuse : Navigation::Allow;
  const std::string lower = lower_ascii(uri.substr(0, 8));
  const bool web = lower.starts_with("http://") || lower.starts_with("https://");
  return web && user_gesture ? Navigation::OpenOutside : Navigation::Refuse;
}

bool is_endpoint_path(std::string_view request_path) { return request_path.starts_with("/__"); }

std::string_view content_type_for(std::string_view key) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kTypes{{
      {"html", "text/html; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"},
      {"json", "application/json"},
      {"map", "application/json"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},
      {"png", "image/png"},
      {"svg", "image/svg+xml"},
      {"wav", "audio/wav"},
  }};
  // The folder part is cut off first, so the dot in "/v1.2/readme" is not taken for the start of
  // an extension.
  const std::size_t slash = key.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? key : key.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    const std::string extension = lower_ascii(name.substr(dot + 1));
    for (const auto& [ext, type] : kTypes) {
      if (ext == extension) return type;
    }
  }
  return "application/octet-stream";
}

std::vector<std::pair<std::string, std::string>> response_headers(std::string_view content_type) {
  return {{"Content-Type", std::string(content_type)},
          {"Content-Security-Policy", std::string(kContentSecurityPolicy)}};
}

}  // namespace quorin::desktop::ipc
