#pragma once
// Turns one chat request of the page into the HTTP request of its provider kind.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/http.hpp"
#include "ipc/records.hpp"

namespace quorin::desktop::ai {

using ipc::ChatMsg;
using ProviderRequest = HttpRequest;

// The fixed provider addresses. The command bodies receive them as one record so that tests can
// point every provider at a local server; production_endpoints() holds the real ones.
struct Endpoints {
  std::string ollama;  // the local model server, without a path
  std::string openai;  // the OpenAI API base, path "/v1"
  std::string claude;  // the messages endpoint
  std::string gemini;  // the models prefix, ending in "/models/"
  std::size_t reply_cap = kReplyCap;  // lowered by tests, which need not send 64 MiB to reach it
};

const Endpoints& production_endpoints();

struct ChatArgs {
  std::string provider;
  std::string model;
  std::optional<std::string> base_url;
  std::optional<std::string> api_key;
  std::optional<std::string> system;
  std::vector<ChatMsg> messages;
};

// Sends nothing. Errors: "Unknown AI provider: {id}", "API key required", "Claude API key
// required", "Gemini API key required".
std::expected<ProviderRequest, std::string> build_provider_request(const Endpoints& endpoints, const ChatArgs& args,
                                                                   bool streamed);

// The base URL as given, or the OpenAI API base when none is.
std::string openai_base_url(const Endpoints& endpoints, const std::optional<std::string>& base_url);

// The Ollama server address as given, or the local default.
std::string ollama_base_url(const Endpoints& endpoints, const std::optional<std::string>& base_url);

std::string_view trim_trailing_slashes(std::string_view url);

// "401 Unauthorized"; "529 <unknown status code>" for a code without a reason phrase.
std::string status_text(int status);

// The provider's name in the one-shot error texts ("openai-compat" is "OpenAI").
std::string_view provider_label(std::string_view provider);

// "authorization: Bearer {key}" when a non-empty key is given.
void add_optional_bearer(ProviderRequest& request, const std::optional<std::string>& api_key);

}  // namespace quorin::desktop::ai
