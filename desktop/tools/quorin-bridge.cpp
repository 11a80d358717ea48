// quorin-bridge: serves the built front end on a loopback HTTP port and relays its IPC calls to the
// same dispatcher and process-wide states as the window, so browser tests drive the real page on the
// real commands. A test tool, not part of the product.
//
//   quorin-bridge --dist DIR [--port N] [--token T] [--credential-store=memory|secret] [-- ARG...]
//
// Prints "quorin-bridge listening on http://127.0.0.1:PORT/?token=T" once it accepts requests; runs
// until SIGINT or SIGTERM. Every route but the static files needs the token, checked before any body
// is read, and every route needs a Host header naming this server. Bodies are capped at 64 MiB,
// more than the largest test sends, and a connection that does not deliver a whole request within
// 5 seconds is ended.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <pthread.h>
#include <thread>

#include <httplib.h>

#include "bridge_calls.hpp"
#include "bridge_deadline.hpp"
#include "bridge_dialogs.hpp"
#include "bridge_hub.hpp"
#include "bridge_options.hpp"
#include "bridge_protocol.hpp"
#include "bridge_site.hpp"
#include "commands/bind_all.hpp"
#include "commands/headless.hpp"
#include "ipc/assets.hpp"
#include "ipc/json_text.hpp"
#include "ipc/wire.hpp"

namespace {

using namespace quorin::desktop;
using namespace quorin::desktop::bridge;

constexpr std::size_t kBodyLimit = 64u << 20;
constexpr std::chrono::seconds kConnectionTimeout{5};
constexpr std::size_t kRequestsPerConnection = 100000;

struct Bridge {
  std::string token;
  int port = 0;
  Site site;
  HeadlessApp& app;
  MainQueue& main_queue;
  std::shared_ptr<EventHub> hub = std::make_shared<EventHub>();
  ScriptedDialogs dialogs;
  std::atomic<bool> stopping = false;

  bool authorized(const httplib::Request& req) const {
    const std::string given =
        req.has_header("X-Quorin-Token") ? req.get_header_value("X-Quorin-Token") : req.get_param_value("token");
    return ipc::same_key(token, given);
  }

  void handle_ipc(const httplib::Request& req, const std::string& body, httplib::Response& res);
  void handle_batch(const httplib::Request& req, const std::string& body, httplib::Response& res);
  bool start_call(ipc::WireCall call, const std::shared_ptr<BridgeResponder>& responder);
  void handle_events(const httplib::Request& req, httplib::Response& res);
  void handle_emit(const std::string& body, httplib::Response& res);
  void install_routes(httplib::Server& server);
};

// The body is moved in: set_content would copy it, and a reply can be a whole recording's data: URI.
void send_json(httplib::Response& res, std::string json) {
  res.body = std::move(json);
  res.set_header("Content-Type", "application/json");
}

void forbid(httplib::Response& res) {
  res.status = 403;
  res.set_content("forbidden", "text/plain");
}

bool is_batch(const httplib::Request& req) { return req.get_header_value("Content-Type") == kBatchCallType; }

// A call in the window's binary form (byte arrays outside the JSON), or the request as JSON text.
std::expected<ipc::WireMessage, ipc::WireError> read_message(const httplib::Request& req, const std::string& body,
                                                                 std::string_view token) {
  if (req.get_header_value("Content-Type") != ipc::kBinaryCallType) return ipc::read_posted_message(body, token);
  auto call = ipc::read_binary_call({reinterpret_cast<const std::uint8_t*>(body.data()), body.size()}, token);
  if (!call) return std::unexpected(std::move(call.error()));
  return std::move(*call);
}

void Bridge::handle_ipc(const httplib::Request& req, const std::string& body, httplib::Response& res) {
  if (is_batch(req)) return handle_batch(req, body, res);
  const bool binary = req.get_header_value("Content-Type") == ipc::kBinaryCallType;
  auto message = read_message(req, body, token);
  if (!message) {
    if (message.error().kind == ipc::WireError::Forbidden) return forbid(res);
    return send_json(res, ipc::reply_text(ipc::Reply::error(message.error().text), 0));
  }
  auto* call = std::get_if<ipc::WireCall>(&*message);
  if (!call) {  // a page error the page reports; the bridge's output is the place for it
    std::cerr << "page: " << std::get<ipc::WireLog>(*message).text << std::endl;
    return send_json(res, "null");
  }

  auto responder = std::make_shared<BridgeResponder>(hub, req.get_header_value("X-Quorin-Client"), call->id,
                                                      binary ? RawReplies::All : RawReplies::LongText);
  const bool queued = start_call(std::move(*call), responder);
  auto reply = queued ? responder->wait(stopping) : std::nullopt;
  if (!reply) {
    res.status = 503;
    return res.set_content("the bridge is stopping", "text/plain");
  }
  if (auto raw = responder->take_raw_body()) {
    res.set_header("X-Quorin-Reply", *reply);
    res.set_header("Content-Type", std::string(raw->content_type));
    res.body = std::move(raw->data);
    return;
  }
  send_json(res, std::move(*reply));
}

// Scripted dialogs answer at once; every other call runs on the main queue. False once the
// queue has quit.
bool Bridge::start_call(ipc::WireCall call, const std::shared_ptr<BridgeResponder>& responder) {
  if (call.cmd.starts_with(kDialogPrefix)) {
    const auto* options = call.args.find("options");
    auto answer = dialogs.answer(call.cmd, options ? options->json : std::string_view{});
    responder->reply(answer ? ipc::Reply::success(std::move(*answer))
                            : ipc::Reply::error(ipc::Dispatcher::not_found_text(call.cmd)));
    return true;
  }
  return main_queue.post([this, responder, call = std::move(call)]() mutable {
    relay_call(app.dispatcher(), call.cmd, std::move(call.args), responder);
  });
}

// Every call of the batch starts at once, as separate requests would; each reply line is written
// as soon as its call finishes.
void Bridge::handle_batch(const httplib::Request& req, const std::string& body, httplib::Response& res) {
  auto calls = read_batch(body, token);
  if (!calls) {
    if (calls.error().kind == ipc::WireError::Forbidden) return forbid(res);
    res.status = 400;
    return res.set_content(calls.error().text, "text/plain");
  }
  auto batch = std::make_shared<CallBatch>(hub, req.get_header_value("X-Quorin-Client"));
  for (auto& call : *calls) {
    const auto id = call.id;
    start_call(std::move(call), batch->add(id));
  }
  res.set_header("Cache-Control", "no-store");
  res.set_chunked_content_provider(
      "application/x-ndjson",
      [this, batch](std::size_t, httplib::DataSink& sink) {
        if (auto line = batch->next(stopping)) return sink.write(line->data(), line->size());
        sink.done();
        return true;
      },
      // Written whole: the connection's next request has the time limit again.
      [](bool) { ConnectionDeadlines::request_answered(); });
}

void Bridge::handle_events(const httplib::Request& req, httplib::Response& res) {
  // Subscribed before the headers go out: once the page sees the stream open, nothing sent to it
  // can be missed.
  auto stream = hub->subscribe(req.get_param_value("client"));
  res.set_header("Cache-Control", "no-store");
  res.set_chunked_content_provider(
      "text/event-stream",
      [stream](std::size_t, httplib::DataSink& sink) {
        auto message = stream->next(std::chrono::seconds(1));
        if (stream->closed()) return false;
        // An idle stream still writes a comment now and then, which finds pages that went away.
        const std::string frame = message ? sse_frame(*message) : std::string(":\n\n");
        return sink.write(frame.data(), frame.size());
      },
      [hub = hub, stream](bool) { hub->unsubscribe(stream); });
}

void Bridge::handle_emit(const std::string& text, httplib::Response& res) {
  const ipc::Json body = parse_bounded_json(text);
  if (!body.is_object() || !body.contains("event") || !body["event"].is_string()) {
    res.status = 400;
    return res.set_content("expected {\"event\": NAME, \"payload\"?: VALUE}", "text/plain");
  }
  const ipc::Json payload = body.value("payload", ipc::Json(nullptr));
  const std::string message = ipc::event_text(body["event"].get<std::string>(), ipc::encode_value(payload));
  // Through the main queue, as the window's menu events go through its main loop.
  main_queue.post([hub = hub, message] { hub->broadcast(message); });
  res.status = 204;
}

// Debian's cpp-httplib compresses every text or JSON answer the client accepts compressed, and it
// picks brotli at its slowest setting: over a second for a large reply, spent before the first
// byte. On loopback compression saves nothing, so every answer goes out as it is. The request is
// the server's own mutable object; the routing handlers only see it through a const reference.
void serve_uncompressed(const httplib::Request& req) {
  const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");
}

// The server writes an answer's headers and its body separately; corked until both are written,
// they leave in one segment, which the browser reads at once instead of waking for each part. The
// server calls its post-routing handler just before writing and its logger just after.
void hold_answer(bool hold) {
  const int fd = ConnectionDeadlines::current_socket();
  const int on = hold ? 1 : 0;
  if (fd >= 0) ::setsockopt(fd, IPPROTO_TCP, TCP_CORK, &on, sizeof on);
}

// A body the server may take with the connection without harm once it refused the request; a larger
// one, or one of unknown length, is never read (the peer sees the connection reset).
bool has_small_body(const httplib::Request& req) {
  constexpr std::uint64_t kSmallBody = 64u << 10;
  if (req.has_header("Transfer-Encoding")) return false;
  return req.get_header_value<std::uint64_t>("Content-Length") <= kSmallBody;
}

// A POST route whose body is read only once the route is known and the request authorized (the
// server reads the body of other routes before anything looks at the request); the server refuses
// a body above kBodyLimit.
using BodyHandler = std::function<void(const httplib::Request&, const std::string& body, httplib::Response&)>;
httplib::Server::HandlerWithContentReader with_body(BodyHandler handler) {
  return [handler = std::move(handler)](const httplib::Request& req, httplib::Response& res,
                                        const httplib::ContentReader& read) {
    std::string body;
    // Room for the announced length up front: grown 4 KiB read by 4 KiB, a recording's megabytes
    // were copied over and over.
    if (req.has_header("Content-Length")) {
      body.reserve(std::min<std::size_t>(req.get_header_value<std::uint64_t>("Content-Length"), kBodyLimit));
    }
    const bool whole = read([&](const char* data, std::size_t n) {
      body.append(data, n);
      return true;
    });
    if (!whole) return;
    ConnectionDeadlines::request_arrived();
    handler(req, body, res);
  };
}

void Bridge::install_routes(httplib::Server& server) {
  // Headers and body leave in separate writes; without this the second waits on the peer's delayed
  // acknowledgement of the first.
  server.set_tcp_nodelay(true);
  // The server closes a kept-alive connection after a few requests by default; the page's many
  // small calls then each wait for a new connection (and its accept) every few requests.
  server.set_keep_alive_max_count(kRequestsPerConnection);
  server.set_payload_max_length(kBodyLimit);
  server.set_read_timeout(kConnectionTimeout);
  server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    serve_uncompressed(req);
    if (!host_allowed(req.get_header_value("Host"), port) || (ipc::is_endpoint_path(req.path) && !authorized(req))) {
      forbid(res);
      if (!has_small_body(req)) ConnectionDeadlines::read_no_more();
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.method != "POST") ConnectionDeadlines::request_arrived();
    return httplib::Server::HandlerResponse::Unhandled;
  });
  // The next request on a kept-alive connection has the time limit again; an event stream, which
  // is never answered whole, keeps its connection for as long as the page listens. A batch's reply
  // lines must leave as they are written, so its answer is never corked; its limit starts again
  // once the last line is out.
  server.set_post_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    if (req.path == "/__events" || (is_batch(req) && res.status == 200)) return;
    ConnectionDeadlines::request_answered();
    hold_answer(true);
  });
  // The server calls its logger once the answer is written.
  server.set_logger([](const httplib::Request& req, const httplib::Response&) {
    if (req.path != "/__events" && !is_batch(req)) hold_answer(false);
  });
  server.Post("/__ipc", with_body([this](const auto& req, const auto& body, auto& res) { handle_ipc(req, body, res); }));
  server.Get("/__events", [this](const auto& req, auto& res) { handle_events(req, res); });
  server.Post("/__test/emit", with_body([this](const auto&, const auto& body, auto& res) { handle_emit(body, res); }));
  server.Post("/__test/dialog", with_body([this](const httplib::Request&, const std::string& body, httplib::Response& res) {
    if (auto queued = dialogs.queue(body); !queued) {
      res.status = 400;
      return res.set_content(queued.error(), "text/plain");
    }
    res.status = 204;
  }));
  server.Get("/__test/dialog-calls", [this](const auto&, auto& res) { send_json(res, dialogs.calls().dump()); });
  server.Get("/__bridge.js", [this](const auto&, httplib::Response& res) {
    res.set_content(R"(window.__QUORIN__ = {transport: "bridge", token: ")" + token + "\"};", "text/javascript");
  });
  server.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
    const std::string& target = req.target.empty() ? req.path : req.target;
    auto answer = site.get(std::string_view(target).substr(0, target.find('?')));
    res.status = answer.status;
    for (auto& [name, value] : answer.headers) {
      if (name != "Content-Type") res.set_header(name, value);
    }
    res.set_content(std::move(answer.body), answer.headers.front().second);
  });
}

// Signals end the bridge through the main queue; the thread that waits for them is the only one
// that receives them.
void start_signal_watcher(MainQueue& main_queue) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  std::thread([set, &main_queue] {
    int sig = 0;
    sigwait(&set, &sig);
    main_queue.quit();
  }).detach();
}

}  // namespace

int main(int argc, char** argv) {
  auto options = parse_bridge_options(argc, argv);
  if (!options) {
    std::cerr << "quorin-bridge: " << options.error() << "\n" << kBridgeUsage;
    return 2;
  }
  auto site = Site::load(options->dist);
  if (!site) {
    std::cerr << "quorin-bridge: " << site.error() << "\n";
    return 1;
  }

  MainQueue main_queue;
  start_signal_watcher(main_queue);
  auto app = HeadlessApp::start(options->tool, command_table());
  if (!app) {
    std::cerr << app.error() << "\n";
    return 101;
  }

  Bridge bridge{options->token.empty() ? ipc::make_launch_key() : options->token, 0, std::move(*site), **app,
                main_queue};
  httplib::Server server;
  bridge.install_routes(server);
  bridge.port = options->port == 0 ? server.bind_to_any_port("127.0.0.1") : options->port;
  if (bridge.port <= 0 || (options->port != 0 && !server.bind_to_port("127.0.0.1", options->port))) {
    std::cerr << "quorin-bridge: cannot listen on 127.0.0.1:" << options->port << "\n";
    return 1;
  }
  ConnectionDeadlines deadlines(kConnectionTimeout, bridge.port);
  server.new_task_queue = [&deadlines] { return deadlines.make_task_queue(64); };
  std::thread listener([&server] { server.listen_after_bind(); });
  std::cout << "quorin-bridge listening on http://127.0.0.1:" << bridge.port << "/?token=" << bridge.token
            << std::endl;

  main_queue.run();

  bridge.stopping = true;
  bridge.hub->close();
  server.stop();
  listener.join();
  return 0;
}
