#pragma once
// The command dispatcher: a table from command name to argument schema to body. Every transport
// hands it requests; it decodes the arguments in table order, runs the body (on the calling thread,
// or as a task on the runtime for the asynchronous commands) and sends exactly one reply.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ipc/raw_args.hpp"
#include "ipc/records.hpp"
#include "ipc/runtime.hpp"
#include "ipc/transport.hpp"

namespace quorin::desktop {
struct AppState;  // commands/state.hpp
}

namespace quorin::desktop::ipc {

enum class ArgKind { Text, OptionalText, TextList, Bytes, Flag, OptionalFlag, EditList, WorkspaceConfig, ChatMsgList, Channel };

struct ArgSpec {
  std::string_view key;
  ArgKind kind;
};

// The sending end of a page channel for the duration of one call.
class Channel {
 public:
  Channel(std::shared_ptr<Responder> responder, std::uint64_t id) : responder_(std::move(responder)), id_(id) {}
  // Sends one JSON value; false when the page side is gone (callers may ignore it).
  bool send(const Json& value) const;
  std::uint64_t id() const { return id_; }

 private:
  std::shared_ptr<Responder> responder_;
  std::uint64_t id_;
};

// A text argument: a view of the request's text (or of its unescaped strings), so a long text
// reaches the body without a copy; a std::string is made only for a body that asks for one.
class TextArg {
 public:
  explicit TextArg(std::string_view view) : view_(view) {}
  explicit TextArg(std::string owned) : owned_(std::move(owned)) {}
  std::string_view view() const { return owned_ ? std::string_view(*owned_) : view_; }
  const std::string& str() const {
    if (!owned_) owned_.emplace(view_);
    return *owned_;
  }

 private:
  std::string_view view_;
  mutable std::optional<std::string> owned_;
};

using ArgValue = std::variant<TextArg, std::optional<std::string>, std::vector<std::string>, std::vector<std::uint8_t>,
                              bool, std::optional<bool>, std::vector<EditDto>, WorkspaceConfig, std::vector<ChatMsg>,
                              Channel>;

// Decoded arguments, looked up by key. Asking for a key the schema does not have, or with the wrong
// type, is a programming error and throws std::logic_error (answered as an internal error).
class Args {
 public:
  void add(std::string_view key, ArgValue value);
  // Keeps the request text alive as long as the text views taken from it.
  void hold(RawArgs raw) { raw_ = std::move(raw); }
  const std::string& text(std::string_view key) const;
  std::string_view text_view(std::string_view key) const;  // no copy, valid during the call
  const std::optional<std::string>& optional_text(std::string_view key) const;
  const std::vector<std::string>& text_list(std::string_view key) const;
  std::vector<std::uint8_t>& bytes(std::string_view key);  // mutable so bodies can move it out
  bool flag(std::string_view key) const;
  std::optional<bool> optional_flag(std::string_view key) const;
  const std::vector<EditDto>& edits(std::string_view key) const;
  const WorkspaceConfig& workspace_config(std::string_view key) const;
  const std::vector<ChatMsg>& chat_messages(std::string_view key) const;
  const Channel& channel(std::string_view key) const;

 private:
  const ArgValue& get(std::string_view key) const;
  ArgValue& get(std::string_view key);
  std::vector<std::pair<std::string_view, ArgValue>> values_;
  RawArgs raw_;
};

// What a body may use besides its arguments.
struct CommandContext {
  AppState& state;
  Runtime& runtime;
};

using Outcome = std::expected<Value, std::string>;
using Body = std::function<Outcome(Args& args, CommandContext& ctx)>;

struct Command {
  std::string_view name;
  std::vector<ArgSpec> args;
  bool async = false;  // run as a task on the runtime's workers
  Body body;           // unset: "<name>: not available in this build"
};

// The whole command surface, every body unset; command groups bind theirs with bind().
class CommandTable {
 public:
  static CommandTable surface();
  void bind(std::string_view name, Body body);  // throws std::logic_error for an unknown name
  const Command* find(std::string_view name) const;
  std::span<const Command> commands() const { return commands_; }

 private:
  std::vector<Command> commands_;
};

class Dispatcher {
 public:
  Dispatcher(CommandTable table, AppState& state, Runtime& runtime);

  // Handles one request; false when the name is not a command (nothing was sent: the transport
  // rejects the call with not_found_text()). The state and the runtime must outlive every task
  // started here; the table is shared with the tasks and may outlive the dispatcher.
  bool invoke(std::string_view cmd, RawArgs args, std::shared_ptr<Responder> responder);

  static std::string not_found_text(std::string_view cmd);  // "Command {} not found"

 private:
  std::shared_ptr<const CommandTable> table_;
  AppState& state_;
  Runtime& runtime_;
};

// "<command>: not available in this build", the answer of a command whose body is not bound.
std::string not_available_text(std::string_view cmd);

// Decodes one argument by the rules of the surface; the error is the full rejection text
// ("invalid args `k` for command `c`: …").
std::expected<ArgValue, std::string> decode_arg(std::string_view cmd, const ArgSpec& spec, const RawArgs& raw,
                                                const std::shared_ptr<Responder>& responder);

}  // namespace quorin::desktop::ipc
