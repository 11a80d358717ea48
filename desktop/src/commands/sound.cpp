#include "commands/sound.hpp"

namespace quorin::desktop {

std::expected<void, std::string> send_audio_command(AppState& state, audio::AudioCommand command) {
  auto sender = state.audio.lock();
  if (!sender) return std::unexpected(std::string("audio state lock"));
  if (!(*sender)->send(std::move(command))) return std::unexpected(std::string("audio thread stopped"));
  return {};
}

namespace {

ipc::Outcome queued(AppState& state, audio::AudioCommand command) {
  auto sent = send_audio_command(state, std::move(command));
  if (!sent) return std::unexpected(std::move(sent.error()));
  return ipc::Json(nullptr);
}

}  // namespace

void bind_sound_commands(ipc::CommandTable& table) {
  table.bind("play_audio", [](ipc::Args& args, ipc::CommandContext& ctx) {
    return queued(ctx.state, audio::Play{std::move(args.bytes("bytes"))});
  });
  table.bind("play_audio_bg", [](ipc::Args& args, ipc::CommandContext& ctx) {
    return queued(ctx.state, audio::PlayBackground{std::move(args.bytes("bytes"))});
  });
  table.bind("stop_audio", [](ipc::Args&, ipc::CommandContext& ctx) { return queued(ctx.state, audio::Stop{}); });
}

}  // namespace quorin::desktop
