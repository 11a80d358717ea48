#pragma once
// separate_vocals: runs on the runtime's workers and hands the separation itself to the blocking
// pool, so neither the window nor the other asynchronous commands wait for it.
#include <expected>
#include <functional>
#include <string>

#include "ipc/dispatcher.hpp"
#include "ipc/runtime.hpp"
#include "quorin/audiosep/error.hpp"

namespace quorin::desktop {

using SeparationJob = std::function<std::expected<void, audiosep::Error>()>;

// Runs job on the blocking pool and turns its end into the command's reply: output_path on
// success, "separation failed: …" for the separation's own errors, "separation task failed to
// run: …" for a job that could not run to its end (an exception included).
ipc::Outcome run_separation_job(ipc::Runtime& runtime, const SeparationJob& job, const std::string& output_path);

void bind_separation_commands(ipc::CommandTable& table);

}  // namespace quorin::desktop
