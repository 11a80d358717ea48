#pragma once
// The AI commands: ai_ollama_models, ai_chat and ai_chat_stream. They run on the runtime's
// workers and reach the providers at the addresses of one endpoints record.
#include "ai/provider_request.hpp"
#include "ipc/dispatcher.hpp"

namespace quorin::desktop {

void bind_ai_commands(ipc::CommandTable& table, ai::Endpoints endpoints = ai::production_endpoints());

}  // namespace quorin::desktop
