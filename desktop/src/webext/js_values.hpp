#pragma once
// What the module's page objects need of the engine's C interface in more than
// one place.
#include <JavaScriptCore/JavaScript.h>

#include <optional>
#include <string>

namespace quorin::desktop::webext {

// The value as a string, in UTF-8; nothing when it cannot be made a string
// (`exception` then holds what was thrown, if given).
std::optional<std::string> utf8_of(JSContextRef context, JSValueRef value,
                                   JSValueRef *exception = nullptr);

// Gives the page's global object `name`, which its scripts can read but not
// replace, delete or list.
void set_fixed_global(JSGlobalContextRef context, const char *name,
                      JSObjectRef value);

} // namespace quorin::desktop::webext
