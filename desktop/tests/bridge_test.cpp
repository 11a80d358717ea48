// The browser-test bridge's own logic: routing of messages to event streams, the reply that
// counts its channel messages, scripted dialogs, its command line and the files it serves.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "bridge_calls.hpp"
#include "bridge_dialogs.hpp"
#include "bridge_hub.hpp"
#include "bridge_options.hpp"
#include "bridge_protocol.hpp"
#include "bridge_site.hpp"
#include "commands/bind_all.hpp"
#include "ipc/assets.hpp"

namespace quorin::desktop::bridge {
namespace {

using namespace std::chrono_literals;

// Takes only what is already queued. With a zero timeout, next() gives nothing once the queue is
// empty, so a message that never came shows as a shorter list instead of a hanging test.
std::vector<std::string> drain(EventStream& stream) {
  std::vector<std::string> out;
  while (auto message = stream.next(0ms)) out.push_back(*message);
  return out;
}

TEST(BridgeProtocol, EventFramesKeepLineBreaksInsideTheirData) {
  // Each line break in the data, whether \n, \r\n or a lone \r, starts a new "data: " line, and
  // \r\n counts once. "a\r\nb\rc\n" therefore gives four data lines, the last one empty because
  // the text ends in a break. The last case shows that text shaped like another field stays data.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"event":"menu:about"})", "data: {\"event\":\"menu:about\"}\n\n"},
      {"", "data: \n\n"},
      {"a\nb", "data: a\ndata: b\n\n"},
      {"a\r\nb\rc\n", "data: a\ndata: b\ndata: c\ndata: \n\n"},
      {"x\n\nevent: fake", "data: x\ndata: \ndata: event: fake\n\n"},
  };
  for (const auto& [data, frame] : cases) EXPECT_EQ(sse_frame(data), frame) << data;
}

TEST(BridgeProtocol, OnlyLoopbackHostsOfThisPortAreServed) {
  EXPECT_TRUE(host_allowed("127.0.0.1:4000", 4000));
  EXPECT_TRUE(host_allowed("localhost:4000", 4000));
  // The whole host must match, port included. The right port under another name is refused, and so
  // is the right address without a port. A prefix comparison would let the last entry through.
  for (const char* host : {"127.0.0.1:4001", "127.0.0.1", "evil.example:4000", "", "127.0.0.1:4000.evil"}) {
    EXPECT_FALSE(host_allowed(host, 4000)) << host;
  }
}

TEST(BridgeHub, ChannelMessagesReachOnlyTheCallersStreamsAndEventsReachAll) {
  EventHub hub;
  auto page_a = hub.subscribe("a");
  auto page_b = hub.subscribe("b");
  EXPECT_TRUE(hub.send_to("a", "for a"));
  // False means that no stream took the message. The responder depends on this answer to leave
  // such messages out of its count.
  EXPECT_FALSE(hub.send_to("gone", "lost"));
  // An empty client name addresses every open stream, which is why both pages list this message
  // below.
  EXPECT_TRUE(hub.send_to("", "no client named"));
  EXPECT_EQ(hub.broadcast("event"), 2u);
  EXPECT_EQ(drain(*page_a), (std::vector<std::string>{"for a", "no client named", "event"}));
  EXPECT_EQ(drain(*page_b), (std::vector<std::string>{"no client named", "event"}));

  // Unsubscribing also closes the stream, so a reader still holding the shared pointer learns that
  // nothing more will come. The next broadcast then counts one stream instead of two.
  hub.unsubscribe(page_b);
  EXPECT_TRUE(page_b->closed());
  EXPECT_EQ(hub.broadcast("later"), 1u);
  hub.close();
  EXPECT_TRUE(page_a->closed());
  // A stream subscribed after close() starts out closed, so a page that connects late does not
  // wait for events that cannot arrive.
  EXPECT_TRUE(hub.subscribe("c")->closed());
}

// Messages travel over the event stream while the reply comes out of wait(), so the two can
// overtake each other. The count in the reply tells the receiver how many messages belong before
// it, here two.
TEST(BridgeResponder, ReplyCountsTheChannelMessagesSentBeforeIt) {
  auto hub = std::make_shared<EventHub>();
  auto page = hub->subscribe("page");
  BridgeResponder responder(hub, "page", 7);
  EXPECT_TRUE(responder.channel_message(3, R"("Hel")"));
  EXPECT_TRUE(responder.channel_message(3, R"("lo")"));
  responder.reply(ipc::Reply::success(ipc::Json(nullptr)));
  // The first reply settles the call. The second one is dropped, and a channel message after it is
  // refused, so the count stays at 2 and "late" never shows up in the page's stream.
  responder.reply(ipc::Reply::error("a second reply is dropped"));
  EXPECT_FALSE(responder.channel_message(3, R"("late")"));

  std::atomic<bool> stopping = false;
  EXPECT_EQ(responder.wait(stopping), R"({"ok":true,"value":null,"channelMessages":2})");
  EXPECT_EQ(drain(*page), (std::vector<std::string>{R"({"channel":3,"call":7,"message":"Hel"})",
                                                    R"({"channel":3,"call":7,"message":"lo"})"}));
}

// The hub has no subscriber called "closed-page", so the message is refused and the count stays 0.
// A page told to expect it would wait for something that was never delivered.
TEST(BridgeResponder, MessagesThatReachNoPageAreNotCountedAndStoppingEndsTheWait) {
  auto hub = std::make_shared<EventHub>();
  BridgeResponder responder(hub, "closed-page", 1);
  EXPECT_FALSE(responder.channel_message(1, "1"));
  std::atomic<bool> stopping = true;
  EXPECT_EQ(responder.wait(stopping), std::nullopt);
  // A stored reply wins over the stop flag: the same wait that gave nothing a moment ago now
  // returns the reply, although stopping is still true.
  responder.reply(ipc::Reply::error("failed"));
  EXPECT_EQ(responder.wait(stopping), R"({"ok":false,"error":"failed","channelMessages":0})");
}

TEST(BridgeResponder, ABinaryCallGetsBytesAndTextAsTheRawBodyALoneJsonCallALongTextAndEverythingElseJson) {
  struct Case {
    // Decides which values may leave the JSON reply and travel as a separate body. All moves bytes
    // and text out, LongText moves only long text, and None keeps everything in the JSON.
    RawReplies raw_values;
    ipc::Reply reply;
    std::string json;
    // Empty when the value stays inside the JSON. When it moves out, the JSON loses its "value"
    // field, and text is marked with "text":true so the receiver can tell it from bytes.
    std::optional<std::string> body;
    std::string_view type;
  };
  // The two lengths sit on either side of the limit: under LongText, 65536 characters go out as a
  // raw body and 65535 stay in the JSON.
  const std::string long_text(64 * 1024, 'x');
  const std::string short_text(64 * 1024 - 1, 'x');
  // Objects and errors stay JSON even under All. The expected bytes are built with an explicit
  // length of 3, because their leading zero would otherwise end the string at once.
  const std::vector<Case> cases = {
      {RawReplies::All, ipc::Reply::success(ipc::Bytes{{0, 'A', 255}}), R"({"ok":true,"channelMessages":0})",
       std::string("\0A\xff", 3), "application/octet-stream"},
      {RawReplies::All, ipc::Reply::success(ipc::Json("é \"q\"")), R"({"ok":true,"channelMessages":0,"text":true})",
       "é \"q\"", "text/plain; charset=utf-8"},
      {RawReplies::All, ipc::Reply::success(ipc::Json{{"a", 1}}), R"({"ok":true,"value":{"a":1},"channelMessages":0})", {},
       ""},
      {RawReplies::All, ipc::Reply::error("failed"), R"({"ok":false,"error":"failed","channelMessages":0})", {}, ""},
      {RawReplies::None, ipc::Reply::success(ipc::Bytes{{1, 2}}), R"({"ok":true,"value":[1,2],"channelMessages":0})", {},
       ""},
      {RawReplies::None, ipc::Reply::success(ipc::Json(long_text)),
       R"({"ok":true,"value":")" + long_text + R"(","channelMessages":0})", {}, ""},
      {RawReplies::LongText, ipc::Reply::success(ipc::Json(long_text)), R"({"ok":true,"channelMessages":0,"text":true})",
       long_text, "text/plain; charset=utf-8"},
      {RawReplies::LongText, ipc::Reply::success(ipc::Json(short_text)),
       R"({"ok":true,"value":")" + short_text + R"(","channelMessages":0})", {}, ""},
      {RawReplies::LongText, ipc::Reply::success(ipc::Bytes{{1, 2}}), R"({"ok":true,"value":[1,2],"channelMessages":0})",
       {}, ""},
  };
  for (const auto& c : cases) {
    BridgeResponder responder(std::make_shared<EventHub>(), "page", 1, c.raw_values);
    responder.reply(c.reply);
    std::atomic<bool> stopping = false;
    EXPECT_EQ(responder.wait(stopping), c.json);
    const auto raw = responder.take_raw_body();
    // A missing body must compare equal to the empty optional, and a missing content type to "".
    // Only the first 60 characters are printed on failure, since some of these replies are over 64
    // KiB long.
    EXPECT_EQ(raw ? std::optional(raw->data) : std::nullopt, c.body) << c.json.substr(0, 60);
    EXPECT_EQ(raw ? raw->content_type : "", c.type) << c.json.substr(0, 60);
  }
}

// Joins the text without escaping, so the key and the command must not contain quotes or
// backslashes.
std::string posted_call(const std::string& key, int id, const std::string& cmd) {
  return R"({"key":")" + key + R"(","id":)" + std::to_string(id) + R"(,"cmd":")" + cmd + R"(","args":{}})";
}

TEST(CallBatch, ReadsOneCallPerLineAndRefusesTheWholeBatchForOneBadLine) {
  const std::string good = posted_call("k", 4, "a") + "\n" + posted_call("k", 9, "b");
  auto calls = read_batch(good, "k");
  ASSERT_TRUE(calls) << calls.error().text;
  ASSERT_EQ(calls->size(), 2u);
  // The ids come from the calls themselves and not from their position: 4 and 9 are kept as sent.
  EXPECT_EQ((*calls)[0].id, 4u);
  EXPECT_EQ((*calls)[1].cmd, "b");

  const auto forbidden = read_batch(posted_call("k", 1, "a") + "\n" + posted_call("wrong", 2, "b"), "k");
  ASSERT_FALSE(forbidden);
  EXPECT_EQ(forbidden.error().kind, ipc::WireError::Forbidden);
  // A bad key anywhere refuses the batch, even after a malformed line.
  EXPECT_EQ(read_batch("{\n" + posted_call("wrong", 2, "b"), "k").error().kind, ipc::WireError::Forbidden);

  // The single-call reader supplies the expected wording, so the table checks that a batch adds
  // only "call N: " in front, with N counted from 1.
  const auto single = ipc::read_posted_message("{", "k");
  ASSERT_FALSE(single);
  // Line breaks separate calls and do not end them. An empty body is one empty call and fails as
  // call 1, while a break after the last call opens an empty call 2. A message with the right key
  // but no command is refused as well.
  const std::pair<std::string, std::string> malformed[] = {
      {posted_call("k", 1, "a") + "\n{", "call 2: " + single.error().text},
      {"", "call 1: " + ipc::read_posted_message("", "k").error().text},
      {posted_call("k", 1, "a") + "\n", "call 2: " + ipc::read_posted_message("", "k").error().text},
      {R"({"key":"k","log":"page error"})", "call 1: not a call"},
  };
  for (const auto& [body, text] : malformed) {
    const auto result = read_batch(body, "k");
    ASSERT_FALSE(result) << body;
    EXPECT_EQ(result.error().kind, ipc::WireError::Malformed) << body;
    EXPECT_EQ(result.error().text, text) << body;
  }
}

TEST(CallBatch, HandsOutEachReplyByItsIdAsSoonAsItsCallFinishes) {
  auto hub = std::make_shared<EventHub>();
  auto page = hub->subscribe("page");
  CallBatch batch(hub, "page");
  // add() gives out one responder per call, and next() later returns whichever has finished. The
  // id travels with the reply because the order of replies no longer tells which call they answer.
  auto slow = batch.add(3);
  auto quick = batch.add(8);
  std::atomic<bool> stopping = false;

  EXPECT_TRUE(quick->channel_message(5, "1"));
  quick->reply(ipc::Reply::error("failed"));
  // The slow call, sent first, is still running.
  EXPECT_EQ(batch.next(stopping), R"({"id":8,"reply":{"ok":false,"error":"failed","channelMessages":1}})"
                                  "\n");
  EXPECT_EQ(drain(*page), (std::vector<std::string>{R"({"channel":5,"call":8,"message":1})"}));

  // The reply comes from another thread, so next() may already be waiting when it arrives. Both
  // orders must give the same line.
  std::thread worker([&] { slow->reply(ipc::Reply::success(ipc::Json("done"))); });
  EXPECT_EQ(batch.next(stopping), R"({"id":3,"reply":{"ok":true,"value":"done","channelMessages":0}})"
                                  "\n");
  worker.join();
  // With every call answered, nothing is left to wait for, so next() ends the batch without the
  // stop flag. The batch below ends the same way with a call still open, but only because stopping
  // is set.
  EXPECT_EQ(batch.next(stopping), std::nullopt);

  CallBatch unanswered(hub, "page");
  unanswered.add(1);
  stopping = true;
  EXPECT_EQ(unanswered.next(stopping), std::nullopt);
}

TEST(ScriptedDialogs, AnswersInQueueOrderThenCancelsAndKeepsEveryCall) {
  ScriptedDialogs dialogs;
  // Open and save have separate queues, and a null entry is a scripted cancel. The second open
  // below uses up that null, and the third finds the queue empty and is cancelled too.
  ASSERT_TRUE(dialogs.queue(R"({"open": ["/notes/a.md", null], "save": ["/out.html"]})"));
  EXPECT_EQ(dialogs.answer("plugin:dialog|open", R"({"multiple":false})"), ipc::Json("/notes/a.md"));
  EXPECT_EQ(dialogs.answer("plugin:dialog|save", ""), ipc::Json("/out.html"));
  EXPECT_EQ(dialogs.answer("plugin:dialog|open", R"({"directory":true})"), ipc::Json(nullptr));
  EXPECT_EQ(dialogs.answer("plugin:dialog|open", ""), ipc::Json(nullptr));
  // No value at all means that this dialog is not scripted, unlike JSON null, which means
  // cancelled. The call is also missing from the record below, which holds the four open and save
  // calls, with empty options written as {}.
  EXPECT_EQ(dialogs.answer("plugin:dialog|message", ""), std::nullopt);
  EXPECT_EQ(dialogs.calls().dump(),
            R"([{"dialog":"open","options":{"multiple":false}},{"dialog":"save","options":{}},)"
            R"({"dialog":"open","options":{"directory":true}},{"dialog":"open","options":{}}])");

  // A script must be an object whose values are lists, so a bare path is refused even under a
  // known dialog name.
  for (const char* bad : {"[]", "{\"open\": \"/a.md\"}", "not json"}) EXPECT_FALSE(dialogs.queue(bad)) << bad;
}

std::expected<BridgeOptions, std::string> parse(std::vector<const char*> argv) {
  // The parser expects the program name first, as main() receives it. The list is taken by value,
  // so inserting here leaves the caller's table unchanged.
  argv.insert(argv.begin(), "quorin-bridge");
  return parse_bridge_options(static_cast<int>(argv.size()), argv.data());
}

TEST(BridgeOptions, ReadsEveryOptionAndHandsTheRestToTheStartUpHook) {
  // Everything after "--" is passed on unread: the second "--port" does not disturb the 8123 set
  // before it. The separator is dropped and the program name stays in front.
  auto options = parse({"--dist", "d", "--port", "8123", "--token", "t", "--credential-store=memory", "--", "--port",
                        "n.md"});
  ASSERT_TRUE(options) << options.error();
  EXPECT_EQ(options->dist, "d");
  EXPECT_EQ(options->port, 8123);
  EXPECT_EQ(options->token, "t");
  EXPECT_EQ(options->tool.settings.credential_store, CredentialStoreKind::Memory);
  EXPECT_EQ(options->tool.command_line, (std::vector<std::string>{"quorin-bridge", "--port", "n.md"}));

  // The port must be a number from its first character to its last and fit in 16 bits, so both
  // "8x" and 70000 fail. A file name is accepted only after "--".
  const std::pair<std::vector<const char*>, std::string> refused[] = {
      {{}, "--dist is required"},
      {{"--dist"}, "--dist needs a value"},
      {{"--dist", "d", "--port", "70000"}, "invalid port: 70000"},
      {{"--dist", "d", "--port", "8x"}, "invalid port: 8x"},
      {{"--dist", "d", "--token", ""}, "--token must not be empty"},
      {{"--dist", "d", "--credential-store=file"}, "unknown argument: --credential-store=file"},
      {{"--dist", "d", "extra.md"}, "unknown argument: extra.md"},
  };
  for (const auto& [argv, error] : refused) {
    auto result = parse(argv);
    ASSERT_FALSE(result) << error;
    EXPECT_EQ(result.error(), error);
  }
}

// Gives each test its own folder, named after the run's seed and the test. A run that was cut
// short can leave a folder of the same name behind, so SetUp removes it before creating a new one.
class BridgeSite : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("quorin-bridge-site-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "assets");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // Creates no folders, so paths must lie in the root or in "assets". The temporary stream closes
  // at the end of the statement, so the file is complete before a site is loaded.
  void write(const std::string& rel, const std::string& text) { std::ofstream(dir_ / rel) << text; }
  std::filesystem::path dir_;
};

TEST_F(BridgeSite, ServesTheBuiltFilesByTheWindowsRuleWithItsPolicy) {
  write("index.html", "<!doctype html>");
  write("assets/main.js", "export {}");
  auto site = Site::load(dir_.string());
  ASSERT_TRUE(site) << site.error();

  // Compares names exactly, including case. A header that is absent reads as "", so it fails the
  // comparison instead of stopping the test.
  const auto header = [](const SiteResponse& r, std::string_view name) {
    for (const auto& [n, v] : r.headers) {
      if (n == name) return v;
    }
    return std::string();
  };
  const auto js = site->get("/assets/main.js");
  EXPECT_EQ(js.status, 200);
  EXPECT_EQ(js.body, "export {}");
  EXPECT_EQ(header(js, "Content-Type"), "text/javascript; charset=utf-8");
  EXPECT_EQ(header(js, "Content-Security-Policy"), ipc::kContentSecurityPolicy);

  // Paths that match no built file, including those that try to climb out of the folder, get the
  // start page and its HTML type.
  for (const char* path : {"/", "", "/missing", "/../index.html", "/assets/../../etc/passwd"}) {
    const auto page = site->get(path);
    EXPECT_EQ(page.body, "<!doctype html>") << path;
    EXPECT_EQ(header(page, "Content-Type"), "text/html; charset=utf-8") << path;
  }
  // The call endpoint is exempt from that fallback. A request that ends up here gets a 404, not a
  // page that would look like a success.
  EXPECT_EQ(site->get("/__ipc").status, 404);
}

TEST_F(BridgeSite, RefusesAFolderWithoutAStartPage) {
  write("assets/main.js", "");
  // The folder exists and has an asset, yet loading fails for want of index.html. A folder that
  // does not exist fails the same way.
  EXPECT_FALSE(Site::load(dir_.string()));
  EXPECT_FALSE(Site::load((dir_ / "absent").string()));
}

TEST(BridgeRelay, AnswersThroughTheDispatcherWithThePendingOpenPath) {
  ToolOptions options;
  options.settings.credential_store = CredentialStoreKind::Memory;
  // The first Markdown path after the program name becomes the pending one, whatever the case of
  // its extension. "notes.txt" is passed over, and "other.md" is not kept for later, as the second
  // take below returns null.
  options.command_line = {"quorin-bridge", "notes.txt", "Day.MARKDOWN", "other.md"};
  auto app = HeadlessApp::start(options, command_table());
  ASSERT_TRUE(app) << app.error();

  const auto call = [&](std::string_view cmd) {
    // The responder is shared with the relay so that it lives until the reply, whichever thread
    // sends it. If no reply came, the empty string would fail the comparison.
    auto responder = std::make_shared<BridgeResponder>(std::make_shared<EventHub>(), "", 1);
    relay_call((*app)->dispatcher(), cmd, ipc::RawArgs(), responder);
    std::atomic<bool> stopping = false;
    return responder->wait(stopping).value_or("");
  };
  EXPECT_EQ(call("take_pending_open"), R"({"ok":true,"value":"Day.MARKDOWN","channelMessages":0})");
  EXPECT_EQ(call("take_pending_open"), R"({"ok":true,"value":null,"channelMessages":0})");
  EXPECT_EQ(call("nope"), R"({"ok":false,"error":"Command nope not found","channelMessages":0})");
}

}  // namespace
}  // namespace quorin::desktop::bridge
