#pragma once
// How one IPC call travels through the bridge: the HTTP thread that received it queues it for the
// bridge's main thread (where synchronous commands run one at a time, as in the window) and waits for
// the reply, which may come later from a worker thread.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "bridge_hub.hpp"
#include "ipc/dispatcher.hpp"
#include "ipc/transport.hpp"

namespace quorin::desktop::bridge {

class MainQueue {
 public:
  // False once the queue has quit (the job is dropped).
  bool post(std::function<void()> job);
  // Runs jobs in order until quit().
  void run();
  void quit();

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;
  bool quit_ = false;
};

// Channel messages go to the calling page's event stream, counted, before the reply; the reply
// carries the count so the page settles the call only after it has seen them all.
// A call posted in the binary form gets a bytes or text value back as the raw body, as the window
// answers it: neither side then writes, escapes or parses it as JSON.
class BridgeResponder : public ipc::Responder {
 public:
  struct RawBody {
    std::string data;
    std::string_view content_type;
  };

  BridgeResponder(std::shared_ptr<EventHub> hub, std::string client, std::uint64_t call, bool raw_values = false)
      : hub_(std::move(hub)), client_(std::move(client)), call_(call), raw_values_(raw_values) {}

  void reply(ipc::Reply reply) override;
  bool channel_message(std::uint64_t channel_id, std::string json_text) override;

  // The reply's JSON text (without its value when that is the raw body); nullopt when `stopping`
  // became true first.
  std::optional<std::string> wait(const std::atomic<bool>& stopping);
  // After wait: the value sent as the body, if any.
  std::optional<RawBody> take_raw_body();

 private:
  std::shared_ptr<EventHub> hub_;
  std::string client_;
  std::uint64_t call_;
  const bool raw_values_;
  std::mutex mutex_;
  std::condition_variable replied_;
  std::uint64_t sent_ = 0;
  std::optional<std::string> reply_;
  std::optional<RawBody> raw_body_;
};

// Hands one request to the dispatcher on the calling thread; a name that is no command is
// answered "Command X not found", as the window answers it.
void relay_call(ipc::Dispatcher& dispatcher, std::string_view cmd, ipc::RawArgs args,
                const std::shared_ptr<ipc::Responder>& responder);

}  // namespace quorin::desktop::bridge
