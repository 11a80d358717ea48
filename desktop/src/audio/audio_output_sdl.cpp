#include "audio/audio_output_sdl.hpp"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio/sdl_library.hpp"
#include "quorin/audiosep/wav.hpp"

namespace quorin::desktop::audio {
namespace {

// Asked for when the driver cannot tell its device's own configuration.
constexpr int kFallbackRate = 48000;
constexpr int kFallbackChannels = 2;
// Source frames converted in one step: about a tenth of a second.
constexpr std::size_t kFeedFrames = 4096;
// Silent source frames after a sound's last one, more than the converter's filter holds back.
constexpr std::size_t kTailFrames = 1024;

// Valid once open_sdl_output has found the library.
const SdlApi& api() { return *sdl(); }

std::string sdl_error() {
  const char* e = api().SDL_GetError();
  return e && *e ? e : "unknown error";
}

// The SDL layout of a WAV's samples as they are handed to the converter. SDL has no 24-bit
// format, so those samples are widened to 32 bits first.
SDL_AudioFormat converter_input(const audiosep::WavFormat& wav) {
  if (wav.sample_format == audiosep::SampleFormat::Float) return AUDIO_F32LSB;
  switch (wav.bits_per_sample) {
    case 8: return AUDIO_U8;
    case 16: return AUDIO_S16LSB;
    default: return AUDIO_S32LSB;
  }
}

// Little-endian 24-bit samples as the top three bytes of 32-bit ones.
void widen_24_to_32(std::span<const std::uint8_t> packed, std::vector<std::uint8_t>& wide) {
  wide.assign(packed.size() / 3 * 4, 0);
  for (std::size_t i = 0, o = 0; i + 3 <= packed.size(); i += 3, o += 4) std::memcpy(&wide[o + 1], &packed[i], 3);
}

// One sound on its way to the device: its WAV bytes, how far they have been handed to the
// converter, and the converter to the device's rate and channels in float. Touched by the audio
// callback with the device locked; `finished` is read by the audio thread without the lock.
class Sound {
 public:
  Sound(std::vector<std::uint8_t> bytes, const audiosep::WavFormat& wav, SDL_AudioStream* stream)
      : bytes_(std::move(bytes)), wav_(wav), stream_(stream), next_(wav.data_offset) {
    const std::size_t frame = std::size_t{wav.channels} * (wav.bits_per_sample / 8);
    const std::size_t stored = std::min<std::size_t>(wav.data_size, bytes_.size() - std::min(bytes_.size(), wav.data_offset));
    end_ = wav.data_offset + stored / frame * frame;
    chunk_ = kFeedFrames * frame;
  }
  Sound(const Sound&) = delete;
  Sound& operator=(const Sound&) = delete;
  ~Sound() { api().SDL_FreeAudioStream(stream_); }

  // Adds the sound's next mix.size() samples (whole device frames) to `mix`; false once it has
  // given its last one.
  bool add_to(std::span<float> mix, std::vector<float>& scratch) {
    const int want = static_cast<int>(mix.size() * sizeof(float));
    while (api().SDL_AudioStreamAvailable(stream_) < want && feed()) {
    }
    scratch.resize(mix.size());
    const int got = std::max(0, api().SDL_AudioStreamGet(stream_, scratch.data(), want));
    for (std::size_t i = 0, n = static_cast<std::size_t>(got) / sizeof(float); i < n; ++i) mix[i] += scratch[i];
    return !(flushed_ && api().SDL_AudioStreamAvailable(stream_) == 0);
  }

  // Hands the next stretch of samples to the converter; false when there was none left.
  bool feed() {
    if (next_ >= end_) {
      if (!flushed_) finish_input();
      return false;
    }
    const std::span<const std::uint8_t> part(bytes_.data() + next_, std::min(chunk_, end_ - next_));
    next_ += part.size();
    std::span<const std::uint8_t> input = part;
    if (wav_.sample_format == audiosep::SampleFormat::Int && wav_.bits_per_sample == 24) {
      widen_24_to_32(part, widened_);
      input = widened_;
    }
    return api().SDL_AudioStreamPut(stream_, input.data(), static_cast<int>(input.size())) == 0 || stop_feeding();
  }

  std::atomic<bool> finished{false};

 private:
  // The converter's flush drops the last stretch it holds back for its filter, so silence goes in
  // first to carry the sound's own last frames out.
  void finish_input() {
    const SDL_AudioFormat input = converter_input(wav_);
    const std::size_t frame = std::size_t{wav_.channels} * (SDL_AUDIO_BITSIZE(input) / 8);
    const std::string silence(kTailFrames * frame, input == AUDIO_U8 ? '\x80' : '\0');
    api().SDL_AudioStreamPut(stream_, silence.data(), static_cast<int>(silence.size()));
    api().SDL_AudioStreamFlush(stream_);
    flushed_ = true;
  }

  // A converter that refuses input ends the sound with what it already holds.
  bool stop_feeding() {
    next_ = end_;
    return feed();
  }

  std::vector<std::uint8_t> bytes_;
  audiosep::WavFormat wav_;
  SDL_AudioStream* stream_;
  std::size_t next_;
  std::size_t end_ = 0;
  std::size_t chunk_ = 0;
  std::vector<std::uint8_t> widened_;
  bool flushed_ = false;
};

// What the audio callback works on. Shared by the device and its players, so a player that
// outlives the device still has a list to leave.
struct Mixer {
  SDL_AudioDeviceID id = 0;
  OutputFormat out;
  std::uint8_t silence = 0;
  SDL_AudioStream* to_device = nullptr;  // float to the device's format, when that is not float
  std::vector<std::shared_ptr<Sound>> playing;
  std::vector<float> mix;
  std::vector<float> scratch;

  ~Mixer() {
    if (to_device) api().SDL_FreeAudioStream(to_device);
  }
};

// SDL's audio thread asks for the next `len` bytes in the device's format.
void mix_sounds(void* userdata, Uint8* stream, int len) {
  Mixer& m = *static_cast<Mixer*>(userdata);
  const auto samples = static_cast<std::size_t>(len) / (SDL_AUDIO_BITSIZE(m.out.format) / 8);
  m.mix.assign(samples, 0.0f);
  std::erase_if(m.playing, [&](const std::shared_ptr<Sound>& sound) {
    if (sound->add_to(m.mix, m.scratch)) return false;
    sound->finished = true;
    return true;
  });
  const int mixed_bytes = static_cast<int>(samples * sizeof(float));
  int written = 0;
  if (!m.to_device) {
    std::memcpy(stream, m.mix.data(), static_cast<std::size_t>(len));
    written = len;
  } else if (api().SDL_AudioStreamPut(m.to_device, m.mix.data(), mixed_bytes) == 0) {
    written = std::max(0, api().SDL_AudioStreamGet(m.to_device, stream, len));
  }
  if (written < len) std::memset(stream + written, m.silence, static_cast<std::size_t>(len - written));
}

class DeviceLock {
 public:
  explicit DeviceLock(SDL_AudioDeviceID id) : id_(id) { api().SDL_LockAudioDevice(id_); }
  ~DeviceLock() { api().SDL_UnlockAudioDevice(id_); }
  DeviceLock(const DeviceLock&) = delete;
  DeviceLock& operator=(const DeviceLock&) = delete;

 private:
  SDL_AudioDeviceID id_;
};

class SdlPlayer final : public SoundPlayer {
 public:
  SdlPlayer(std::shared_ptr<Mixer> mixer, std::shared_ptr<Sound> sound)
      : mixer_(std::move(mixer)), sound_(std::move(sound)) {}
  SdlPlayer(const SdlPlayer&) = delete;
  SdlPlayer& operator=(const SdlPlayer&) = delete;
  ~SdlPlayer() override { stop(); }

  bool ended() const override { return stopped_ || sound_->finished; }

  void stop() override {
    if (stopped_) return;
    DeviceLock lock(mixer_->id);
    std::erase(mixer_->playing, sound_);
    stopped_ = true;
  }

 private:
  std::shared_ptr<Mixer> mixer_;
  std::shared_ptr<Sound> sound_;
  bool stopped_ = false;
};

class SdlDevice final : public SdlOutputDevice {
 public:
  explicit SdlDevice(std::shared_ptr<Mixer> mixer) : mixer_(std::move(mixer)) {}
  SdlDevice(const SdlDevice&) = delete;
  SdlDevice& operator=(const SdlDevice&) = delete;
  ~SdlDevice() override {
    api().SDL_CloseAudioDevice(mixer_->id);  // waits for a callback under way
    api().SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

  OutputFormat format() const override { return mixer_->out; }

  std::expected<std::unique_ptr<SoundPlayer>, std::string> play(std::vector<std::uint8_t> bytes) override {
    if (auto ok = check_playable_wav(bytes); !ok) return std::unexpected(ok.error());
    const audiosep::WavFormat wav = *audiosep::parse_wav_header(bytes);
    // Beyond what SDL's converter can be told; such files are not made by anything real.
    if (wav.sample_rate > static_cast<std::uint32_t>(INT_MAX) || wav.channels > UINT8_MAX)
      return std::unexpected(std::string("audio sink: unsupported layout"));
    const OutputFormat& out = mixer_->out;
    SDL_AudioStream* stream =
        api().SDL_NewAudioStream(converter_input(wav), static_cast<Uint8>(wav.channels), static_cast<int>(wav.sample_rate),
                                 AUDIO_F32SYS, static_cast<Uint8>(out.channels), out.rate);
    if (!stream) return std::unexpected("audio sink: " + sdl_error());
    auto sound = std::make_shared<Sound>(std::move(bytes), wav, stream);
    sound->feed();  // the first stretch is converted here, not on the device's clock
    {
      DeviceLock lock(mixer_->id);
      mixer_->playing.push_back(sound);
    }
    return std::make_unique<SdlPlayer>(mixer_, std::move(sound));
  }

 private:
  std::shared_ptr<Mixer> mixer_;
};

// About ten milliseconds of frames, as a power of two.
Uint16 buffer_frames(int rate) {
  Uint16 frames = 64;
  while (frames < rate / 100 && frames < 4096) frames *= 2;
  return frames;
}

SDL_AudioSpec fallback_spec() {
  SDL_AudioSpec spec{};
  spec.freq = kFallbackRate;
  spec.format = AUDIO_F32SYS;
  spec.channels = kFallbackChannels;
  return spec;
}

std::optional<SDL_AudioSpec> default_device_spec() {
  char* name = nullptr;
  SDL_AudioSpec spec{};
  if (api().SDL_GetDefaultAudioInfo(&name, &spec, 0) != 0) return std::nullopt;
  api().SDL_free(name);
  return spec;
}

// Opens the named device (null: the default) with what it takes by itself; `wanted` is its own
// configuration when known.
bool open_device(Mixer& m, const char* name, SDL_AudioSpec wanted) {
  wanted.samples = buffer_frames(wanted.freq);
  wanted.callback = mix_sounds;
  wanted.userdata = &m;
  SDL_AudioSpec got{};
  m.id = api().SDL_OpenAudioDevice(name, 0, &wanted, &got, SDL_AUDIO_ALLOW_ANY_CHANGE);
  if (m.id == 0) return false;
  m.out = OutputFormat{got.freq, got.channels, got.format};
  m.silence = got.silence;
  if (got.format != AUDIO_F32SYS) {
    m.to_device = api().SDL_NewAudioStream(AUDIO_F32SYS, got.channels, got.freq, got.format, got.channels, got.freq);
    if (!m.to_device) {
      api().SDL_CloseAudioDevice(m.id);
      return false;
    }
  }
  return true;
}

bool open_first_listed_device(Mixer& m) {
  std::vector<std::pair<std::string, SDL_AudioSpec>> devices;
  for (int i = 0, n = api().SDL_GetNumAudioDevices(0); i < n; ++i) {
    const char* name = api().SDL_GetAudioDeviceName(i, 0);
    SDL_AudioSpec spec{};
    if (name) devices.emplace_back(name, api().SDL_GetAudioDeviceSpec(i, 0, &spec) == 0 ? spec : fallback_spec());
  }
  return std::ranges::any_of(devices, [&](const auto& device) { return open_device(m, device.first.c_str(), device.second); });
}

}  // namespace

std::unique_ptr<SdlOutputDevice> open_sdl_output() {
  if (!sdl()) {
    std::fprintf(stderr, "quorin: no sound: %s\n", sdl().error().c_str());
    return nullptr;
  }
  // The program's own signal handling stays as it is.
  api().SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (api().SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return nullptr;
  auto mixer = std::make_shared<Mixer>();
  if (!open_device(*mixer, nullptr, default_device_spec().value_or(fallback_spec())) &&
      !open_first_listed_device(*mixer)) {
    api().SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return nullptr;
  }
  api().SDL_PauseAudioDevice(mixer->id, 0);
  return std::make_unique<SdlDevice>(std::move(mixer));
}

void play_on_default_output(AudioReceiver& receiver) {
  bool opened = false;
  serve_from_first_sound(receiver, [&opened]() -> std::unique_ptr<AudioOutput> {
    opened = true;
    std::unique_ptr<SoundDevice> device = open_sdl_output();
    if (!device) return nullptr;
    return std::make_unique<MixerOutput>(std::move(device));
  });
  if (opened && sdl()) api().SDL_TLSCleanup();  // SDL keeps its error text per thread; this thread was not made by SDL
}

}  // namespace quorin::desktop::audio
