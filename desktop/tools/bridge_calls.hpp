#pragma once
// How one IPC call travels through the bridge: the HTTP thread that received it queues it for the
// bridge's main thread (where synchronous commands run one at a time, as in the window) and waits for
// the reply, which may come later from a worker thread.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bridge_hub.hpp"
#include "ipc/dispatcher.hpp"
#include "ipc/transport.hpp"
#include "ipc/wire.hpp"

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
// answers it: neither side then writes, escapes or parses it as JSON. A call posted as JSON on its
// own gets a long text that way too, as the window hands the page a long text apart from the
// reply; a call in a batch always gets JSON, its reply being one line of the batch's answer.
enum class RawReplies { None, LongText, All };

class BridgeResponder : public ipc::Responder {
 public:
  struct RawBody {
    std::string data;
    std::string_view content_type;
  };

  // `replied` runs once the reply is in, on the replying thread.
  BridgeResponder(std::shared_ptr<EventHub> hub, std::string client, std::uint64_t call,
                  RawReplies raw_values = RawReplies::None, std::function<void()> replied = {})
      : hub_(std::move(hub)),
        client_(std::move(client)),
        call_(call),
        raw_values_(raw_values),
        replied_hook_(std::move(replied)) {}

  void reply(ipc::Reply reply) override;
  bool channel_message(std::uint64_t channel_id, std::string json_text) override;

  // The reply's JSON text (without its value when that is the raw body), for its one reader;
  // nullopt when `stopping` became true first.
  std::optional<std::string> wait(const std::atomic<bool>& stopping);
  // After wait: the value sent as the body, if any.
  std::optional<RawBody> take_raw_body();

 private:
  std::shared_ptr<EventHub> hub_;
  std::string client_;
  std::uint64_t call_;
  const RawReplies raw_values_;
  const std::function<void()> replied_hook_;
  std::mutex mutex_;
  std::condition_variable replied_;
  std::uint64_t sent_ = 0;
  std::optional<std::string> reply_;
  std::optional<RawBody> raw_body_;
};

// Several calls the page sent in one request: the body holds one call's JSON text per line, and
// the answer one line per call, {"id":N,"reply":REPLY}, in the order the calls finish, so a slow
// call never holds back a quick one sent with it. Each REPLY is exactly the single call's reply.
inline constexpr std::string_view kBatchCallType = "application/x-quorin-batch";

// The batch's calls, every one checked before any runs: one with a wrong key refuses the whole
// batch (Forbidden), as does any line that is not a call (Malformed, naming the line).
std::expected<std::vector<ipc::WireCall>, ipc::WireError> read_batch(std::string_view body,
                                                                         std::string_view launch_key);

class CallBatch {
 public:
  CallBatch(std::shared_ptr<EventHub> hub, std::string client) : hub_(std::move(hub)), client_(std::move(client)) {}

  // The responder of the batch's next call (JSON replies only).
  std::shared_ptr<BridgeResponder> add(std::uint64_t call);
  // The reply line of the next call to finish, newline included; nullopt once every call's line
  // was handed out, or when `stopping` became true first.
  std::optional<std::string> next(const std::atomic<bool>& stopping);

 private:
  struct Finished {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::size_t> order;
  };

  std::shared_ptr<EventHub> hub_;
  std::string client_;
  // Shared with the responders' hooks, which must not keep the batch (and so themselves) alive.
  std::shared_ptr<Finished> finished_ = std::make_shared<Finished>();
  std::vector<std::pair<std::uint64_t, std::shared_ptr<BridgeResponder>>> calls_;
  std::size_t handed_out_ = 0;
};

// Hands one request to the dispatcher on the calling thread; a name that is no command is
// answered "Command X not found", as the window answers it.
void relay_call(ipc::Dispatcher& dispatcher, std::string_view cmd, ipc::RawArgs args,
                const std::shared_ptr<ipc::Responder>& responder);

}  // namespace quorin::desktop::bridge
