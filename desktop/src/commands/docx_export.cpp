/*
 * Exports a note's text as a Word document, built whole in memory from the split blocks before the
 * target is touched.
 */
#include "commands/docx_export.hpp"

#include "commands/files.hpp"
#include "quorin/core/document.hpp"
#include "quorin/core/docx.hpp"

namespace quorin::desktop {

std::expected<void, std::string> export_docx(const std::string& path, std::string_view source) {
  const std::string package = core::build_docx(core::split_blocks(source));
  // Written through a temporary sibling, so the old file stays until the new one is complete; a
  // missing folder is an error.
  return write_whole_file(path, package, kTempSuffix, MissingFolders::Fail);
}

void bind_docx_export_command(ipc::CommandTable& table) {
  table.bind("export_docx", [](ipc::Args& args, ipc::CommandContext&) -> ipc::Outcome {
    auto written = export_docx(args.text("path"), args.text_view("source"));
    if (!written) return std::unexpected(std::move(written.error()));
    return ipc::Json(nullptr);
  });
}

}  // namespace quorin::desktop
