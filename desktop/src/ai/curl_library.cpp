#include "ai/curl_library.hpp"

#include "quorin/base/shared_library.hpp"

namespace quorin::desktop::ai {

std::expected<CurlApi, std::string> load_curl(const char* name) {
  CurlApi api;
  base::SharedLibrary library(name);
  library.bind(api.global_init, "curl_global_init");
  library.bind(api.easy_init, "curl_easy_init");
  library.bind(api.easy_cleanup, "curl_easy_cleanup");
  library.bind(api.easy_setopt, "curl_easy_setopt");
  library.bind(api.easy_perform, "curl_easy_perform");
  library.bind(api.easy_getinfo, "curl_easy_getinfo");
  library.bind(api.slist_append, "curl_slist_append");
  library.bind(api.slist_free_all, "curl_slist_free_all");
  if (!library.error().empty()) return std::unexpected(library.error());
  return api;
}

const std::expected<CurlApi, std::string>& curl() {
  static const std::expected<CurlApi, std::string> loaded = [] {
    auto api = load_curl(kCurlLibrary);
    if (api) api->global_init(CURL_GLOBAL_DEFAULT);
    return api;
  }();
  return loaded;
}

}  // namespace quorin::desktop::ai
