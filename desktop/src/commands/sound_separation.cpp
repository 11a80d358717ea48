#include "commands/sound_separation.hpp"

#include <atomic>
#include <optional>

#include "quorin/audiosep/separate.hpp"

namespace quorin::desktop {
namespace {

std::atomic<unsigned long> next_task_number{1};

std::string did_not_complete(unsigned long task, const std::string& why) {
  return "separation task failed to run: task " + std::to_string(task) + " failed: " + why;
}

}  // namespace

ipc::Outcome run_separation_job(ipc::Runtime& runtime, const SeparationJob& job, const std::string& output_path) {
  const unsigned long task = next_task_number++;
  std::optional<std::expected<void, audiosep::Error>> result;
  auto ran = runtime.run_blocking([&] { result = job(); });
  if (!ran) return std::unexpected(did_not_complete(task, ran.error()));
  if (!result) return std::unexpected(did_not_complete(task, "no result"));
  if (!*result) {
    const audiosep::Error& error = result->error();
    if (error.kind == audiosep::ErrorKind::Aborted) return std::unexpected(did_not_complete(task, error.message));
    return std::unexpected("separation failed: " + error.message);
  }
  return ipc::Json(output_path);
}

void bind_separation_commands(ipc::CommandTable& table) {
  table.bind("separate_vocals", [](ipc::Args& args, ipc::CommandContext& ctx) -> ipc::Outcome {
    const std::string input = args.text("inputPath");
    const std::string output = args.text("outputPath");
    const std::string model = args.text("modelPath");
    return run_separation_job(
        ctx.runtime, [&] { return audiosep::separate_file(model, input, output); }, output);
  });
}

}  // namespace quorin::desktop
