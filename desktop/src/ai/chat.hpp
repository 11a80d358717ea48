#pragma once
// The bodies of the AI commands: one-shot chat, the Ollama model list and streamed chat. Each call
// makes its own HTTP client and keeps nothing afterwards; every failure is one display text.
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/provider_request.hpp"

namespace quorin::desktop::ai {

// The whole reply text (empty when the answer carries none).
std::expected<std::string, std::string> chat_once(const Endpoints& endpoints, const ChatArgs& args);

// The model names of an Ollama server, in the server's order.
std::expected<std::vector<std::string>, std::string> ollama_models(const Endpoints& endpoints,
                                                                   const std::optional<std::string>& base_url,
                                                                   const std::optional<std::string>& api_key);

// Hands every non-empty piece to send_piece, in order, while the reply arrives; succeeds once the
// stream has ended.
using PieceFn = std::function<void(std::string_view piece)>;
std::expected<void, std::string> chat_stream(const Endpoints& endpoints, const ChatArgs& args,
                                             const PieceFn& send_piece);

}  // namespace quorin::desktop::ai
