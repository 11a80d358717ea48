#pragma once
// libcurl, opened on the first request to a provider (see quorin/base/shared_library.hpp).
#include <curl/curl.h>

#include <expected>
#include <string>

namespace quorin::desktop::ai {

struct CurlApi {
  decltype(&::curl_global_init) global_init = nullptr;
  decltype(&::curl_easy_init) easy_init = nullptr;
  decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&::curl_easy_setopt) easy_setopt = nullptr;
  decltype(&::curl_easy_perform) easy_perform = nullptr;
  decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&::curl_slist_append) slist_append = nullptr;
  decltype(&::curl_slist_free_all) slist_free_all = nullptr;
};

// The library's run-time name.
inline constexpr const char* kCurlLibrary = "libcurl.so.4";

// Opens the library of that name and binds every function; the error names what is missing.
std::expected<CurlApi, std::string> load_curl(const char* name);

// The program's one copy, loaded and globally initialised on the first call.
const std::expected<CurlApi, std::string>& curl();

}  // namespace quorin::desktop::ai
