/*
 * Sends chat requests to a provider and turns each outcome into text or an error message. The
 * single-reply and streaming calls both start from build_provider_request; one parses a whole JSON
 * body, and the other feeds body bytes through a line splitter and hands on pieces as they arrive.
 * The model listing builds its own request. Reply sizes are held to endpoints.reply_cap, and
 * failures come back as the error side of std::expected.
 */
#include "ai/chat.hpp"

#include "ai/reply.hpp"
#include "ai/stream.hpp"
#include "quorin/base/utf8.hpp"

namespace quorin::desktop::ai {

namespace {

// For ollama the message includes the base URL in use, since the user can choose that address and
// may have to start the server there.
std::string send_failure_text(const ChatArgs& args, const Endpoints& endpoints, HttpFailure failure) {
  const std::string cause(http_error_text(failure));
  if (args.provider == "ollama") {
    return "Ollama request failed (is it running on " + ollama_base_url(endpoints, args.base_url) + "?): " + cause;
  }
  return std::string(provider_label(args.provider)) + " request failed: " + cause;
}

// The detail is the whole reply as compact JSON, unless the provider isn't ollama and the reply
// has a string at error.message. A reply of another shape is therefore still shown.
std::string status_error_text(std::string_view provider, int status, const Json& reply) {
  const std::string label(provider_label(provider));
  std::string detail = compact_json(reply);
  if (provider != "ollama") {
    if (auto message = string_at(reply, {{"error"}, {"message"}})) detail = std::move(*message);
  }
  return label + " error " + status_text(status) + ": " + detail;
}

bool is_success(int status) { return status >= 200 && status <= 299; }

// The cause in an error text; a body past the cap names the cap.
std::string cause_text(HttpFailure failure, const Endpoints& endpoints) {
  if (failure == HttpFailure::TooLarge) return "response body larger than " + cap_text(endpoints.reply_cap);
  return std::string(http_error_text(failure));
}

std::string unexpected_response_text(std::string_view provider, std::string_view cause) {
  return std::string(provider_label(provider)) + " returned an unexpected response: " + std::string(cause);
}

// Separates failures in reading the body from failures to get a response, because the callers word
// the two differently.
bool is_body_failure(HttpFailure failure) { return failure == HttpFailure::Decode || failure == HttpFailure::TooLarge; }

}  // namespace

std::expected<std::string, std::string> chat_once(const Endpoints& endpoints, const ChatArgs& args) {
  auto request = build_provider_request(endpoints, args, /*streamed=*/false);
  if (!request) return std::unexpected(std::move(request.error()));

  const auto response = perform_whole(*request, endpoints.reply_cap);
  if (!response) {
    if (is_body_failure(response.error())) {
      return std::unexpected(unexpected_response_text(args.provider, cause_text(response.error(), endpoints)));
    }
    return std::unexpected(send_failure_text(args, endpoints, response.error()));
  }
  const auto reply = parse_json(response->body);
  // Parsing comes before the status check, so an error status whose body isn't JSON is reported as
  // an unexpected response, without its status.
  if (!reply) return std::unexpected(unexpected_response_text(args.provider, http_error_text(HttpFailure::Decode)));
  if (!is_success(response->status)) return std::unexpected(status_error_text(args.provider, response->status, *reply));
  return extract_chat_reply(args.provider, *reply);
}

std::expected<std::vector<std::string>, std::string> ollama_models(const Endpoints& endpoints,
                                                                   const std::optional<std::string>& base_url,
                                                                   const std::optional<std::string>& api_key) {
  ProviderRequest request{.method = "GET",
                          .url = std::string(trim_trailing_slashes(ollama_base_url(endpoints, base_url))) + "/api/tags",
                          .headers = {},
                          .body = {}};
  add_optional_bearer(request, api_key);

  const auto response = perform_whole(request, endpoints.reply_cap);
  if (!response) {
    const std::string cause = cause_text(response.error(), endpoints);
    return std::unexpected(is_body_failure(response.error()) ? cause : "Ollama not reachable: " + cause);
  }
  const auto reply = parse_json(response->body);
  if (!reply) return std::unexpected(std::string(http_error_text(HttpFailure::Decode)));
  const Json* models = find_path(*reply, {{"models"}});
  // A reply without "models" gives an empty list, not an error.
  return models ? collect_model_names(*models) : std::vector<std::string>{};
}

std::expected<void, std::string> chat_stream(const Endpoints& endpoints, const ChatArgs& args,
                                             const PieceFn& send_piece) {
  auto request = build_provider_request(endpoints, args, /*streamed=*/true);
  if (!request) return std::unexpected(std::move(request.error()));

  LineSplitter splitter(endpoints.reply_cap);
  // Lines that carry no text are skipped, so send_piece never gets an empty piece.
  const LineSplitter::LineFn on_line = [&](std::string_view line) {
    const auto piece = parse_stream_line(args.provider, line);
    if (piece && !piece->empty()) send_piece(*piece);
  };
  // Stays 0 until the head callback runs, which must come before any data because the data
  // callback uses it to choose between stream and error body.
  int status = 0;
  bool overlong_line = false;
  bool overlong_error_body = false;
  std::string error_body;
  const ResponseSink sink{
      .head = [&](int s) { status = s; },
      .data = [&](std::string_view bytes) {
        if (is_success(status)) {
          overlong_line = !splitter.feed(bytes, on_line);
          return !overlong_line;
        }
        overlong_error_body = !append_within_cap(error_body, bytes, endpoints.reply_cap);
        return !overlong_error_body;
      },
  };

  const auto result = perform(*request, sink);
  // No head arrived, so there is no status to report. Reading result.error() relies on perform
  // having failed in this case.
  if (status == 0) {
    return std::unexpected(args.provider + " request failed: " + std::string(http_error_text(result.error())));
  }
  if (!is_success(status)) {
    const std::string prefix = args.provider + " error " + status_text(status) + ": ";
    if (overlong_error_body) return std::unexpected(prefix + cause_text(HttpFailure::TooLarge, endpoints));
    if (!result) error_body.clear();  // an error body that broke off reads as empty
    return std::unexpected(prefix + base::to_valid_utf8_lossy(error_body));
  }
  // Tested before the general failure below, so that an overlong line is reported with the cap and
  // not as a decoding error.
  if (overlong_line) return std::unexpected("stream error: line longer than " + cap_text(endpoints.reply_cap));
  if (!result) return std::unexpected("stream error: " + std::string(http_error_text(HttpFailure::Decode)));
  // Runs only after a successful, complete transfer, so a stream that broke off returns its error
  // without flushing the splitter.
  splitter.finish(on_line);
  return {};
}

}  // namespace quorin::desktop::ai
