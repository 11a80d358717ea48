#pragma once
// The note of one day inside the open notes folder, made from a template the first time.
#include <expected>
#include <string>
#include <string_view>

#include "ipc/dispatcher.hpp"

namespace quorin::desktop {

// The date with everything but ASCII digits and "-" removed: a filter, not a check.
std::string keep_date_chars(std::string_view date);

// Makes sure <folder>/<day>.md exists under root (folder "Daily" when blank) and answers that
// path relative to root. An existing note, or anything else by that name, is left untouched.
std::expected<std::string, std::string> get_or_create_daily_note(const std::string& root, std::string_view date,
                                                                 const std::string& folder, std::string_view note_template);

void bind_daily_commands(ipc::CommandTable& table);

}  // namespace quorin::desktop
