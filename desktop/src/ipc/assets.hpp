#pragma once
// How the window's origin is served: which embedded file answers a request path, with which
// content type and which headers. No GTK here, so the test bridge serves the same way.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorin::desktop::ipc {

inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self'; img-src 'self' data:; "
    "font-src 'self' data:; connect-src 'self' data:; media-src 'self' blob:; base-uri 'none'";

inline constexpr std::string_view kStartPage = "/index.html";

// The key ("/index.html", "/assets/main-X.js") of the file that answers `request_path`: "" and
// "/" mean the start page; a missing path is tried with ".html" appended, then "/index.html"
// appended, and finally the start page answers. Percent escapes are decoded first. A path with a
// "." or ".." segment, or one that decodes to a NUL or a bad escape, matches no file (only the
// start page), so a key can never name anything outside the served set. nullopt only when not even
// the start page exists.
std::optional<std::string> resolve_asset(std::string_view request_path,
                                         const std::function<bool(std::string_view key)>& exists);

// The transport's endpoints share the origin under names beginning "/__"; they are never files.
bool is_endpoint_path(std::string_view request_path);

// The page's own origin: "quorin://app" and everything under "quorin://app/".
bool is_app_uri(std::string_view uri);

enum class Navigation { Allow, OpenOutside, Refuse };

// What the window does with a navigation to `uri`: it loads only the app's own pages, in its own
// frame; a web address (http, https) that the user followed opens in the desktop's browser instead;
// everything else, and every new window, is refused. Notes carry raw HTML into the page, so a link
// or a refresh in a note must never load a remote page into the window that holds the IPC bridge.
Navigation navigation_verdict(std::string_view uri, bool new_window, bool user_gesture);

// Content type by the key's extension (letter case ignored); application/octet-stream otherwise.
std::string_view content_type_for(std::string_view key);

// Headers of every response of the origin: the content type and the content-security policy.
std::vector<std::pair<std::string, std::string>> response_headers(std::string_view content_type);

}  // namespace quorin::desktop::ipc
