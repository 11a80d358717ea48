/*
 * Drives the dispatcher from a command name and JSON arguments to the reply line. Most tests bind
 * every command to an echo, so the reply shows what a body would have received; others bind bodies
 * that throw, fail, record their thread or read the state. The fixture keeps the state, the
 * runtime and the latest responder, and each call waits for its reply before the test goes on.
 * Replies are compared as whole lines, so the error wording is part of what is checked.
 */
#include "ipc/dispatcher.hpp"

#include <gtest/gtest.h>

#include <new>
#include <set>
#include <stdexcept>
#include <thread>

#include "audio/channel.hpp"
#include "commands/state.hpp"
#include "ipc_test_support.hpp"

namespace quorin::desktop {
namespace {

using ipc::ArgKind;
using ipc::Json;
using testing::RecordingResponder;

// Answers with every decoded argument, so a test sees what the body would have received.
Json echo(ipc::Args& args, const ipc::Command& command) {
  Json out = Json::object();
  // Reads the arguments in the order the command declares them, so the first one that fails to
  // decode settles the reply and later ones are not looked at.
  for (const ipc::ArgSpec& spec : command.args) {
    const std::string key(spec.key);
    switch (spec.kind) {
      case ArgKind::Text: out[key] = args.text(key); break;
      // An optional argument that is absent and one that is null both echo as null.
      case ArgKind::OptionalText: {
        const auto& text = args.optional_text(key);
        out[key] = text ? Json(*text) : Json(nullptr);
        break;
      }
      case ArgKind::TextList: out[key] = args.text_list(key); break;
      case ArgKind::Bytes: out[key] = args.bytes(key); break;
      case ArgKind::Flag: out[key] = args.flag(key); break;
      case ArgKind::OptionalFlag: {
        const auto flag = args.optional_flag(key);
        out[key] = flag ? Json(*flag) : Json(nullptr);
        break;
      }
      case ArgKind::EditList:
        // Starting from an array makes an empty list echo as [] and not as null. Each edit is
        // written as [start, end, replacement], whichever form it was sent in.
        out[key] = Json::array();
        for (const auto& e : args.edits(key)) out[key].push_back({e.start, e.end, e.replacement});
        break;
      case ArgKind::WorkspaceConfig: out[key] = ipc::workspace_config_json(args.workspace_config(key)); break;
      case ArgKind::ChatMsgList:
        out[key] = Json::array();
        for (const auto& m : args.chat_messages(key)) out[key].push_back({m.role, m.content});
        break;
      case ArgKind::Channel:
        // Sends a message before the body returns, so that a test can check that it arrives ahead
        // of the reply.
        args.channel(key).send("piece");
        out[key] = args.channel(key).id();
        break;
    }
  }
  return out;
}

ipc::CommandTable echo_table() {
  const ipc::CommandTable surface = ipc::CommandTable::surface();
  ipc::CommandTable table = surface;
  // Walks the untouched copy while binding in the other, so the list being read is not the one
  // being changed. Each body captures its command by value, since the loop's reference does not
  // outlive this function.
  for (const ipc::Command& command : surface.commands()) {
    table.bind(command.name, [command](ipc::Args& args, ipc::CommandContext&) -> ipc::Outcome { return echo(args, command); });
  }
  return table;
}

// Holds what each dispatcher needs. The runtime is declared after the state and is therefore
// destroyed first, so tasks that are still finishing do not lose the state they work on.
class DispatcherTest : public ::testing::Test {
 protected:
  // One call; returns its single reply line (channel messages are in the responder).
  std::string call(ipc::Dispatcher& d, std::string_view cmd, std::string args_json) {
    auto raw = ipc::RawArgs::parse(std::move(args_json));
    // This text and "not handled" below cannot be mistaken for a reply line, so a call that never
    // reached a body fails its comparison clearly.
    if (!raw) return "unparsable: " + raw.error();
    return call_raw(d, cmd, std::move(*raw));
  }
  std::string call_raw(ipc::Dispatcher& d, std::string_view cmd, ipc::RawArgs raw) {
    // A new responder for each call keeps counts and channel messages apart. When invoke() returns
    // false no reply will follow, so waiting for one would hang.
    last = std::make_shared<RecordingResponder>();
    if (!d.invoke(cmd, std::move(raw), last)) return "not handled";
    return last->wait_reply();
  }

  std::unique_ptr<AppState> state = make_app_state(audio::AudioSender());
  ipc::Runtime runtime;
  std::shared_ptr<RecordingResponder> last;
};

// Takes finished JSON and inserts it as it is, so text values must bring their own quotes. err()
// uses the real encoder instead, which does the escaping for messages that contain quotes.
std::string ok(std::string_view value) { return "{\"ok\":true,\"value\":" + std::string(value) + "}"; }
std::string err(std::string_view text) { return ipc::encode_reply_line(ipc::Reply::error(std::string(text))); }
// Decoding errors have two layers: the outer part names the argument and the command, the inner
// part says what was wrong with the value.
std::string bad_arg(std::string_view key, std::string_view cmd, std::string_view inner) {
  return err("invalid args `" + std::string(key) + "` for command `" + std::string(cmd) + "`: " + std::string(inner));
}

TEST_F(DispatcherTest, SurfaceListsEveryCommandOnceWithTheFourAsyncOnes) {
  std::set<std::string_view> names;
  std::set<std::string_view> async;
  const ipc::CommandTable surface = ipc::CommandTable::surface();
  for (const ipc::Command& c : surface.commands()) {
    // insert() reports false for a name that is already in the set, so a command listed twice
    // fails here by name.
    EXPECT_TRUE(names.insert(c.name).second) << c.name;
    EXPECT_GE(c.name.size(), 7u);
    EXPECT_LE(c.name.size(), 24u);
    if (c.async) async.insert(c.name);
  }
  // Adding or removing a command means changing this count, and an async command must also be
  // added to the set below.
  EXPECT_EQ(names.size(), 55u);
  EXPECT_EQ(async, (std::set<std::string_view>{"ai_ollama_models", "ai_chat", "ai_chat_stream", "separate_vocals"}));
}

TEST_F(DispatcherTest, NamesMatchExactly) {
  ipc::Dispatcher d(echo_table(), *state, runtime);
  // Every real command is bound, so these fail on the name alone: wrong case, outer spaces, one
  // letter short, one letter long, empty, or a plugin command.
  for (const char* name : {"Load_Document", "load_document ", " load_document", "load_documen", "load_documents", "",
                           "LOAD_DOCUMENT", "plugin:dialog|open"}) {
    EXPECT_EQ(call(d, name, R"({"path":"a"})"), "not handled") << name;
  }
  // The dispatcher sends nothing for an unknown name. It returns false, and the caller can build
  // the answer from this text.
  EXPECT_EQ(ipc::Dispatcher::not_found_text("Load_Document"), "Command Load_Document not found");
}

struct DecodeCase {
  const char* cmd;
  // Kept as raw JSON text because some cases repeat a key, which a JSON object built in code could
  // not express.
  const char* args;
  std::string reply;
};

// When a key is repeated, the last value counts, even if an earlier one was unusable: bytes "x"
// followed by [1] is accepted, and the reverse is refused. Unknown keys are ignored. Decoding
// stops at the first bad argument, so a missing "tags" is reported although "pinned" is also
// wrong.
TEST_F(DispatcherTest, DecodesEachArgumentKindOrRefusesIt) {
  const std::string u8 = "expected u8";
  // Records may be sent as objects or as arrays in field order. An object may carry extra fields,
  // but an edit sent as an array must have exactly three elements, so both two and four are
  // refused. Settings are more lenient: [true] sets only lineNumbers, and the rest take defaults
  // such as fontSize 16 and tabSize 2. Null is accepted for optional text but not for lists, flags
  // or channels.
  const DecodeCase cases[] = {
      // text
      {"load_document", R"({"path":"a\"b\u00e9"})", ok(R"({"path":"a\"bé"})")},
      {"load_document", R"({})", bad_arg("path", "load_document", "command load_document missing required key path")},
      {"load_document", R"({"path":5})", bad_arg("path", "load_document", "invalid type: integer `5`, expected a string")},
      {"load_document", R"({"path":null})", bad_arg("path", "load_document", "invalid type: null, expected a string")},
      {"load_document", R"({"path":"x","path":"y"})", ok(R"({"path":"y"})")},
      {"vault_status", R"({"path":"ignored"})", ok("{}")},
      // optional text, list of text, flag; arguments read in order, stopping at the first bad one
      {"set_note_meta", R"({"path":"p","tags":["a"],"pinned":true})", ok(R"({"path":"p","tags":["a"],"status":null,"pinned":true})")},
      {"set_note_meta", R"({"path":"p","tags":[],"status":null,"pinned":false})", ok(R"({"path":"p","tags":[],"status":null,"pinned":false})")},
      {"set_note_meta", R"({"path":"p","tags":[],"status":"done","pinned":false})", ok(R"({"path":"p","tags":[],"status":"done","pinned":false})")},
      {"set_note_meta", R"({"path":"p","tags":[],"status":3,"pinned":false})", bad_arg("status", "set_note_meta", "invalid type: integer `3`, expected a string")},
      {"set_note_meta", R"({"path":"p","pinned":"never read"})", bad_arg("tags", "set_note_meta", "command set_note_meta missing required key tags")},
      {"set_note_meta", R"({"path":5,"tags":7})", bad_arg("path", "set_note_meta", "invalid type: integer `5`, expected a string")},
      {"set_note_meta", R"({"path":"p","tags":"a","pinned":true})", bad_arg("tags", "set_note_meta", "invalid type: string \"a\", expected a sequence")},
      {"set_note_meta", R"({"path":"p","tags":["a",1],"pinned":true})", bad_arg("tags", "set_note_meta", "invalid type: integer `1`, expected a string")},
      {"set_note_meta", R"({"path":"p","tags":[],"pinned":1})", bad_arg("pinned", "set_note_meta", "invalid type: integer `1`, expected a boolean")},
      {"set_note_meta", R"({"path":"p","tags":[],"pinned":null})", bad_arg("pinned", "set_note_meta", "invalid type: null, expected a boolean")},
      // bytes
      {"write_bytes", R"({"path":"p","bytes":[0, 255]})", ok(R"({"path":"p","bytes":[0,255]})")},
      {"write_bytes", R"({"path":"p","bytes":[]})", ok(R"({"path":"p","bytes":[]})")},
      {"write_bytes", R"({"path":"p","bytes":[256]})", bad_arg("bytes", "write_bytes", "invalid value: integer `256`, " + u8)},
      {"write_bytes", R"({"path":"p","bytes":[-1]})", bad_arg("bytes", "write_bytes", "invalid value: integer `-1`, " + u8)},
      {"write_bytes", R"({"path":"p","bytes":[1.0]})", bad_arg("bytes", "write_bytes", "invalid type: floating point `1.0`, " + u8)},
      {"write_bytes", R"({"path":"p","bytes":"abc"})", bad_arg("bytes", "write_bytes", "invalid type: string \"abc\", expected a sequence")},
      {"write_bytes", R"({"path":"p","bytes":null})", bad_arg("bytes", "write_bytes", "invalid type: null, expected a sequence")},
      {"write_bytes", R"({"path":"p"})", bad_arg("bytes", "write_bytes", "command write_bytes missing required key bytes")},
      {"write_bytes", R"({"path":"p","bytes":[1],"bytes":"x"})", bad_arg("bytes", "write_bytes", "invalid type: string \"x\", expected a sequence")},
      {"write_bytes", R"({"path":"p","bytes":"x","bytes":[1]})", ok(R"({"path":"p","bytes":[1]})")},
      {"write_bytes", R"({"path":"p","bytes":[1,[2]]})", bad_arg("bytes", "write_bytes", "invalid type: sequence, " + u8)},
      // records
      {"save_document", R"({"path":"p","original":"o","edits":[{"start":1,"end":2,"replacement":"x","extra":0},[3,4,"y"]]})",
       ok(R"({"path":"p","original":"o","edits":[[1,2,"x"],[3,4,"y"]]})")},
      {"save_document", R"({"path":"p","original":"o","edits":[[1,2]]})", bad_arg("edits", "save_document", "invalid length 2, expected struct EditDto with 3 elements")},
      {"save_document", R"({"path":"p","original":"o","edits":[[1,2,"x",4]]})", bad_arg("edits", "save_document", "invalid length 4, expected fewer elements in array")},
      {"save_document", R"({"path":"p","original":"o","edits":{}})", bad_arg("edits", "save_document", "invalid type: map, expected a sequence")},
      {"save_workspace_config", R"({"root":"r","config":[{"t":"#fff"},[true]]})",
       ok(R"({"root":"r","config":{"tagColors":{"t":"#fff"},"editor":{"lineNumbers":true,"highlightWhitespace":false,"rectangularSelection":false,"theme":"","fontSize":16,"fontFamily":"","tabSize":2,"lineWrap":true,"modalEditing":""}}})")},
      {"save_workspace_config", R"({"root":"r","config":null})", bad_arg("config", "save_workspace_config", "invalid type: null, expected struct WorkspaceConfig")},
      {"ai_chat", R"({"provider":"p","model":"m","apiKey":null,"system":"s","messages":[{"role":"user","content":"hi"},["assistant","yo"]]})",
       ok(R"({"provider":"p","model":"m","baseUrl":null,"apiKey":null,"system":"s","messages":[["user","hi"],["assistant","yo"]]})")},
      {"ai_chat", R"({"provider":"p","model":"m"})", bad_arg("messages", "ai_chat", "command ai_chat missing required key messages")},
      {"ai_chat", R"({"provider":"p","model":"m","messages":[{"role":"user"}]})", bad_arg("messages", "ai_chat", "missing field `content`")},
      {"ai_chat", R"({"provider":1,"model":"m","messages":[]})", bad_arg("provider", "ai_chat", "invalid type: integer `1`, expected a string")},
      {"save_document", R"({"path":"p","original":"o","edits":null})", bad_arg("edits", "save_document", "invalid type: null, expected a sequence")},
      {"save_workspace_config", R"({"root":"r"})", bad_arg("config", "save_workspace_config", "command save_workspace_config missing required key config")},
      {"ai_chat", R"({"provider":"p","model":"m","messages":null})", bad_arg("messages", "ai_chat", "invalid type: null, expected a sequence")},
      {"set_note_meta", R"({"path":"p","tags":null,"pinned":true})", bad_arg("tags", "set_note_meta", "invalid type: null, expected a sequence")},
      // channel
      {"ai_chat_stream", R"({"provider":"p","model":"m","messages":[]})", bad_arg("onChunk", "ai_chat_stream", "command ai_chat_stream missing required key onChunk")},
      {"ai_chat_stream", R"({"provider":"p","model":"m","messages":[],"onChunk":null})", bad_arg("onChunk", "ai_chat_stream", "invalid type: null, expected a channel reference")},
      {"ai_chat_stream", R"({"provider":"p","model":"m","messages":[],"onChunk":{"__channel__":7}})",
       ok(R"({"provider":"p","model":"m","baseUrl":null,"apiKey":null,"system":null,"messages":[],"onChunk":7})")},
      {"ai_chat_stream", R"({"provider":"p","model":"m","messages":[],"onChunk":"7"})", bad_arg("onChunk", "ai_chat_stream", "invalid type: string \"7\", expected a channel reference")},
      {"ai_chat_stream", R"({"provider":"p","model":"m","messages":[],"onChunk":{"__channel__":-1}})", bad_arg("onChunk", "ai_chat_stream", "invalid value: integer `-1`, expected u64")},
      {"ai_chat_stream", R"({"provider":"p","model":"m","messages":[],"onChunk":{}})", bad_arg("onChunk", "ai_chat_stream", "missing field `__channel__`")},
      // a body that is not an object: every argument absent
      {"load_document", R"(["a"])", bad_arg("path", "load_document", "command load_document missing required key path")},
      {"ai_ollama_models", "null", ok(R"({"baseUrl":null,"apiKey":null})")},
  };
  // One dispatcher serves all the cases, so a refused call must leave nothing behind that changes
  // the next one.
  ipc::Dispatcher d(echo_table(), *state, runtime);
  for (const DecodeCase& c : cases) EXPECT_EQ(call(d, c.cmd, c.args), c.reply) << c.cmd << " " << c.args;
}

TEST_F(DispatcherTest, ChannelMessagesComeBeforeTheReply) {
  ipc::Dispatcher d(echo_table(), *state, runtime);
  call(d, "ai_chat_stream", R"({"provider":"p","model":"m","messages":[],"onChunk":{"__channel__":3}})");
  const auto lines = last->lines();
  // One line for the channel message and one for the reply. The message is JSON, which is why its
  // text is still in quotes below.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "channel 3: \"piece\"");
}

TEST_F(DispatcherTest, BytesPayloadFailsEveryArgument) {
  ipc::Dispatcher d(echo_table(), *state, runtime);
  // invoke() takes the arguments over, so each call gets a newly made payload.
  const auto payload = [] { return ipc::RawArgs::bytes_payload({1, 2, 3}); };
  EXPECT_EQ(call_raw(d, "write_bytes", payload()),
            bad_arg("path", "write_bytes", "command write_bytes expected a value for key path but the IPC call used a bytes payload"));
  // Even an optional argument fails here. A payload of plain bytes has no keys at all, and that is
  // not treated as the key being absent.
  EXPECT_EQ(call_raw(d, "ai_ollama_models", payload()),
            bad_arg("baseUrl", "ai_ollama_models",
                    "command ai_ollama_models expected a value for key baseUrl but the IPC call used a bytes payload"));
  // A command without arguments has nothing to decode, so the same payload does it no harm.
  EXPECT_EQ(call_raw(d, "stop_audio", payload()), ok("{}"));
}

TEST_F(DispatcherTest, ArgumentsDecodeAlikeEachTimeTheyAreRead) {
  ipc::Dispatcher d(echo_table(), *state, runtime);
  // Each call works on a copy of this constant value, so decoding must not use up anything that
  // the second copy needs.
  const auto raw = *ipc::RawArgs::parse(R"({"path":"p","bytes":[3, 4]})");
  const std::string expected = ok(R"({"path":"p","bytes":[3,4]})");
  EXPECT_EQ(call_raw(d, "write_bytes", raw), expected);
  EXPECT_EQ(call_raw(d, "write_bytes", raw), expected);
}

TEST_F(DispatcherTest, BinaryBytesArgumentIsTakenAsIs) {
  ipc::Dispatcher d(echo_table(), *state, runtime);
  auto raw = *ipc::RawArgs::parse(R"({"path":"p","bytes":"replaced"})");
  // Bytes attached under a key replace the JSON value of that key. Without them the text
  // "replaced" would be refused, because a sequence is expected.
  raw.set_bytes("bytes", {7, 8});
  EXPECT_EQ(call_raw(d, "write_bytes", raw), ok(R"({"path":"p","bytes":[7,8]})"));
  // Attached bytes are not converted for an argument of another kind. The path is read before the
  // bytes, so its error is the one reported.
  raw.set_bytes("path", {1});
  EXPECT_EQ(call_raw(d, "write_bytes", raw), bad_arg("path", "write_bytes", "invalid type: byte array, expected a string"));
}

TEST_F(DispatcherTest, UnboundCommandsDecodeThenAnswerNotAvailable) {
  ipc::Dispatcher d(ipc::CommandTable::surface(), *state, runtime);
  // Arguments are decoded before the missing body is noticed. A good call therefore learns that
  // the command is not available, while a bad one, as on the next line, still gets its argument
  // error.
  EXPECT_EQ(call(d, "load_document", R"({"path":"a"})"), err("load_document: not available in this build"));
  EXPECT_EQ(call(d, "load_document", R"({})"), bad_arg("path", "load_document", "command load_document missing required key path"));
  EXPECT_EQ(call(d, "separate_vocals", R"({"inputPath":"a","outputPath":"b","modelPath":"c"})"),
            err("separate_vocals: not available in this build"));
}

TEST_F(DispatcherTest, EveryFailingBodyGetsExactlyOneReply) {
  struct Case {
    const char* cmd;
    const char* args;
    std::function<ipc::Outcome()> body;
    std::string reply;
  };
  // A thrown standard exception is reported with its own text and anything else as an unknown
  // exception, both marked as internal errors. A returned error goes out unchanged. The two kinds
  // of command must answer alike, though async ones run on a worker. In the last case the body
  // would succeed, but its argument is refused first.
  const Case cases[] = {
      {"load_document", R"({"path":"a"})", [] () -> ipc::Outcome { throw std::runtime_error("boom"); },
       err("load_document: internal error: boom")},
      {"load_document", R"({"path":"a"})", [] () -> ipc::Outcome { throw std::bad_alloc(); },
       err("load_document: internal error: std::bad_alloc")},
      {"load_document", R"({"path":"a"})", [] () -> ipc::Outcome { throw 5; }, err("load_document: internal error: unknown exception")},
      {"load_document", R"({"path":"a"})", [] () -> ipc::Outcome { return std::unexpected(std::string("No such file")); },
       err("No such file")},
      {"ai_ollama_models", "{}", [] () -> ipc::Outcome { throw std::runtime_error("worker boom"); },
       err("ai_ollama_models: internal error: worker boom")},
      {"ai_ollama_models", R"({"baseUrl":5})", [] () -> ipc::Outcome { return Json(nullptr); },
       bad_arg("baseUrl", "ai_ollama_models", "invalid type: integer `5`, expected a string")},
  };
  for (const Case& c : cases) {
    // Lives outside the inner block so that the responder can still be examined after the runtime
    // is gone.
    std::vector<std::shared_ptr<RecordingResponder>> responders;
    {
      // A runtime of its own, not the fixture's, can be ended inside the loop. Only then is it
      // certain that no second reply is still on its way when the replies are counted.
      ipc::Runtime own_runtime;
      ipc::CommandTable table = ipc::CommandTable::surface();
      table.bind(c.cmd, [&c](ipc::Args&, ipc::CommandContext&) { return c.body(); });
      ipc::Dispatcher d(std::move(table), *state, own_runtime);
      EXPECT_EQ(call(d, c.cmd, c.args), c.reply) << c.cmd;
      responders.push_back(last);
    }  // the runtime has finished every task here
    EXPECT_EQ(responders[0]->replies(), 1) << c.cmd;
  }
}

TEST_F(DispatcherTest, AsyncCommandsDecodeAndAnswerOnAWorker) {
  std::thread::id body_thread;
  ipc::CommandTable table = ipc::CommandTable::surface();
  table.bind("ai_chat", [&](ipc::Args&, ipc::CommandContext&) -> ipc::Outcome {
    // Written on the worker and read by the test only after the reply has arrived. The reply
    // follows the body's return, so the two accesses do not overlap.
    body_thread = std::this_thread::get_id();
    return Json("answer");
  });
  ipc::Dispatcher d(std::move(table), *state, runtime);
  EXPECT_EQ(call(d, "ai_chat", R"({"provider":"p","model":"m","messages":[]})"), ok("\"answer\""));
  EXPECT_NE(body_thread, std::this_thread::get_id());
}

TEST_F(DispatcherTest, BodiesReachTheProcessState) {
  ipc::CommandTable table = ipc::CommandTable::surface();
  table.bind("vault_status", [](ipc::Args&, ipc::CommandContext& ctx) -> ipc::Outcome {
    // The guard is tested before it is used and holds the lock until the body returns. The state
    // is new and no vault has been opened, so the answer is false.
    auto vault = ctx.state.vault.lock();
    return Json(vault && (*vault)->has_value());
  });
  ipc::Dispatcher d(std::move(table), *state, runtime);
  EXPECT_EQ(call(d, "vault_status", "{}"), ok("false"));
  // Binding does not add commands: a name that is not on the surface throws, so a misspelt name
  // shows up when the table is built and not when the page calls it.
  EXPECT_THROW(ipc::CommandTable::surface().bind("no_such_command", {}), std::logic_error);
}

}  // namespace
}  // namespace quorin::desktop
