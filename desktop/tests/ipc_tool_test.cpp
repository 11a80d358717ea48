// quorin-ipc end to end, as a separate process fed on standard input.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct ToolRun {
  int exit_code = -1;
  std::vector<std::string> lines;
};

class IpcToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quorin-ipc-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  ToolRun run(const std::string& tool, const std::string& options, const std::vector<std::string>& input) {
    std::string text;
    for (const auto& line : input) text += line + "\n";
    return run_text(tool, options, text);
  }

  ToolRun run_text(const std::string& tool, const std::string& options, const std::string& text) {
    const std::string in = dir_ + "/in";
    const std::string out = dir_ + "/out";
    std::ofstream(in) << text;
    ToolRun result;
    const int status = std::system(("'" + tool + "' " + options + " < '" + in + "' > '" + out + "' 2>/dev/null").c_str());
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream lines(out);
    for (std::string line; std::getline(lines, line);) result.lines.push_back(line);
    return result;
  }

  std::string dir_;
};

TEST_F(IpcToolTest, AnswersEachLineInOrderWithStatePersisting) {
  const ToolRun r = run(QUORIN_IPC_TOOL, "--credential-store=memory -- notes.txt A.MD b.md",
                    {R"({"cmd":"take_pending_open"})",
                     "",
                     R"({"cmd":"take_pending_open","args":{}})",
                     R"({"cmd":"Take_pending_open"})",
                     R"({"cmd":"stop_audio"})",
                     R"({"cmd":"play_audio","args":{"bytes":[1,256]}})",
                     R"({"cmd":"play_audio","payload":[1,2]})",
                     R"({"cmd":)",
                     R"({"args":{}})",
                     R"({"cmd":"load_document","args":[]})"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.lines, (std::vector<std::string>{
                         R"({"ok":true,"value":"A.MD"})",
                         R"({"ok":true,"value":null})",
                         R"({"ok":false,"error":"Command Take_pending_open not found"})",
                         R"({"ok":true,"value":null})",
                         R"({"ok":false,"error":"invalid args `bytes` for command `play_audio`: invalid value: integer `256`, expected u8"})",
                         R"({"ok":false,"error":"invalid args `bytes` for command `play_audio`: command play_audio expected a value for key bytes but the IPC call used a bytes payload"})",
                         R"({"ok":false,"error":"EOF while parsing a value at line 1 column 7"})",
                         R"({"ok":false,"error":"missing field `cmd`"})",
                         R"({"ok":false,"error":"invalid args `path` for command `load_document`: command load_document missing required key path"})",
                     }));
}

TEST_F(IpcToolTest, ChannelLinesPrecedeTheReplyOfTheirCall) {
  const std::string stream =
      R"({"cmd":"ai_chat_stream","args":{"provider":"%s","model":"m","messages":[["user","one"],["user","two"]],"onChunk":{"__channel__":4}}})";
  const auto with_provider = [&](const std::string& provider) {
    std::string line = stream;
    return line.replace(line.find("%s"), 2, provider);
  };
  const ToolRun r = run(QUORIN_IPC_FIXTURE, "", {with_provider("ok"), with_provider("fail"), R"({"cmd":"take_pending_open"})"});
  EXPECT_EQ(r.lines, (std::vector<std::string>{
                         R"({"channel":4,"message":"one"})",
                         R"({"channel":4,"message":"two"})",
                         R"({"ok":true,"value":null})",
                         R"({"channel":4,"message":"one"})",
                         R"({"channel":4,"message":"two"})",
                         R"({"ok":false,"error":"stream error: stand-in failure"})",
                         R"({"ok":true,"value":null})",
                     }));
}

TEST_F(IpcToolTest, ReadsLongLinesWholeAndALastLineWithoutNewline) {
  // Lines of several MiB outgrow the reader's first buffer; the error's column shows the line
  // arrived whole and in order.
  const std::string text(5 << 20, 'a');
  const std::string unknown = R"({"cmd":"nope","args":{"path":")" + text + R"("}})";
  const std::string malformed = R"({"cmd":"load_document","args":{"path":")" + text + R"(","x":}})";
  const ToolRun r = run_text(QUORIN_IPC_TOOL, "",
                             unknown + "\n" + malformed + "\r\n\n \r\n" + R"({"cmd":"take_pending_open"})");
  EXPECT_EQ(r.lines, (std::vector<std::string>{
                         R"({"ok":false,"error":"Command nope not found"})",
                         R"({"ok":false,"error":"expected value at line 1 column )" +
                             std::to_string(malformed.rfind(":}") + 2) + R"("})",
                         R"({"ok":true,"value":null})",
                     }));
}

TEST_F(IpcToolTest, RefusesUnknownOptions) {
  EXPECT_EQ(run(QUORIN_IPC_TOOL, "--credential-store=plaintext", {}).exit_code, 2);
  EXPECT_EQ(run(QUORIN_IPC_TOOL, "--credential-store=secret", {}).exit_code, 0);
}

}  // namespace
