// play_audio of a 16 MB WAV: from the request's JSON text (as the transport hands it over) to the
// command queued for the audio thread, through the real dispatcher and sound commands.
// First sample of a 180 s 44.1 kHz stereo WAV: from the command reaching the audio output, and from
// the play_audio request text, to the first sound written to the device (SDL's disk driver writing
// into a pipe that this program reads).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <numbers>
#include <random>
#include <thread>

#include "audio/audio_output_sdl.hpp"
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

using Clock = std::chrono::steady_clock;

// 180 s of a 440 Hz cosine, 44.1 kHz 16-bit stereo: sound from its very first frame.
const std::vector<std::uint8_t>& long_stereo_wav() {
  static const std::vector<std::uint8_t> wav = [] {
    constexpr std::size_t kFrames = 180 * 44100;
    std::string pcm(kFrames * 4, '\0');
    for (std::size_t i = 0; i < kFrames; ++i) {
      const auto v = static_cast<std::int16_t>(16000 * std::cos(2 * std::numbers::pi * 440 * static_cast<double>(i) / 44100));
      for (int c = 0; c < 2; ++c) std::memcpy(&pcm[i * 4 + 2 * static_cast<std::size_t>(c)], &v, 2);
    }
    const std::string file = quorin::audiosep::testing::wav_file({}, pcm);
    return std::vector<std::uint8_t>(file.begin(), file.end());
  }();
  return wav;
}

// What the output writes, read from the pipe that the disk driver writes to. The driver opens the
// pipe when the output opens and closes it when the output closes.
class DeviceTap {
 public:
  DeviceTap() {
    char dir[] = "/tmp/quorin-bench-audio-XXXXXX";
    dir_ = ::mkdtemp(dir);
    path_ = dir_ + "/device.raw";
    ::mkfifo(path_.c_str(), 0600);
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", path_.c_str(), 1);
    reader_ = std::thread([this] { read_all(); });
  }
  ~DeviceTap() {
    reader_.join();
    ::unlink(path_.c_str());
    ::rmdir(dir_.c_str());
  }

  std::uint64_t sound_writes() {
    std::lock_guard lock(mutex_);
    return sound_writes_;
  }
  // The time of the first write holding sound after `after` such writes.
  Clock::time_point wait_for_sound(std::uint64_t after) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return sound_writes_ > after || closed_; });
    return first_sound_at_;
  }
  // Until `bytes` of silence have come in a row: the output has let go of the last sound.
  void wait_for_silence(std::size_t bytes) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return silent_bytes_ >= bytes || closed_; });
  }

 private:
  void read_all() {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<char> buffer(1 << 16);
    for (ssize_t n; fd >= 0 && (n = ::read(fd, buffer.data(), buffer.size())) > 0;) {
      const auto now = Clock::now();
      const bool sound = std::any_of(buffer.begin(), buffer.begin() + n, [](char c) { return c != 0; });
      std::lock_guard lock(mutex_);
      if (sound) {
        if (sound_writes_++ == last_seen_) first_sound_at_ = now;
        silent_bytes_ = 0;
      } else {
        last_seen_ = sound_writes_;
        silent_bytes_ += static_cast<std::size_t>(n);
      }
      changed_.notify_all();
    }
    if (fd >= 0) ::close(fd);
    std::lock_guard lock(mutex_);
    closed_ = true;
    changed_.notify_all();
  }

  std::string dir_;
  std::string path_;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t sound_writes_ = 0;
  std::uint64_t last_seen_ = 0;  // sound writes before the latest silence
  Clock::time_point first_sound_at_;
  std::size_t silent_bytes_ = 0;
  bool closed_ = false;
};

constexpr std::size_t kSilenceBeforeNext = 64 * 1024;

// After the silence, a pause of up to a few device periods, so that a call does not always come
// at the same point of the output's cycle (just after a write, the worst one).
void at_a_random_point_of_the_cycle() {
  static std::mt19937 gen(11);
  std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 30000)(gen)));
}

void BM_FirstSampleFromAudioCommand(benchmark::State& state) {
  DeviceTap tap;
  {
    auto device = audio::open_sdl_output();
    if (!device) {
      state.SkipWithError("no output");
      return;
    }
    audio::MixerOutput output(std::move(device));
    for (auto _ : state) {
      std::vector<std::uint8_t> bytes = long_stereo_wav();
      tap.wait_for_silence(kSilenceBeforeNext);
      at_a_random_point_of_the_cycle();
      const std::uint64_t before = tap.sound_writes();
      const auto start = Clock::now();
      output.apply(audio::Play{std::move(bytes)});
      state.SetIterationTime(std::chrono::duration<double>(tap.wait_for_sound(before) - start).count());
      output.apply(audio::Stop{});
    }
  }
}
BENCHMARK(BM_FirstSampleFromAudioCommand)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_FirstSampleFromPlayAudioRequest(benchmark::State& state) {
  static const std::string request =
      R"({"bytes":)" + ipc::encode_byte_array(long_stereo_wav()) + "}";
  DeviceTap tap;
  std::thread audio_thread;
  {
    Harness h;
    audio_thread = std::thread([receiver = std::move(h.receiver)]() mutable { audio::play_on_default_output(receiver); });
    for (auto _ : state) {
      std::string text = request;
      tap.wait_for_silence(kSilenceBeforeNext);
      at_a_random_point_of_the_cycle();
      const std::uint64_t before = tap.sound_writes();
      const auto start = Clock::now();
      h.dispatcher->invoke("play_audio", *ipc::RawArgs::parse(std::move(text)), std::make_shared<NullResponder>());
      state.SetIterationTime(std::chrono::duration<double>(tap.wait_for_sound(before) - start).count());
      h.dispatcher->invoke("stop_audio", *ipc::RawArgs::parse("{}"), std::make_shared<NullResponder>());
    }
  }  // the last sender goes with the harness's state, which ends the audio thread
  audio_thread.join();
}
BENCHMARK(BM_FirstSampleFromPlayAudioRequest)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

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
