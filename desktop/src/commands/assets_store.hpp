#pragma once
// Creating files under names the command chose itself (pasted images, daily notes): the file is
// made new or not at all, so nothing that appeared under the name meanwhile, and no link planted
// there, is ever truncated or written through.
#include <expected>
#include <string>
#include <string_view>

namespace quorin::desktop {

enum class NewFile { Created, Exists };

// Creates path exclusively (no link followed) and writes bytes to it. Exists when anything is
// already there, a dangling link included. A failed write removes the file it had just made.
std::expected<NewFile, std::string> create_new_file(const std::string& path, std::string_view bytes);

// rel joined onto base the way the platform joins paths: an absolute rel stands alone.
std::string join_path(std::string_view base, std::string_view rel);

}  // namespace quorin::desktop
