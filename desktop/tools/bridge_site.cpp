/*
 * Reads a directory tree into memory once and answers requests from that map alone, so later
 * changes on disk do not show. Loading fails as a whole if the walk fails, a file cannot be read
 * or the start page is absent.
 */
#include "bridge_site.hpp"

#include <filesystem>
#include <system_error>

#include "ipc/assets.hpp"
#include "quorin/base/file_io.hpp"

namespace quorin::desktop::bridge {

std::expected<Site, std::string> Site::load(const std::string& dist) {
  namespace fs = std::filesystem;
  std::error_code ec;
  std::map<std::string, std::string, std::less<>> files;
  // On an error increment turns the iterator into the end iterator, so only the check of ec after
  // the loop tells a broken walk from a finished one.
  for (fs::recursive_directory_iterator it(dist, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    auto data = base::read_file(it->path().string());
    if (!data) return std::unexpected(it->path().string() + ": " + data.error());
    files.emplace("/" + it->path().lexically_relative(dist).generic_string(), std::move(*data));
  }
  if (ec) return std::unexpected(dist + ": " + ec.message());
  if (!files.contains(ipc::kStartPage)) return std::unexpected(dist + " has no index.html (run `npm run build` in app/)");
  return Site(std::move(files));
}

SiteResponse Site::get(std::string_view request_path) const {
  if (ipc::is_endpoint_path(request_path)) {
    return {404, "not found", ipc::response_headers("text/plain; charset=utf-8")};
  }
  const auto key = ipc::resolve_asset(request_path, [&](std::string_view k) { return files_.contains(k); });
  if (!key) return {404, "not found", ipc::response_headers("text/plain; charset=utf-8")};
  // The lookup is dereferenced unchecked, which relies on resolve_asset returning only keys the
  // callback accepted.
  return {200, files_.find(*key)->second, ipc::response_headers(ipc::content_type_for(*key))};
}

}  // namespace quorin::desktop::bridge
