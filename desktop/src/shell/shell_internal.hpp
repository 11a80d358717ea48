#pragma once
// What the shell's GTK files share: the one Shell object, the queue that hands work to the main
// loop, and the entry points of each part.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ipc/raw_args.hpp"
#include "ipc/transport.hpp"
#include "shell/app_context.hpp"
#include "webext/region.hpp"

namespace quorin::desktop::ipc {
class Dispatcher;
}

namespace quorin::desktop::shell {

// Work handed to the main loop from any thread, run there in the order posted. Work posted on the
// main thread itself runs at once, after what is already queued.
class MainLoopQueue {
 public:
  void post(std::function<void()> task);

 private:
  static gboolean on_idle(gpointer self);
  void drain();

  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  bool idle_scheduled_ = false;
  bool draining_ = false;  // main thread only
  const std::thread::id main_thread_ = std::this_thread::get_id();
};

// The lane to the web process's module (webext/): made when it first asks; main thread only.
struct Lane {
  webext::Region up;    // call texts, written by the page
  webext::Region down;  // reply texts, written here
  webext::RegionWriter writer;
  std::vector<std::uint8_t> call_texts;  // a call's texts copied out, reused so its pages stay faulted in
};

// Hooks of the self-checks (smoke test, benchmarks) that observe the real window; see self_check.hpp.
class SelfCheck;

struct Shell {
  AppContext context;
  std::string launch_key;
  ipc::Dispatcher* dispatcher = nullptr;
  bool dialogs = false;

  GtkWidget* window = nullptr;
  WebKitWebView* web_view = nullptr;
  std::atomic<bool> page_alive{true};  // false once the window is gone
  MainLoopQueue main_loop;
  SelfCheck* self_check = nullptr;  // null in normal use
  std::optional<Lane> lane;
  guint trim_timer = 0;  // main thread; see page_channel.cpp
  int exit_code = 0;

  // Thread-safe: queues one message (JSON text) for the page's receiver.
  void send_to_page(std::string message_json);
  // Thread-safe: an event with its payload (JSON text) to every listener of the page.
  void emit_event(std::string_view name, std::string_view payload_json);
};

// page_channel.cpp: the document-start script, the message handler and the binary POST endpoint.
void install_page_channel(Shell& shell, WebKitUserContentManager* manager);
void serve_scheme_request(Shell& shell, WebKitURISchemeRequest* request);
// The lane's control messages from the web process's module ("user-message-received").
gboolean on_lane_message(WebKitWebView* view, WebKitUserMessage* message, gpointer shell);

// self_check.cpp, under QUORIN_BENCH_PAINT=1 only: once the main editor has drawn the first text of
// a note, the window's title gains " — note painted" and the step "note-painted" is printed, so a
// benchmark can time launch to note on screen as it times other editors, by the window's title.
void install_paint_marker(Shell& shell, WebKitUserContentManager* manager);

// dialogs.cpp: "plugin:dialog|open" and "plugin:dialog|save".
bool is_dialog_command(std::string_view cmd);
void run_file_dialog(Shell& shell, std::string_view cmd, const ipc::RawArgs& args,
                     std::shared_ptr<ipc::Responder> responder);

}  // namespace quorin::desktop::shell
