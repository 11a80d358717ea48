#pragma once
#include <string>

namespace quorin::base {

// "<strerror text> (os error N)", the form every operating-system failure takes on its way to the page.
std::string os_error_text(int errnum);

// os_error_text(errno) of the calling thread.
std::string last_os_error();

}  // namespace quorin::base
