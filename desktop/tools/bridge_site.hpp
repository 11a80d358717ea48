#pragma once
// The files a bridge serves: a copy of the built front end taken at start, looked up by the same
// rule, with the same headers, as the window's own origin.
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorin::desktop::bridge {

struct SiteResponse {
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

class Site {
 public:
  // Reads every regular file below `dist`; keys are "/" and the path under it ("/assets/main.js").
  static std::expected<Site, std::string> load(const std::string& dist);
  explicit Site(std::map<std::string, std::string, std::less<>> files) : files_(std::move(files)) {}

  // The answer to a GET of `request_path` (without its query).
  SiteResponse get(std::string_view request_path) const;

 private:
  std::map<std::string, std::string, std::less<>> files_;
};

}  // namespace quorin::desktop::bridge
