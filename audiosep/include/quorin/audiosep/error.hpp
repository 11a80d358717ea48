#pragma once
// The error of a separation: a message, optionally wrapped around the error it adds context to.
// Only the outermost message is shown to the user; the cause is kept for logs and tests.
#include <string>
#include <utility>

namespace quorin::audiosep {

enum class ErrorKind {
  Failed,   // the separation refused its input or its model
  Aborted,  // the job could not run to its end (truncated data, unusable model output, out of memory)
};

struct Error {
  ErrorKind kind = ErrorKind::Failed;
  std::string message;
  std::string cause;  // empty when the message is not a context

  static Error failed(std::string message, std::string cause = {}) {
    return Error{ErrorKind::Failed, std::move(message), std::move(cause)};
  }
  static Error aborted(std::string message) { return Error{ErrorKind::Aborted, std::move(message), {}}; }
};

}  // namespace quorin::audiosep
