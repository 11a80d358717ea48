// The window's IPC: the bridge script injected at document start, calls posted through the script
// message handler (JSON text in, reply JSON text out), calls POSTed in binary to quorin://app/__ipc
// (byte arrays and long texts both ways without JSON), calls through the lane of the module in the
// web process (webext/: texts in shared memory, small control messages), and the way back for
// replies, channel messages and events.
#include <gio/gunixfdlist.h>
#include <libsoup/soup.h>
#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "ipc/assets.hpp"
#include "ipc/dispatcher.hpp"
#include "ipc/wire.hpp"
#include "quorin/base/utf8.hpp"
#include "shell/self_check.hpp"
#include "shell/shell_internal.hpp"

namespace quorin::desktop::shell {
namespace {

constexpr const char* kHandlerName = "quorin";
constexpr std::string_view kIpcPath = "/__ipc";

bool shows_app_page(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return uri && ipc::is_app_uri(uri);
}

GBytes* bytes_from(std::vector<std::uint8_t> data) {
  auto* owned = new std::vector<std::uint8_t>(std::move(data));
  return g_bytes_new_with_free_func(owned->data(), owned->size(),
                                    [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, owned);
}

GBytes* bytes_from(std::string_view text) { return g_bytes_new(text.data(), text.size()); }

// Takes the text over without copying it.
GBytes* bytes_owning(std::string text) {
  auto* owned = new std::string(std::move(text));
  return g_bytes_new_with_free_func(owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); },
                                    owned);
}

// Answers a scheme request; takes the body.
void finish_request(WebKitURISchemeRequest* request, guint status, std::string_view content_type, GBytes* body,
                    std::optional<std::pair<const char*, std::string>> extra_header = std::nullopt) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, g_bytes_get_size(body));
  const std::string type(content_type);
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  // The content type goes into the headers too: set_content_type alone leaves fetch() without one.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : ipc::response_headers(content_type)) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  if (extra_header) soup_message_headers_append(headers, extra_header->first, extra_header->second.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(body);
}

void finish_text(WebKitURISchemeRequest* request, guint status, std::string_view text) {
  finish_request(request, status, "text/plain; charset=utf-8", bytes_from(text));
}

void report_page_error(Shell& shell, std::string_view text) {
  std::fprintf(stderr, "quorin: %.*s\n", static_cast<int>(text.size()), text.data());
  if (shell.self_check) shell.self_check->page_logged(text);
}

// The end of a script the shell ran in the page; takes the result's value and error.
void report_script_failure(gpointer shell, JSCValue* value, GError* error, std::string_view what) {
  if (value) g_object_unref(value);
  if (!error) return;
  report_page_error(*static_cast<Shell*>(shell), std::string(what) + " did not reach the page: " + error->message);
  g_error_free(error);
}

void report_delivery_failure(GObject* view, GAsyncResult* result, gpointer shell) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  report_script_failure(shell, value, error, "a message");
}

void report_text_failure(GObject* view, GAsyncResult* result, gpointer shell) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  report_script_failure(shell, value, error, "a reply's text");
}

// One call's way back to the page. Replies, channel messages and events all reach the page through
// the main loop queue, so they keep the order in which they were produced; the reply carries how
// many channel messages went before it, and the page settles the call only once they all arrived.
class PageResponder : public ipc::Responder, public std::enable_shared_from_this<PageResponder> {
 public:
  PageResponder(Shell& shell, std::uint64_t call, std::string cmd)
      : shell_(shell), call_(call), cmd_(std::move(cmd)) {}

  void reply(ipc::Reply reply) final {
    if (replied_.load()) return;
    // Written before the call counts as answered: if writing throws, nothing was sent.
    Outgoing outgoing = encode(std::move(reply), sent_.load());
    if (replied_.exchange(true)) return;
    shell_.main_loop.post([self = shared_from_this(), outgoing = std::move(outgoing)]() mutable {
      SelfCheck* check = self->shell_.self_check;
      if (check) check->call_answered(self->call_, self->cmd_, outgoing.json);
      if (outgoing.long_text) self->hand_over_text(std::move(*outgoing.long_text));
      self->deliver(std::move(outgoing));
      if (check) check->call_delivered(self->call_);
    });
  }

  bool channel_message(std::uint64_t channel_id, std::string json_text) final {
    if (!shell_.page_alive.load()) return false;
    sent_.fetch_add(1);
    shell_.send_to_page(ipc::channel_message_text(channel_id, call_, json_text));
    return true;
  }

 protected:
  struct Outgoing {
    std::string json;                                // the reply, or its header when the value travels apart
    std::optional<std::vector<std::uint8_t>> bytes;  // a bytes reply sent as the raw body
    std::optional<std::string> text;                 // a text reply sent as the raw body
    std::optional<std::string> long_text;            // a long text reply handed to the page on its own
  };

  virtual Outgoing encode(ipc::Reply reply, std::size_t sent) {
    if (auto* text = long_text_of(reply)) return {ipc::text_follows_header(sent), {}, {}, std::move(*text)};
    return {safe_reply_text(reply, sent), {}, {}, {}};
  }
  virtual void deliver(Outgoing outgoing) = 0;  // main thread

  // The text of a successful reply that is long enough to go to the page apart from the reply, as
  // a string argument of a function call. Measured in the window, a megabyte of text arrives that
  // way in half the time or less it takes inside the reply's JSON (escaped here, parsed there) or
  // as a response body (which the engine reads in small chunks). A text that is not UTF-8 (or
  // holds a NUL, which a GVariant string cannot) stays in the JSON, with its usual outcome.
  static std::string* long_text_of(ipc::Reply& reply) {
    auto* json = std::get_if<ipc::Json>(&reply.value);
    if (!reply.ok || !json || !json->is_string()) return nullptr;
    auto& text = json->get_ref<std::string&>();
    if (text.size() < ipc::kLongReplyText || !is_gvariant_text(text)) return nullptr;
    return &text;
  }

  // Valid UTF-8 without NUL, checked by the shared reader, which takes runs of ASCII (most of an
  // HTML reply) eight bytes at a time.
  static bool is_gvariant_text(std::string_view text) {
    return !std::memchr(text.data(), 0, text.size()) && base::is_valid_utf8(text);
  }

  // Main thread; before the reply itself, though the page takes them in either order.
  void hand_over_text(std::string text) {
    if (!shell_.page_alive.load()) return;
    GVariantBuilder arguments;
    g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&arguments, "{sv}", "call", g_variant_new_double(static_cast<double>(call_)));
    text.push_back('\0');  // a GVariant string's own terminator, so the text is taken over as it is
    GBytes* bytes = bytes_owning(std::move(text));
    g_variant_builder_add(&arguments, "{sv}", "text", g_variant_new_from_bytes(G_VARIANT_TYPE_STRING, bytes, TRUE));
    g_bytes_unref(bytes);
    const std::string body = ipc::take_text_call();
    webkit_web_view_call_async_javascript_function(shell_.web_view, body.c_str(), static_cast<gssize>(body.size()),
                                                   g_variant_builder_end(&arguments), nullptr, "quorin://app/__shell",
                                                   nullptr, &report_text_failure, &shell_);
  }

  // A reply that cannot be written as JSON (text that is not UTF-8) becomes an error reply.
  std::string safe_reply_text(const ipc::Reply& reply, std::size_t sent) const {
    try {
      return ipc::reply_text(reply, sent);
    } catch (const std::exception& e) {
      return ipc::reply_text(ipc::Reply::error(cmd_ + ": the reply cannot be sent: " + e.what()), sent);
    }
  }

  std::string unanswered_text() const {
    return ipc::reply_text(ipc::Reply::error(cmd_ + ": internal error: the command sent no reply"), sent_.load());
  }

  Shell& shell_;
  const std::uint64_t call_;
  const std::string cmd_;
  std::atomic<bool> replied_{false};
  std::atomic<std::size_t> sent_{0};
};

// Replies through the script message handler: the promise of postMessage resolves with the text.
class ScriptResponder final : public PageResponder {
 public:
  ScriptResponder(Shell& shell, std::uint64_t call, std::string cmd, WebKitScriptMessageReply* reply,
                  JSCContext* context)
      : PageResponder(shell, call, std::move(cmd)),
        reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {}

  ~ScriptResponder() override {
    if (replied_.load()) return;
    // Belt and braces: the dispatcher answers every call, but a lost reply must not hang the page.
    shell_.main_loop.post([reply = reply_, context = context_, text = unanswered_text()] {
      answer(reply, context, text);
      release(reply, context);
    });
  }

 private:
  void deliver(Outgoing outgoing) override {
    if (shell_.page_alive.load()) answer(reply_, context_, outgoing.json);
    release(reply_, context_);
    reply_ = nullptr;
    context_ = nullptr;
  }

  // JSC values are made in the context the message came from, never in one of our own.
  static void answer(WebKitScriptMessageReply* reply, JSCContext* context, const std::string& text) {
    JSCValue* value = jsc_value_new_string(context, text.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
  }

  static void release(WebKitScriptMessageReply* reply, JSCContext* context) {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }

  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

// Replies to a binary POST: a bytes value, or a text, as the raw body (the rest of the reply in a
// header), anything else as the reply's JSON. Measured in the window, a megabyte of HTML reached
// the page several times faster as a raw body than as a JSON string the page must parse.
class SchemeResponder final : public PageResponder {
 public:
  SchemeResponder(Shell& shell, std::uint64_t call, std::string cmd, WebKitURISchemeRequest* request)
      : PageResponder(shell, call, std::move(cmd)), request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))) {}

  ~SchemeResponder() override {
    if (replied_.load()) return;
    shell_.main_loop.post([request = request_, text = unanswered_text()] {
      finish_request(request, 200, "application/json", bytes_from(text));
      g_object_unref(request);
    });
  }

 private:
  Outgoing encode(ipc::Reply reply, std::size_t sent) override {
    if (reply.ok) {
      if (auto* bytes = std::get_if<ipc::Bytes>(&reply.value)) {
        return {ipc::bytes_reply_header(sent), std::move(bytes->data), {}, {}};
      }
      if (long_text_of(reply)) return PageResponder::encode(std::move(reply), sent);
      if (auto* json = std::get_if<ipc::Json>(&reply.value); json && json->is_string()) {
        // Text that is not UTF-8 becomes U+FFFD in the page's decoding, as in the JSON reply.
        return {ipc::text_reply_header(sent), {}, std::move(json->get_ref<std::string&>()), {}};
      }
    }
    return PageResponder::encode(std::move(reply), sent);
  }

  void deliver(Outgoing outgoing) override {
    if (outgoing.bytes) {
      finish_request(request_, 200, "application/octet-stream", bytes_from(std::move(*outgoing.bytes)),
                     std::pair{"X-Quorin-Reply", std::move(outgoing.json)});
    } else if (outgoing.text) {
      finish_request(request_, 200, "text/plain; charset=utf-8", bytes_owning(std::move(*outgoing.text)),
                     std::pair{"X-Quorin-Reply", std::move(outgoing.json)});
    } else {
      finish_request(request_, 200, "application/json", bytes_from(outgoing.json));
    }
    g_object_unref(request_);
    request_ = nullptr;
  }

  WebKitURISchemeRequest* request_;
};

// Replies to a call that came through the lane: the reply's JSON in the control message, and a
// long text value in the lane's reply region (or, while that is still taken, in the message).
class LaneResponder final : public PageResponder {
 public:
  LaneResponder(Shell& shell, std::uint64_t call, std::string cmd, WebKitUserMessage* message)
      : PageResponder(shell, call, std::move(cmd)), message_(WEBKIT_USER_MESSAGE(g_object_ref(message))) {}

  ~LaneResponder() override {
    if (replied_.load()) return;
    shell_.main_loop.post([message = message_, text = unanswered_text()] {
      webkit_user_message_send_reply(message, reply_message(g_variant_new("(s)", text.c_str())));
      g_object_unref(message);
    });
  }

 private:
  Outgoing encode(ipc::Reply reply, std::size_t sent) override {
    if (auto* text = long_text_of(reply)) return {ipc::text_reply_header(sent), {}, std::move(*text), {}};
    return {safe_reply_text(reply, sent), {}, {}, {}};
  }

  void deliver(Outgoing outgoing) override {
    if (shell_.page_alive.load()) webkit_user_message_send_reply(message_, reply_message(std::move(outgoing)));
    g_object_unref(message_);
    message_ = nullptr;
  }

  static WebKitUserMessage* reply_message(GVariant* params) { return webkit_user_message_new("quorin-reply", params); }

  WebKitUserMessage* reply_message(Outgoing outgoing) {
    if (!outgoing.text) return reply_message(g_variant_new("(s)", outgoing.json.c_str()));
    const std::string& text = *outgoing.text;
    if (Lane* lane = shell_.lane ? &*shell_.lane : nullptr) {
      if (const auto start = lane->writer.place(lane->down, text.size())) {
        std::memcpy(lane->down.data().data() + *start, text.data(), text.size());
        const std::uint64_t sequence = lane->writer.commit(*start, text.size());
        return reply_message(g_variant_new("(sttt)", outgoing.json.c_str(), guint64{sequence},
                                                          guint64{*start}, guint64{text.size()}));
      }
    }
    return reply_message(g_variant_new("(ss)", outgoing.json.c_str(), text.c_str()));
  }

  WebKitUserMessage* message_;
};

// A note's text, a rendered page or a folder's listing passes through the allocator several times
// over on its way to the page, and the allocator keeps the pages it freed for later; once the page
// has made no call for a few seconds they go back to the system.
constexpr guint kTrimAfterQuietMs = 3000;

gboolean on_calls_quiet(gpointer data) {
  static_cast<Shell*>(data)->trim_timer = 0;
  malloc_trim(0);
  return G_SOURCE_REMOVE;
}

void trim_memory_when_quiet(Shell& shell) {
  if (shell.trim_timer != 0) g_source_remove(shell.trim_timer);
  shell.trim_timer = g_timeout_add(kTrimAfterQuietMs, &on_calls_quiet, &shell);
}

void dispatch_call(Shell& shell, ipc::WireCall call, const std::shared_ptr<PageResponder>& responder) {
  if (shell.self_check) shell.self_check->call_received(call.id, call.cmd);
  trim_memory_when_quiet(shell);
  if (shell.dialogs && is_dialog_command(call.cmd)) {
    run_file_dialog(shell, call.cmd, call.args, responder);
    return;
  }
  try {
    if (!shell.dispatcher || !shell.dispatcher->invoke(call.cmd, std::move(call.args), responder)) {
      responder->reply(ipc::Reply::error(ipc::Dispatcher::not_found_text(call.cmd)));
    }
  } catch (const std::exception& e) {
    responder->reply(ipc::Reply::error(call.cmd + ": internal error: " + e.what()));
  }
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
  Shell& shell = *static_cast<Shell*>(data);
  if (!shows_app_page(shell.web_view)) {
    webkit_script_message_reply_return_error_message(reply, "forbidden");
    return TRUE;
  }
  char* text = jsc_value_to_string(value);
  auto message = ipc::read_posted_message(text ? text : "", shell.launch_key);
  g_free(text);
  if (!message) {
    webkit_script_message_reply_return_error_message(reply, message.error().text.c_str());
    return TRUE;
  }
  if (auto* log = std::get_if<ipc::WireLog>(&*message)) {
    report_page_error(shell, log->text);
    JSCValue* null_value = jsc_value_new_null(jsc_value_get_context(value));
    webkit_script_message_reply_return_value(reply, null_value);
    g_object_unref(null_value);
    return TRUE;
  }
  auto& call = std::get<ipc::WireCall>(*message);
  auto responder =
      std::make_shared<ScriptResponder>(shell, call.id, call.cmd, reply, jsc_value_get_context(value));
  dispatch_call(shell, std::move(call), responder);
  return TRUE;
}

// A refusal can quote the call, which came from the web process: made UTF-8, as a GVariant text must be.
void refuse_lane_call(WebKitUserMessage* message, const std::string& text) {
  char* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  webkit_user_message_send_reply(message, webkit_user_message_new("quorin-refused", g_variant_new("(s)", valid)));
  g_free(valid);
}

// The module asks for the lane once per page; a new web process (after a crash) gets the same
// regions, emptied.
void open_lane(Shell& shell, WebKitUserMessage* message) {
  if (!shell.lane) {
    auto up = webext::Region::create();
    auto down = up ? webext::Region::create() : std::unexpected(up.error());
    if (!down) {
      // The page then keeps to the other ways.
      report_page_error(shell, down.error());
      return webkit_user_message_send_reply(message, webkit_user_message_new("quorin-lane", nullptr));
    }
    shell.lane.emplace(std::move(*up), std::move(*down));
  }
  shell.lane->writer.reset();
  shell.lane->up.set_taken(0);
  shell.lane->down.set_taken(0);
  GUnixFDList* fds = g_unix_fd_list_new();
  g_unix_fd_list_append(fds, shell.lane->up.fd(), nullptr);
  g_unix_fd_list_append(fds, shell.lane->down.fd(), nullptr);
  webkit_user_message_send_reply(message, webkit_user_message_new_with_fd_list("quorin-lane", nullptr, fds));
  g_object_unref(fds);
}

// A call through the lane: its JSON in the message, its texts in the lane's call region. It meets
// the same checks as a script message (our page, the launch key) and the same argument rules as a
// POST; where its texts lie comes from the web process and is checked before they are read.
void take_lane_call(Shell& shell, WebKitUserMessage* message) {
  if (!shows_app_page(shell.web_view)) return refuse_lane_call(message, "forbidden");
  GVariant* params = webkit_user_message_get_parameters(message);
  if (!shell.lane || !params || !g_variant_is_of_type(params, G_VARIANT_TYPE("(sttt)"))) {
    return refuse_lane_call(message, "malformed request: not a lane call");
  }
  const char* header = nullptr;
  guint64 sequence = 0, start = 0, length = 0;
  g_variant_get(params, "(&sttt)", &header, &sequence, &start, &length);
  const auto blobs = shell.lane->up.message(start, length);
  if (!blobs) return refuse_lane_call(message, "malformed request: text outside the body");
  if (shell.self_check) shell.self_check->lane_call_received(blobs->size());
  // Read from a copy: the web process can change the shared memory while it is checked.
  std::vector<std::uint8_t>& texts = shell.lane->call_texts;
  texts.assign(blobs->begin(), blobs->end());
  shell.lane->up.set_taken(sequence);
  auto call = ipc::read_split_call(header, texts, shell.launch_key);
  if (!call) return refuse_lane_call(message, call.error().text);
  auto responder = std::make_shared<LaneResponder>(shell, call->id, call->cmd, message);
  dispatch_call(shell, std::move(*call), responder);
}

// The POST must come from our own page in our own web view.
bool from_app_page(Shell& shell, WebKitURISchemeRequest* request) {
  if (webkit_uri_scheme_request_get_web_view(request) != shell.web_view || !shows_app_page(shell.web_view)) {
    return false;
  }
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  return !origin || std::string_view(origin) == kAppOrigin;
}

void handle_ipc_body(Shell& shell, WebKitURISchemeRequest* request, const std::vector<std::uint8_t>& body) {
  auto call = ipc::read_binary_call(body, shell.launch_key);
  if (!call) {
    return finish_text(request, call.error().kind == ipc::WireError::Forbidden ? 403 : 400, call.error().text);
  }
  auto responder = std::make_shared<SchemeResponder>(shell, call->id, call->cmd, request);
  dispatch_call(shell, std::move(*call), responder);
}

// The body arrives from the web process as a stream; it is read without blocking the main loop.
class BodyReader {
 public:
  static void start(Shell& shell, WebKitURISchemeRequest* request) {
    GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
    if (!stream) return handle_ipc_body(shell, request, {});
    (new BodyReader(shell, request, stream))->read_more();
  }

 private:
  static constexpr std::size_t kChunk = 4 << 20;

  BodyReader(Shell& shell, WebKitURISchemeRequest* request, GInputStream* stream)
      : shell_(shell), request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))), stream_(stream) {}

 public:
  ~BodyReader() {
    g_object_unref(stream_);
    g_object_unref(request_);
  }

 private:
  void read_more() {
    filled_ = body_.size();
    body_.resize(filled_ + kChunk);
    g_input_stream_read_async(stream_, body_.data() + filled_, kChunk, G_PRIORITY_DEFAULT, nullptr,
                              &BodyReader::on_read, this);
  }

  static void on_read(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<BodyReader> self(static_cast<BodyReader*>(data));
    GError* error = nullptr;
    const gssize n = g_input_stream_read_finish(self->stream_, result, &error);
    if (n < 0) {
      finish_text(self->request_, 400, std::string("the request body could not be read: ") +
                                           (error ? error->message : "unknown error"));
      g_clear_error(&error);
      return;
    }
    self->body_.resize(self->filled_ + static_cast<std::size_t>(n));
    if (n == 0) return handle_ipc_body(self->shell_, self->request_, self->body_);
    self.release()->read_more();
  }

  Shell& shell_;
  WebKitURISchemeRequest* request_;
  GInputStream* stream_;
  std::vector<std::uint8_t> body_;
  std::size_t filled_ = 0;
};

const char* request_header(WebKitURISchemeRequest* request, const char* name) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  return headers ? soup_message_headers_get_one(headers, name) : nullptr;
}

// Only the window's top frame holds the launch key (the document-start script goes into no other
// frame), and it sends the key in a header too, so a framed copy of the page, or anything else,
// is refused before its body is touched.
bool carries_launch_key(Shell& shell, WebKitURISchemeRequest* request) {
  const char* key = request_header(request, ipc::kLaunchKeyHeader);
  return key && ipc::same_key(shell.launch_key, key);
}

// The engine hands a body made from a Blob or from form data to this process in a form whose
// reading brings the program down; the page sends its calls as plain bytes of its own type, and
// anything else is refused unread.
bool has_readable_body(WebKitURISchemeRequest* request) {
  const char* type = request_header(request, "Content-Type");
  return type && std::string_view(type) == ipc::kBinaryCallType;
}

void serve_ipc_post(Shell& shell, WebKitURISchemeRequest* request) {
  if (!from_app_page(shell, request) || !carries_launch_key(shell, request)) return finish_text(request, 403, "forbidden");
  if (!has_readable_body(request)) return finish_text(request, 415, ipc::kUnreadableBodyText);
  BodyReader::start(shell, request);
}

void serve_file(Shell& shell, WebKitURISchemeRequest* request, std::string_view path) {
  const EmbeddedFiles& files = shell.context.files;
  const auto key = ipc::resolve_asset(path, [&](std::string_view k) { return files.find(k).has_value(); });
  if (!key) return finish_text(request, 404, "not found");
  const auto bytes = *files.find(*key);
  finish_request(request, 200, ipc::content_type_for(*key), g_bytes_new_static(bytes.data(), bytes.size()));
}

}  // namespace

void serve_scheme_request(Shell& shell, WebKitURISchemeRequest* request) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path_text = webkit_uri_scheme_request_get_path(request);
  const char* method_text = webkit_uri_scheme_request_get_http_method(request);
  const std::string_view path = path_text ? path_text : "";
  const std::string_view method = method_text ? method_text : "GET";
  if (!uri || !ipc::is_app_uri(uri)) return finish_text(request, 404, "not found");
  if (path == kIpcPath && method == "POST") return serve_ipc_post(shell, request);
  if (method != "GET" && method != "HEAD") return finish_text(request, 405, "method not allowed");
  if (ipc::is_endpoint_path(path)) return finish_text(request, 404, "not found");
  serve_file(shell, request, path);
}

gboolean on_lane_message(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
  Shell& shell = *static_cast<Shell*>(data);
  const std::string_view name = webkit_user_message_get_name(message);
  if (name == "quorin-lane-open") {
    open_lane(shell, message);
  } else if (name == "quorin-call") {
    take_lane_call(shell, message);
  } else {
    return FALSE;
  }
  return TRUE;
}

void install_page_channel(Shell& shell, WebKitUserContentManager* manager) {
  const std::string source = ipc::document_start_script(shell.launch_key, kHandlerName);
  const std::string app_pages = std::string(kAppOrigin) + "/*";
  const char* allow_list[] = {app_pages.c_str(), nullptr};
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);

  g_signal_connect(manager, "script-message-with-reply-received::quorin", G_CALLBACK(on_script_message), &shell);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kHandlerName, nullptr);
}

void MainLoopQueue::post(std::function<void()> task) {
  const bool on_main = std::this_thread::get_id() == main_thread_;
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    if (!on_main && !idle_scheduled_) {
      idle_scheduled_ = true;
      g_idle_add_full(G_PRIORITY_DEFAULT, &MainLoopQueue::on_idle, this, nullptr);
    }
  }
  if (on_main && !draining_) drain();
}

gboolean MainLoopQueue::on_idle(gpointer self) {
  auto* queue = static_cast<MainLoopQueue*>(self);
  {
    std::lock_guard lock(queue->mutex_);
    queue->idle_scheduled_ = false;
  }
  if (!queue->draining_) queue->drain();
  return G_SOURCE_REMOVE;
}

void MainLoopQueue::drain() {
  draining_ = true;
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (tasks_.empty()) break;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    try {
      task();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "quorin: %s\n", e.what());
    }
  }
  draining_ = false;
}

void Shell::send_to_page(std::string message_json) {
  main_loop.post([this, script = ipc::receive_script(message_json)] {
    if (!page_alive.load()) return;
    // Under a self-check, a message the page could not take is reported like a page error.
    const GAsyncReadyCallback on_done = self_check ? &report_delivery_failure : nullptr;
    webkit_web_view_evaluate_javascript(web_view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        "quorin://app/__shell", nullptr, on_done, this);
  });
}

void Shell::emit_event(std::string_view name, std::string_view payload_json) {
  send_to_page(ipc::event_text(name, payload_json));
}

}  // namespace quorin::desktop::shell
