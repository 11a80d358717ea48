/*
 * Turns a date and a folder name into the path of that day's note and makes the file if the name
 * is free. The date is filtered, the folder is created when missing, and the template is written
 * by exclusive creation.
 */
#include "commands/daily.hpp"

#include "commands/assets_store.hpp"
#include "quorin/base/file_io.hpp"
#include "quorin/base/unicode.hpp"

namespace quorin::desktop {

// With slashes and dots gone, the date cannot lead out of the folder. The shape is not checked:
// "2024-05-01T10:00" becomes "2024-05-011000".
std::string keep_date_chars(std::string_view date) {
  std::string day;
  for (const char c : date) {
    if ((c >= '0' && c <= '9') || c == '-') day.push_back(c);
  }
  return day;
}

std::expected<std::string, std::string> get_or_create_daily_note(const std::string& root, std::string_view date,
                                                                 const std::string& folder, std::string_view note_template) {
  const std::string day = keep_date_chars(date);
  if (day.empty()) return std::unexpected(std::string("invalid date"));
  // Trimming only decides whether the name is blank; a name that is not blank is used with its
  // spaces.
  const std::string folder_name = base::trim(folder).empty() ? std::string("Daily") : folder;
  const std::string folder_path = join_path(root, folder_name);
  if (auto made = base::create_dirs(folder_path); !made) return std::unexpected(std::move(made.error()));
  const std::string file_name = day + ".md";
  // Exclusive creation: a note made since the folder was looked at, or a link under the name,
  // stays as it is.
  if (auto made = create_new_file(join_path(folder_path, file_name), note_template); !made) {
    return std::unexpected(std::move(made.error()));
  }
  // Reached for both Created and Exists, so a second call on the same day answers the same path.
  return folder_name + "/" + file_name;
}

void bind_daily_commands(ipc::CommandTable& table) {
  table.bind("get_or_create_daily_note", [](ipc::Args& args, ipc::CommandContext&) -> ipc::Outcome {
    auto rel = get_or_create_daily_note(args.text("root"), args.text("date"), args.text("folder"), args.text("template"));
    if (!rel) return std::unexpected(std::move(rel.error()));
    return ipc::Json(std::move(*rel));
  });
}

}  // namespace quorin::desktop
