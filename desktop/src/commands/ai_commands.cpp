/*
 * Connects the AI commands of the page to the provider calls. Each handler reads its named
 * arguments, makes one provider call and answers with its result as JSON or with its error text.
 * The handlers share one read-only endpoints record, and the two chat commands build their request
 * through the same helper.
 */
#include "commands/ai_commands.hpp"

#include <memory>

#include "ai/chat.hpp"

namespace quorin::desktop {

namespace {

ai::ChatArgs chat_args(const ipc::Args& args) {
  return ai::ChatArgs{
      .provider = args.text("provider"),
      .model = args.text("model"),
      .base_url = args.optional_text("baseUrl"),
      .api_key = args.optional_text("apiKey"),
      .system = args.optional_text("system"),
      .messages = args.chat_messages("messages"),
  };
}

}  // namespace

void bind_ai_commands(ipc::CommandTable& table, ai::Endpoints endpoints) {
  // Each bound handler co-owns this record, so it lives as long as the last of them; being const,
  // it can be read from several workers without a lock.
  const auto shared = std::make_shared<const ai::Endpoints>(std::move(endpoints));

  table.bind("ai_ollama_models", [shared](ipc::Args& args, ipc::CommandContext&) -> ipc::Outcome {
    auto names = ai::ollama_models(*shared, args.optional_text("baseUrl"), args.optional_text("apiKey"));
    if (!names) return std::unexpected(std::move(names.error()));
    return ipc::Json(std::move(*names));
  });

  table.bind("ai_chat", [shared](ipc::Args& args, ipc::CommandContext&) -> ipc::Outcome {
    auto reply = ai::chat_once(*shared, chat_args(args));
    if (!reply) return std::unexpected(std::move(reply.error()));
    return ipc::Json(std::move(*reply));
  });

  table.bind("ai_chat_stream", [shared](ipc::Args& args, ipc::CommandContext&) -> ipc::Outcome {
    // The callback below captures this channel by reference, so it is valid only until the handler
    // returns.
    const ipc::Channel& on_chunk = args.channel("onChunk");
    // A piece the page can no longer take is dropped; the stream is still read to its end.
    const auto sent = ai::chat_stream(*shared, chat_args(args),
                                      [&](std::string_view piece) { on_chunk.send(ipc::Json(std::string(piece))); });
    if (!sent) return std::unexpected(sent.error());
    // The text has already gone out piece by piece, so success answers null.
    return ipc::Json(nullptr);
  });
}

}  // namespace quorin::desktop
