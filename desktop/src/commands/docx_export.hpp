#pragma once
// export_docx: the note's text as a Word package written over the chosen file.
#include <expected>
#include <string>
#include <string_view>

#include "ipc/dispatcher.hpp"

namespace quorin::desktop {

std::expected<void, std::string> export_docx(const std::string& path, std::string_view source);

void bind_docx_export_command(ipc::CommandTable& table);

}  // namespace quorin::desktop
