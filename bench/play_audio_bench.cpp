// play_audio of a 16 MB WAV: from the request's JSON text (as the transport hands it over) to the
// command queued for the audio thread, through the real dispatcher and sound commands.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <random>

#include "audio/channel.hpp"
#include "commands/sound.hpp"
#include "commands/state.hpp"
#include "ipc/dispatcher.hpp"
#include "signals.hpp"

namespace {

using namespace quorin::desktop;

constexpr std::size_t kDataBytes = 16 * 1000 * 1000;

class NullResponder : public ipc::Responder {
 public:
  void reply(ipc::Reply reply) override { ok = reply.ok; }
  bool channel_message(std::uint64_t, std::string) override { return true; }
  bool ok = false;
};

const std::string& request_text() {
  static const std::string text = [] {
    std::string pcm(kDataBytes, '\0');
    std::mt19937 gen(3);
    for (char& c : pcm) c = static_cast<char>(gen());
    const std::string wav = quorin::audiosep::testing::wav_file({}, pcm);
    return R"({"bytes":)" + ipc::encode_byte_array(std::vector<std::uint8_t>(wav.begin(), wav.end())) + "}";
  }();
  return text;
}

struct Harness {
  audio::AudioReceiver receiver;
  std::unique_ptr<AppState> state;
  ipc::Runtime runtime;
  std::unique_ptr<ipc::Dispatcher> dispatcher;

  explicit Harness(std::pair<audio::AudioSender, audio::AudioReceiver> channel = audio::make_audio_channel())
      : receiver(std::move(channel.second)), state(make_app_state(std::move(channel.first))) {
    ipc::CommandTable table = ipc::CommandTable::surface();
    bind_sound_commands(table);
    dispatcher = std::make_unique<ipc::Dispatcher>(std::move(table), *state, runtime);
  }

  // One call; true when the command was queued.
  bool play(std::string request) {
    auto responder = std::make_shared<NullResponder>();
    dispatcher->invoke("play_audio", *ipc::RawArgs::parse(std::move(request)), responder);
    return responder->ok && receiver.recv().has_value();
  }
};

void BM_PlayAudio16MB(benchmark::State& state) {
  Harness h;
  for (auto _ : state) {
    state.PauseTiming();
    std::string request = request_text();
    state.ResumeTiming();
    if (!h.play(std::move(request))) state.SkipWithError("not queued");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * request_text().size()));
}
BENCHMARK(BM_PlayAudio16MB)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  std::printf("play_audio request: %.1f MB of JSON for a %.1f MB WAV\n", static_cast<double>(request_text().size()) / 1e6,
              static_cast<double>(kDataBytes + 44) / 1e6);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
