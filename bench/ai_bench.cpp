// AI provider client over loopback: how soon a streamed line reaches the page's channel, and
// whether a long run of one-shot calls leaks memory or descriptors.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <unistd.h>

#include "ai/chat.hpp"
#include "ai_fake_servers.hpp"
#include "commands/ai_commands.hpp"
#include "commands/state.hpp"
#include "ipc/dispatcher.hpp"

namespace {

using namespace quorin::desktop;
using Clock = std::chrono::steady_clock;
using ai::testing::endpoints_at;
using ai::testing::http_chunk;

// The server writes one line, waits until its piece has reached the channel, then writes the next.
struct LineRelay {
  std::mutex mutex;
  std::condition_variable cv;
  std::size_t delivered = 0;
  bool replied = false;
  std::vector<Clock::time_point> written;
  std::vector<Clock::time_point> arrived;

  void wait_for(std::size_t count) {
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return delivered >= count; });
  }
};

class RelayResponder : public ipc::Responder {
 public:
  explicit RelayResponder(LineRelay& relay) : relay_(relay) {}
  void reply(ipc::Reply) override {
    std::lock_guard lock(relay_.mutex);
    relay_.replied = true;
    relay_.cv.notify_all();
  }
  bool channel_message(std::uint64_t, std::string) override {
    const auto now = Clock::now();
    std::lock_guard lock(relay_.mutex);
    relay_.arrived.push_back(now);
    ++relay_.delivered;
    relay_.cv.notify_all();
    return true;
  }

 private:
  LineRelay& relay_;
};

void BM_StreamLineToChannel(benchmark::State& state) {
  const std::size_t lines = static_cast<std::size_t>(state.range(0));
  std::vector<double> latencies_us;
  for (auto _ : state) {
    LineRelay relay;
    ai::testing::RawResponder server([&](int fd, const std::string&) {
      ai::testing::write_all(fd, "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n");
      for (std::size_t i = 0; i < lines; ++i) {
        const std::string chunk =
            http_chunk("data: {\"choices\":[{\"delta\":{\"content\":\"piece " + std::to_string(i) + "\"}}]}\n\n");
        {
          std::lock_guard lock(relay.mutex);
          relay.written.push_back(Clock::now());
        }
        ai::testing::write_all(fd, chunk);
        relay.wait_for(i + 1);
      }
      ai::testing::write_all(fd, "0\r\n\r\n");
    });

    ipc::CommandTable table = ipc::CommandTable::surface();
    bind_ai_commands(table, endpoints_at(server.url()));
    auto app = make_app_state(audio::AudioSender{});
    ipc::Runtime runtime;
    ipc::Dispatcher dispatcher(std::move(table), *app, runtime);
    dispatcher.invoke("ai_chat_stream",
                      *ipc::RawArgs::parse(R"({"provider":"openai","model":"m","apiKey":"k",)"
                                           R"("messages":[{"role":"user","content":"go"}],"onChunk":{"__channel__":1}})"),
                      std::make_shared<RelayResponder>(relay));
    std::unique_lock lock(relay.mutex);
    relay.cv.wait(lock, [&] { return relay.replied; });
    for (std::size_t i = 0; i < relay.arrived.size(); ++i) {
      latencies_us.push_back(std::chrono::duration<double, std::micro>(relay.arrived[i] - relay.written[i]).count());
    }
  }
  std::ranges::sort(latencies_us);
  state.counters["median_us"] = latencies_us[latencies_us.size() / 2];
  state.counters["p99_us"] = latencies_us[latencies_us.size() * 99 / 100];
  state.counters["max_us"] = latencies_us.back();
}
BENCHMARK(BM_StreamLineToChannel)->Arg(200)->Iterations(5)->Unit(benchmark::kMillisecond);

long resident_kib() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

long open_descriptors() {
  return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator{});
}

void BM_OneShotCalls(benchmark::State& state) {
  ai::testing::FakeProvider server;
  server.reply("/api/chat", 200, R"({"message":{"role":"assistant","content":"Hello there"}})");
  const ai::Endpoints endpoints = endpoints_at(server.url());
  const ai::ChatArgs args{.provider = "ollama", .model = "m", .base_url = {}, .api_key = {}, .system = "Be brief",
                          .messages = {{"user", "Hi"}}};
  const auto run = [&](int calls) {
    for (int i = 0; i < calls; ++i) benchmark::DoNotOptimize(ai::chat_once(endpoints, args));
  };
  run(100);  // warm up: library start-up, server threads, allocator pools
  const long rss_before = resident_kib();
  const long fds_before = open_descriptors();
  const int calls = static_cast<int>(state.range(0));
  for (auto _ : state) run(calls);
  state.counters["rss_growth_kib"] = static_cast<double>(resident_kib() - rss_before);
  state.counters["fd_growth"] = static_cast<double>(open_descriptors() - fds_before);
  state.counters["calls_per_s"] = benchmark::Counter(static_cast<double>(calls) * state.iterations(),
                                                     benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OneShotCalls)->Arg(1000)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
