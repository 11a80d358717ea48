// The program's entry: start-up in its fixed order, then the window's event loop. Every failure
// before the loop runs ends the process with exit code 101 and a line on standard error.
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "audio/channel.hpp"
#include "audio/thread.hpp"
#include "commands/bind_all.hpp"
#include "commands/startup.hpp"
#include "commands/state.hpp"
#include "ipc/dispatcher.hpp"
#include "ipc/runtime.hpp"
#include "quorin/base/os_error.hpp"
#include "shell/app_context.hpp"
#include "shell/renderer_environment.hpp"
#include "shell/self_check.hpp"
#include "shell/shell.hpp"

namespace {

using namespace quorin::desktop;

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::exit(101);
}

constexpr std::size_t kContextStack = 8 * 1024 * 1024;

struct ContextJob {
  shell::EmbeddedFiles files;
  std::optional<shell::AppContext> context;
  std::string error;
};

void* build_context_thread(void* data) {
  auto& job = *static_cast<ContextJob*>(data);
  pthread_setname_np(pthread_self(), "app-context-gen");
  try {
    job.context = shell::build_app_context_entry(job.files);
  } catch (const std::exception& e) {
    job.error = e.what();
  } catch (...) {
    job.error = "unknown failure";
  }
  return nullptr;
}

// The application context is assembled on a short-lived thread with an 8 MiB stack, which the
// main thread waits for.
shell::AppContext build_context_on_own_thread() {
  ContextJob job{shell::EmbeddedFiles::linked(), std::nullopt, {}};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  int rc = pthread_attr_setstacksize(&attributes, kContextStack);
  pthread_t thread{};
  if (rc == 0) rc = pthread_create(&thread, &attributes, build_context_thread, &job);
  pthread_attr_destroy(&attributes);
  if (rc != 0) fail("unable to create thread with 8MiB stack: " + quorin::base::os_error_text(rc));
  pthread_join(thread, nullptr);
  if (!job.context) fail("failed to create the generated application context: " + job.error);
  return std::move(*job.context);
}

}  // namespace

int main(int argc, char** argv) {
  shell::mark_launch_step("main");
  shell::choose_renderer_environment();
  // GTK takes its own options out of argv; the start-up hook sees the command line as given.
  const std::vector<std::string> command_line(argv, argv + argc);

  shell::AppBuilder builder;

  // The audio channel and its detached thread come first: the audio state holds the sending end,
  // so the four states are made together once it exists.
  auto [audio_sender, audio_receiver] = audio::make_audio_channel();
  if (auto started = audio::start_audio_thread(std::move(audio_receiver)); !started) {
    fail("failed to spawn thread: " + started.error());
  }
  const std::unique_ptr<AppState> state = make_app_state(std::move(audio_sender));

  builder.setup_hook([&state, &command_line] { pending_open_from_args(*state, command_line); });
  builder.dialogs();
  builder.menu();

  ipc::Runtime runtime;
  ipc::Dispatcher dispatcher(command_table(), *state, runtime);
  builder.invoke_handler(dispatcher);

  shell::AppContext context = build_context_on_own_thread();
  shell::mark_launch_step("app-context-built");

  auto app = builder.build(std::move(context), argc, argv);
  if (!app) fail("error while building Quorin: " + app.error());
  return app->run();
}
