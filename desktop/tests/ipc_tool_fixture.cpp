// quorin-ipc with a stand-in streaming body, so the tool's channel lines can be tested without a
// model server: ai_chat_stream sends the content of each message as one piece, then answers null.
#include "commands/bind_all.hpp"
#include "commands/headless.hpp"

using namespace quorin::desktop;

int main(int argc, char** argv) {
  ipc::CommandTable table = command_table();
  table.bind("ai_chat_stream", [](ipc::Args& args, ipc::CommandContext&) -> ipc::Outcome {
    for (const ipc::ChatMsg& msg : args.chat_messages("messages")) args.channel("onChunk").send(msg.content);
    if (args.text("provider") == "fail") return std::unexpected(std::string("stream error: stand-in failure"));
    return ipc::Json(nullptr);
  });
  return run_quorin_ipc(argc, argv, std::move(table));
}
