#include "ai/provider_request.hpp"

#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>

namespace quorin::desktop::ai {

namespace {

// Sorted keys: every object the client sends carries its keys in ascending byte order.
using Json = nlohmann::json;

constexpr std::string_view kJsonContentType = "application/json";

const std::optional<std::string>& none_if_empty(const std::optional<std::string>& text) {
  static const std::optional<std::string> none;
  return text && !text->empty() ? text : none;
}

Json turn(std::string_view role, std::string_view content) {
  return Json{{"content", content}, {"role", role}};
}

Json chat_turns(const ChatArgs& args, const std::optional<std::string>& system) {
  Json turns = Json::array();
  if (system) turns.push_back(turn("system", *system));
  for (const ChatMsg& msg : args.messages) turns.push_back(turn(msg.role, msg.content));
  return turns;
}

Json gemini_parts(std::string_view text) { return Json::array({Json{{"text", text}}}); }

Json gemini_turns(const ChatArgs& args) {
  Json turns = Json::array();
  for (const ChatMsg& msg : args.messages) {
    turns.push_back(Json{{"parts", gemini_parts(msg.content)}, {"role", msg.role == "assistant" ? "model" : "user"}});
  }
  return turns;
}

std::string compact(const Json& body) { return body.dump(-1, ' ', false, Json::error_handler_t::replace); }

ProviderRequest post(std::string url, const Json& body) {
  return ProviderRequest{.method = "POST", .url = std::move(url), .headers = {}, .body = compact(body)};
}

void add_header(ProviderRequest& request, std::string name, std::string value) {
  request.headers.emplace_back(std::move(name), std::move(value));
}

ProviderRequest ollama_request(const Endpoints& endpoints, const ChatArgs& args,
                               const std::optional<std::string>& system, bool streamed) {
  const Json body{{"messages", chat_turns(args, system)}, {"model", args.model}, {"stream", streamed}};
  const std::string base(trim_trailing_slashes(ollama_base_url(endpoints, args.base_url)));
  ProviderRequest request = post(base + "/api/chat", body);
  add_header(request, "content-type", std::string(kJsonContentType));
  add_optional_bearer(request, args.api_key);
  return request;
}

ProviderRequest openai_request(const Endpoints& endpoints, const ChatArgs& args,
                               const std::optional<std::string>& system, bool streamed) {
  Json body{{"messages", chat_turns(args, system)}, {"model", args.model}};
  if (streamed) body["stream"] = true;
  const std::string base(trim_trailing_slashes(openai_base_url(endpoints, args.base_url)));
  ProviderRequest request = post(base + "/chat/completions", body);
  add_header(request, "authorization", "Bearer " + *args.api_key);
  add_header(request, "content-type", std::string(kJsonContentType));
  return request;
}

ProviderRequest claude_request(const Endpoints& endpoints, const ChatArgs& args,
                               const std::optional<std::string>& system, bool streamed) {
  Json body{{"max_tokens", 4096}, {"messages", chat_turns(args, std::nullopt)}, {"model", args.model}};
  if (system) body["system"] = *system;
  if (streamed) body["stream"] = true;
  ProviderRequest request = post(endpoints.claude, body);
  add_header(request, "x-api-key", *args.api_key);
  add_header(request, "anthropic-version", "2023-06-01");
  add_header(request, "content-type", std::string(kJsonContentType));
  return request;
}

ProviderRequest gemini_request(const Endpoints& endpoints, const ChatArgs& args,
                               const std::optional<std::string>& system, bool streamed) {
  Json body{{"contents", gemini_turns(args)}};
  if (system) body["systemInstruction"] = Json{{"parts", gemini_parts(*system)}};
  const std::string_view action = streamed ? ":streamGenerateContent?alt=sse&key=" : ":generateContent?key=";
  ProviderRequest request = post(endpoints.gemini + args.model + std::string(action) + *args.api_key, body);
  add_header(request, "content-type", std::string(kJsonContentType));
  return request;
}

std::string_view missing_key_text(std::string_view provider) {
  if (provider == "claude") return "Claude API key required";
  if (provider == "gemini") return "Gemini API key required";
  return "API key required";
}

}  // namespace

const Endpoints& production_endpoints() {
  static const Endpoints endpoints{
      .ollama = "http://127.0.0.1:11434",
      .openai = "https://api.openai.com/v1",
      .claude = "https://api.anthropic.com/v1/messages",
      .gemini = "https://generativelanguage.googleapis.com/v1beta/models/",
  };
  return endpoints;
}

std::string openai_base_url(const Endpoints& endpoints, const std::optional<std::string>& base_url) {
  return base_url.value_or(endpoints.openai);
}

std::string ollama_base_url(const Endpoints& endpoints, const std::optional<std::string>& base_url) {
  return base_url.value_or(endpoints.ollama);
}

std::string_view trim_trailing_slashes(std::string_view url) {
  while (url.ends_with('/')) url.remove_suffix(1);
  return url;
}

void add_optional_bearer(ProviderRequest& request, const std::optional<std::string>& api_key) {
  if (api_key && !api_key->empty()) add_header(request, "authorization", "Bearer " + *api_key);
}

std::expected<ProviderRequest, std::string> build_provider_request(const Endpoints& endpoints, const ChatArgs& args,
                                                                   bool streamed) {
  const std::optional<std::string>& system = none_if_empty(args.system);
  const std::string_view id = args.provider;
  const bool known = id == "ollama" || id == "claude" || id == "openai" || id == "gemini" || id == "openai-compat";
  if (!known) return std::unexpected("Unknown AI provider: " + args.provider);
  if (id != "ollama" && !args.api_key) return std::unexpected(std::string(missing_key_text(id)));

  if (id == "ollama") return ollama_request(endpoints, args, system, streamed);
  if (id == "claude") return claude_request(endpoints, args, system, streamed);
  if (id == "gemini") return gemini_request(endpoints, args, system, streamed);
  return openai_request(endpoints, args, system, streamed);
}

std::string_view provider_label(std::string_view provider) {
  if (provider == "ollama") return "Ollama";
  if (provider == "claude") return "Claude";
  if (provider == "gemini") return "Gemini";
  return "OpenAI";
}

namespace {

constexpr std::pair<int, std::string_view> kReasonPhrases[] = {
    {100, "Continue"}, {101, "Switching Protocols"}, {102, "Processing"}, {103, "Early Hints"},
    {200, "OK"}, {201, "Created"}, {202, "Accepted"}, {203, "Non Authoritative Information"},
    {204, "No Content"}, {205, "Reset Content"}, {206, "Partial Content"}, {207, "Multi-Status"},
    {208, "Already Reported"}, {226, "IM Used"}, {300, "Multiple Choices"}, {301, "Moved Permanently"},
    {302, "Found"}, {303, "See Other"}, {304, "Not Modified"}, {305, "Use Proxy"},
    {307, "Temporary Redirect"}, {308, "Permanent Redirect"}, {400, "Bad Request"}, {401, "Unauthorized"},
    {402, "Payment Required"}, {403, "Forbidden"}, {404, "Not Found"}, {405, "Method Not Allowed"},
    {406, "Not Acceptable"}, {407, "Proxy Authentication Required"}, {408, "Request Timeout"},
    {409, "Conflict"}, {410, "Gone"}, {411, "Length Required"}, {412, "Precondition Failed"},
    {413, "Payload Too Large"}, {414, "URI Too Long"}, {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"}, {417, "Expectation Failed"}, {418, "I'm a teapot"},
    {421, "Misdirected Request"}, {422, "Unprocessable Entity"}, {423, "Locked"}, {424, "Failed Dependency"},
    {425, "Too Early"}, {426, "Upgrade Required"}, {428, "Precondition Required"}, {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"}, {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"}, {501, "Not Implemented"}, {502, "Bad Gateway"},
    {503, "Service Unavailable"}, {504, "Gateway Timeout"}, {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"}, {507, "Insufficient Storage"}, {508, "Loop Detected"},
    {510, "Not Extended"}, {511, "Network Authentication Required"},
};

}  // namespace

std::string status_text(int status) {
  const auto it = std::ranges::find(kReasonPhrases, status, &std::pair<int, std::string_view>::first);
  const std::string_view phrase = it != std::ranges::end(kReasonPhrases) ? it->second : "<unknown status code>";
  return std::to_string(status) + " " + std::string(phrase);
}

}  // namespace quorin::desktop::ai
