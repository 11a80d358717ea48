/*
 * Takes a command call by name, decodes its arguments as the command table declares them, runs the
 * bound body and answers through the responder. The table starts with names and argument kinds
 * only; command groups bind the bodies before it moves into the dispatcher, where it is const and
 * shared. Plain commands run inside invoke on the calling thread, while those marked async go to
 * the runtime with their own hold on the table, arguments and responder. Failed results and
 * exceptions from decoding or from a body both end as error replies. Decoded arguments are typed
 * values, and asking for a wrong key or kind throws.
 */
#include "ipc/dispatcher.hpp"

#include <malloc.h>

#include <limits>
#include <mutex>
#include <new>
#include <stdexcept>

#include "ipc/json_text.hpp"

namespace quorin::desktop::ipc {
namespace {

using K = ArgKind;

// The whole surface in its fixed order; bodies are bound by the command groups.
std::vector<Command> surface_commands() {
  // Shared by ai_chat and ai_chat_stream, so an argument added here reaches both; the streaming
  // one only adds its channel.
  const std::vector<ArgSpec> chat = {{"provider", K::Text},         {"model", K::Text},
                                     {"baseUrl", K::OptionalText},  {"apiKey", K::OptionalText},
                                     {"system", K::OptionalText},   {"messages", K::ChatMsgList}};
  std::vector<ArgSpec> chat_stream = chat;
  chat_stream.push_back({"onChunk", K::Channel});
  // Arguments are decoded in the order listed, so with two bad ones the earlier is reported. The
  // keys must match those the bodies ask for. A closing true marks a command as async; without it
  // the body runs on the thread that calls invoke.
  return {
      {"load_document", {{"path", K::Text}}},
      {"save_document", {{"path", K::Text}, {"original", K::Text}, {"edits", K::EditList}}},
      {"render_fragment", {{"text", K::Text}}},
      {"render_html", {{"source", K::Text}}},
      {"analyze", {{"source", K::Text}, {"blocks", K::OptionalFlag}, {"outline", K::OptionalFlag}}},
      {"export_docx", {{"path", K::Text}, {"source", K::Text}}},
      {"set_note_meta", {{"path", K::Text}, {"tags", K::TextList}, {"status", K::OptionalText}, {"pinned", K::Flag}}},
      {"write_file", {{"path", K::Text}, {"contents", K::Text}, {"createNew", K::OptionalFlag}}},
      {"write_bytes", {{"path", K::Text}, {"bytes", K::Bytes}}},
      {"read_file_bytes", {{"path", K::Text}}},
      {"shred_file", {{"path", K::Text}}},
      {"encrypt_at_rest", {{"path", K::Text}, {"contents", K::Text}}},
      {"save_asset", {{"notePath", K::Text}, {"name", K::Text}, {"bytes", K::Bytes}}},
      {"import_asset", {{"notePath", K::Text}, {"srcPath", K::Text}}},
      {"asset_data_uri", {{"baseDir", K::Text}, {"rel", K::Text}}},
      {"load_workspace_config", {{"root", K::Text}}},
      {"save_workspace_config", {{"root", K::Text}, {"config", K::WorkspaceConfig}}},
      {"load_keymap", {{"root", K::Text}}},
      {"load_custom_css", {{"root", K::Text}}},
      {"list_vault", {{"root", K::Text}}},
      {"search_vault", {{"root", K::Text}, {"query", K::Text}}},
      {"get_vault_graph", {{"root", K::Text}}},
      {"get_or_create_daily_note", {{"root", K::Text}, {"date", K::Text}, {"folder", K::Text}, {"template", K::Text}}},
      {"note_is_protected", {{"path", K::Text}}},
      {"note_protect", {{"path", K::Text}, {"password", K::Text}}},
      {"note_unlock", {{"path", K::Text}, {"password", K::Text}}},
      {"note_save", {{"path", K::Text}, {"content", K::Text}}},
      {"note_lock", {{"path", K::Text}}},
      {"note_remove_protection", {{"path", K::Text}, {"password", K::Text}}},
      {"vault_exists", {{"root", K::Text}}},
      {"vault_legacy_present", {{"root", K::Text}}},
      {"vault_status", {}},
      {"vault_create", {{"root", K::Text}, {"passphrase", K::Text}}},
      {"vault_unlock", {{"root", K::Text}, {"passphrase", K::Text}}},
      {"vault_recover", {{"root", K::Text}, {"code", K::Text}}},
      {"vault_auto_unlock", {{"root", K::Text}}},
      {"vault_migrate", {{"root", K::Text}, {"passphrase", K::Text}}},
      {"vault_rotate", {{"newPassphrase", K::Text}}},
      {"vault_remember", {}},
      {"vault_forget", {{"root", K::Text}}},
      {"vault_lock", {}},
      {"vault_list", {}},
      {"vault_load", {{"rel", K::Text}}},
      {"vault_save", {{"rel", K::Text}, {"content", K::Text}}},
      {"vault_search", {{"query", K::Text}}},
      {"vault_delete", {{"rel", K::Text}}},
      {"vault_asset_data_uri", {{"rel", K::Text}}},
      {"take_pending_open", {}},
      {"play_audio", {{"bytes", K::Bytes}}},
      {"play_audio_bg", {{"bytes", K::Bytes}}},
      {"stop_audio", {}},
      {"separate_vocals", {{"inputPath", K::Text}, {"outputPath", K::Text}, {"modelPath", K::Text}}, true},
      {"ai_ollama_models", {{"baseUrl", K::OptionalText}, {"apiKey", K::OptionalText}}, true},
      {"ai_chat", chat, true},
      {"ai_chat_stream", chat_stream, true},
  };
}

// What a type error says the argument should have been.
std::string_view expected_text(ArgKind kind) {
  switch (kind) {
    case K::Text: case K::OptionalText: return "a string";
    case K::Flag: case K::OptionalFlag: return "a boolean";
    case K::WorkspaceConfig: return "struct WorkspaceConfig";
    case K::Channel: return "a channel reference";
    case K::TextList: case K::Bytes: case K::EditList: case K::ChatMsgList: break;
  }
  return "a sequence";
}

// Carries the error over unchanged or wraps the value, so the typed readers need not know about
// ArgValue.
template <class T>
std::expected<ArgValue, std::string> as_arg(std::expected<T, std::string> read) {
  if (!read) return std::unexpected(std::move(read.error()));
  return ArgValue(std::move(*read));
}

std::expected<std::vector<std::string>, std::string> read_text_list(std::string_view value) {
  // The type is checked before the elements are walked. One element that is not a string fails the
  // whole list.
  if (json::type_of(value) != json::Type::Array) return std::unexpected(json::invalid_type(value, "a sequence"));
  std::vector<std::string> out;
  for (std::string_view element : json::elements(value)) {
    auto text = json::read_string(element);
    if (!text) return std::unexpected(std::move(text.error()));
    out.push_back(std::move(*text));
  }
  return out;
}

// {"__channel__": ID}: the page's channel object as the JSON transports carry it.
std::expected<std::uint64_t, std::string> read_channel_id(std::string_view value) {
  if (json::type_of(value) != json::Type::Object) return std::unexpected(json::invalid_type(value, "a channel reference"));
  std::optional<std::string_view> id;
  for (const auto& [key, member] : json::members(value)) {
    // Other members are ignored, and when the key is repeated the last one counts: ids 1 and then
    // 2 give 2.
    if (key == "__channel__") id = member;
  }
  if (!id) return std::unexpected("missing field `__channel__`");
  return json::read_unsigned(*id, std::numeric_limits<std::uint64_t>::max(), "u64");
}

std::expected<ArgValue, std::string> decode_value(const ArgSpec& spec, std::string_view value,
                                                  const std::shared_ptr<Responder>& responder) {
  switch (spec.kind) {
    case K::Text: {
      auto text = json::read_string(value);
      if (!text) return std::unexpected(std::move(text.error()));
      return ArgValue(TextArg(std::move(*text)));
    }
    case K::OptionalText: {
      // An explicit null gives the same empty optional that decode_arg gives for an absent key, so
      // a body cannot tell the two apart.
      if (json::type_of(value) == json::Type::Null) return ArgValue(std::optional<std::string>());
      auto text = json::read_string(value);
      if (!text) return std::unexpected(std::move(text.error()));
      return ArgValue(std::optional<std::string>(std::move(*text)));
    }
    case K::TextList: return as_arg(read_text_list(value));
    case K::Bytes: return as_arg(scan_byte_array(value));
    case K::Flag: return as_arg(json::read_bool(value));
    case K::OptionalFlag: {
      if (json::type_of(value) == json::Type::Null) return ArgValue(std::optional<bool>());
      auto flag = json::read_bool(value);
      if (!flag) return std::unexpected(std::move(flag.error()));
      return ArgValue(std::optional<bool>(*flag));
    }
    case K::EditList: return as_arg(read_edit_list(value));
    case K::WorkspaceConfig: return as_arg(read_workspace_config(value));
    case K::ChatMsgList: return as_arg(read_chat_messages(value));
    case K::Channel: {
      auto id = read_channel_id(value);
      if (!id) return std::unexpected(std::move(id.error()));
      // The channel is tied to the responder of this very call, so what a body sends on it travels
      // the same way as the final reply.
      return ArgValue(Channel(responder, *id));
    }
  }
  // Reached only by a kind that has no case above. Thrown during a call, it becomes an internal
  // error reply in run_command.
  throw std::logic_error("unknown argument kind");
}

std::string internal_error(std::string_view cmd, std::string_view what) {
  return std::string(cmd) + ": internal error: " + std::string(what);
}

// A responder that throws has sent nothing (it ran out of memory writing the reply's text): the
// call is then answered with the error, never left without a reply and never answered twice.
void deliver(std::string_view cmd, Responder& responder, Reply reply) noexcept {
  try {
    responder.reply(std::move(reply));
    return;
  } catch (const std::exception& e) {
    // The second attempt may fail as well. Its exception is swallowed because this function is
    // noexcept, and one that escaped would end the process.
    try {
      responder.reply(Reply::error(internal_error(cmd, e.what())));
    } catch (...) {
    }
  } catch (...) {
  }
}

Reply run_body(const Command& command, const RawArgs& raw, const std::shared_ptr<Responder>& responder,
               CommandContext& ctx) {
  Args args;
  args.hold(raw);
  // All declared arguments are decoded before the body starts, so a bad last argument cannot leave
  // a command half done.
  for (const ArgSpec& spec : command.args) {
    auto value = decode_arg(command.name, spec, raw, responder);
    if (!value) return Reply::error(std::move(value.error()));
    args.add(spec.key, std::move(*value));
  }
  // Checked after decoding, so a command without a body still reports bad arguments first.
  if (!command.body) return Reply::error(not_available_text(command.name));
  Outcome outcome = command.body(args, ctx);
  if (!outcome) return Reply::error(std::move(outcome.error()));
  return Reply::success(std::move(*outcome));
}

// Decodes, runs and answers exactly once, whatever the body throws.
void run_command(const Command& command, const RawArgs& raw, const std::shared_ptr<Responder>& responder,
                 AppState& state, Runtime& runtime) noexcept {
  CommandContext ctx{state, runtime};
  // Stays empty until a reply has been built. That is how the code below the handlers knows that
  // even making the error text failed.
  std::optional<Reply> reply;
  try {
    reply = run_body(command, raw, responder, ctx);
  } catch (const std::exception& e) {
    try {
      reply = Reply::error(internal_error(command.name, e.what()));
    } catch (...) {
    }
  } catch (...) {
    try {
      reply = Reply::error(internal_error(command.name, "unknown exception"));
    } catch (...) {
    }
  }
  if (!reply) {
    // Out of memory even for the error text: answer with what needs no allocation of ours.
    try {
      reply = Reply::error("internal error");
    } catch (...) {
      return;
    }
  }
  // Sending stays outside the try above, so an exception from the responder is not taken for a
  // failure of the body and answered a second time here.
  deliver(command.name, *responder, std::move(*reply));
}

// A call on a long note allocates and frees buffers of a few MiB (the request, its decoded text,
// the body's result, the reply). With the allocator's defaults each one is a fresh mapping, or
// heap top handed back to the system, and touching it again costs a page fault per 4 KiB, which
// took more time than the command itself. Buffers up to 32 MiB stay in the heap and up to 32 MiB
// of free heap top is kept for the next call.
void keep_message_buffers_mapped() {
  // The allocator's settings hold for the whole process, so they are made once however many
  // dispatchers are created. Setting them also turns off glibc's own adjustment of the mapping
  // threshold, which would otherwise move with the sizes freed.
  static std::once_flag once;
  std::call_once(once, [] {
    constexpr int kKeep = 32 << 20;
    mallopt(M_MMAP_THRESHOLD, kKeep);
    mallopt(M_TRIM_THRESHOLD, kKeep);
  });
}

}  // namespace

bool Channel::send(const Json& value) const {
  // With the replace handler, invalid UTF-8 becomes the replacement character. The default handler
  // would throw, and one bad chunk would then end the whole command. The text is written
  // compactly, without indentation.
  return responder_->channel_message(id_, value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

void Args::add(std::string_view key, ArgValue value) { values_.emplace_back(key, std::move(value)); }

// A plain search, as a command has only a handful of arguments. A missing key means that the body
// and the command table disagree, not that the page sent something wrong, so it throws;
// run_command turns that into an internal error reply.
ArgValue& Args::get(std::string_view key) {
  for (auto& [k, v] : values_) {
    if (k == key) return v;
  }
  throw std::logic_error("no argument `" + std::string(key) + "`");
}

// Casting const away is sound here because the other overload only searches and changes nothing.
const ArgValue& Args::get(std::string_view key) const { return const_cast<Args*>(this)->get(key); }

namespace {
// V may be const or not, and the returned reference follows it, so one helper serves both the
// const readers and the mutable bytes. A kind that does not match throws instead of giving a
// default.
template <class T, class V>
auto& typed(V& value, std::string_view key) {
  if (auto* v = std::get_if<T>(&value)) return *v;
  throw std::logic_error("argument `" + std::string(key) + "` read as the wrong kind");
}
}  // namespace

// Works only for arguments declared as required text. An optional one is stored as another type,
// so reading "apiKey" this way throws; optional_text is the reader for it.
const std::string& Args::text(std::string_view key) const { return typed<TextArg>(get(key), key).str(); }
std::string_view Args::text_view(std::string_view key) const { return typed<TextArg>(get(key), key).view(); }
const std::optional<std::string>& Args::optional_text(std::string_view key) const {
  return typed<std::optional<std::string>>(get(key), key);
}
const std::vector<std::string>& Args::text_list(std::string_view key) const {
  return typed<std::vector<std::string>>(get(key), key);
}
// The one reader here that gives mutable access, so a body can move a large buffer out instead of
// copying it. After such a move a second read finds what the move left.
std::vector<std::uint8_t>& Args::bytes(std::string_view key) { return typed<std::vector<std::uint8_t>>(get(key), key); }
bool Args::flag(std::string_view key) const { return typed<bool>(get(key), key); }
std::optional<bool> Args::optional_flag(std::string_view key) const { return typed<std::optional<bool>>(get(key), key); }
const std::vector<EditDto>& Args::edits(std::string_view key) const { return typed<std::vector<EditDto>>(get(key), key); }
const WorkspaceConfig& Args::workspace_config(std::string_view key) const {
  return typed<WorkspaceConfig>(get(key), key);
}
const std::vector<ChatMsg>& Args::chat_messages(std::string_view key) const {
  return typed<std::vector<ChatMsg>>(get(key), key);
}
const Channel& Args::channel(std::string_view key) const { return typed<Channel>(get(key), key); }

CommandTable CommandTable::surface() {
  CommandTable table;
  table.commands_ = surface_commands();
  return table;
}

// Binding a name again replaces the earlier body. An unknown name throws, so a misspelled one
// shows up when the table is filled and not at the first call.
void CommandTable::bind(std::string_view name, Body body) {
  for (Command& command : commands_) {
    if (command.name == name) {
      command.body = std::move(body);
      return;
    }
  }
  throw std::logic_error("no command named " + std::string(name));
}

// The pointer leads into the table's own vector, so it is valid only while that table lives and
// its list of commands is not changed.
const Command* CommandTable::find(std::string_view name) const {
  for (const Command& command : commands_) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

// The table is const from here on, so async commands can read it from other threads without a
// lock. state and runtime are kept as references and must outlive the dispatcher and the tasks it
// has spawned.
Dispatcher::Dispatcher(CommandTable table, AppState& state, Runtime& runtime)
    : table_(std::make_shared<const CommandTable>(std::move(table))), state_(state), runtime_(runtime) {
  keep_message_buffers_mapped();
}

bool Dispatcher::invoke(std::string_view cmd, RawArgs args, std::shared_ptr<Responder> responder) {
  const Command* command = table_->find(cmd);
  // False means that nothing was sent: the caller still has to answer, and not_found_text has the
  // wording for it. In the other cases the reply is left to this class and true is returned.
  if (!command) return false;
  if (!command->async) {
    // The body has finished and its reply has been handed to the responder by the time invoke
    // returns.
    run_command(*command, args, responder, state_, runtime_);
    return true;
  }
  try {
    // The task holds the table because command points into it, which keeps the pointer good even
    // if the dispatcher is gone by then. The responder is copied, not moved, because the handler
    // below still needs it if spawning fails.
    runtime_.spawn([table = table_, command, args = std::move(args), responder, &state = state_,
                    &runtime = runtime_] { run_command(*command, args, responder, state, runtime); });
  } catch (const std::exception& e) {
    // The task could not be started, so the error is sent from here. The result is still true,
    // since the command exists and has been answered.
    deliver(command->name, *responder, Reply::error(internal_error(command->name, e.what())));
  }
  return true;
}

std::string Dispatcher::not_found_text(std::string_view cmd) { return "Command " + std::string(cmd) + " not found"; }

std::string not_available_text(std::string_view cmd) { return std::string(cmd) + ": not available in this build"; }

std::expected<ArgValue, std::string> decode_arg(std::string_view cmd, const ArgSpec& spec, const RawArgs& raw,
                                                const std::shared_ptr<Responder>& responder) {
  const std::string key(spec.key);
  // Puts the argument's key and the command's name around the inner text, so that each error
  // leaving this function has the same form.
  const auto rejected = [&](std::string inner) {
    return std::unexpected("invalid args `" + key + "` for command `" + std::string(cmd) + "`: " + inner);
  };
  // Such a payload has no keys to look up, so even an optional argument is refused. A command that
  // declares no arguments does not come through here and still runs.
  if (raw.is_bytes_payload()) {
    return rejected("command " + std::string(cmd) + " expected a value for key " + key +
                    " but the IPC call used a bytes payload");
  }
  const RawArgs::Entry* entry = raw.find(spec.key);
  if (!entry) {
    // Only the two optional kinds may be absent. For example, analyze without "blocks" gets an
    // empty optional, while set_note_meta without "pinned" fails.
    if (spec.kind == K::OptionalText) return ArgValue(std::optional<std::string>());
    if (spec.kind == K::OptionalFlag) return ArgValue(std::optional<bool>());
    return rejected("command " + std::string(cmd) + " missing required key " + key);
  }
  // The value arrived as binary instead of JSON text, so it fits a Bytes argument and nothing
  // else.
  if (entry->bytes) {
    if (spec.kind == K::Bytes) return ArgValue(*entry->bytes);
    return rejected("invalid type: byte array, expected " + std::string(expected_text(spec.kind)));
  }
  if (spec.kind == K::Bytes) {
    // Takes the result of a scan already made, if there is one. Otherwise control falls through,
    // and decode_value scans the JSON array itself.
    if (auto bytes = raw.take_scanned_bytes(spec.key)) return ArgValue(std::move(*bytes));
  }
  // Strings were validated and unescaped when the request was split.
  if (entry->text && spec.kind == K::Text) return ArgValue(TextArg(*entry->text));
  // A string sent for another kind, such as a flag, passes both shortcuts and reaches
  // decode_value, whose reader then produces the type error.
  if (entry->text && spec.kind == K::OptionalText) return ArgValue(std::optional<std::string>(*entry->text));
  auto value = decode_value(spec, entry->json, responder);
  if (!value) return rejected(std::move(value.error()));
  return value;
}

}  // namespace quorin::desktop::ipc
