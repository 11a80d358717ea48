// separate_vocals through the real dispatcher and runtime.
#include <gtest/gtest.h>

#include <future>
#include <new>

#include "commands/sound_separation.hpp"
#include "commands/state.hpp"
#include "ipc/dispatcher.hpp"
#include "onnx_models.hpp"
#include "quorin/base/file_io.hpp"
#include "signals.hpp"

namespace quorin::desktop {
namespace {

namespace testkit = audiosep::testing;

// Turns the dispatcher's reply callback into a future that a test can block on. The promise takes
// one value, so a second reply for the same call would throw std::future_error from set_value
// instead of passing unnoticed.
class ReplyPromise : public ipc::Responder {
 public:
  void reply(ipc::Reply reply) override { promise_.set_value(ipc::encode_reply_line(reply)); }
  bool channel_message(std::uint64_t, std::string) override { return false; }
  std::future<std::string> line() { return promise_.get_future(); }

 private:
  std::promise<std::string> promise_;
};

class SeparateVocals : public ::testing::Test {
 protected:
  void SetUp() override {
    // 3 * 4096 = 12288 is the signal length that the output size check in the first test counts
    // on; change the two together.
    const auto in = testkit::test_signal(3 * 4096);
    const std::vector<float> channels[] = {in.left, in.right};
    write(input, testkit::wav_file({}, testkit::pcm16_data(channels)));
  }
  void write(const std::string& path, const std::string& bytes) {
    // A failed ASSERT leaves this helper, not the test body that called it. When the call comes
    // from SetUp, gtest then skips the test body.
    ASSERT_TRUE(base::write_file_atomic(path, path + ".tmp", bytes));
  }
  static std::string args(const std::string& in, const std::string& out, const std::string& model) {
    return ipc::Json{{"inputPath", in}, {"outputPath", out}, {"modelPath", model}}.dump();
  }
  // Starts the call; the dispatcher returns before the separation has run.
  std::future<std::string> start(std::string args_json) {
    // The future shares its state with the promise, so the reply stays readable after the
    // responder is released. If the responder is destroyed without having replied, get() throws
    // broken_promise instead of blocking forever.
    auto responder = std::make_shared<ReplyPromise>();
    auto line = responder->line();
    // The parse result is dereferenced unchecked, so args_json has to be well-formed JSON. EXPECT
    // is used because ASSERT needs a function that returns void.
    EXPECT_TRUE(dispatcher.invoke("separate_vocals", *ipc::RawArgs::parse(std::move(args_json)), responder));
    return line;
  }
  std::string call(std::string args_json) { return start(std::move(args_json)).get(); }

  // Declaration order matters from here on: input and identity are built from dir, and dispatcher
  // is given *state and runtime. Destruction runs in reverse, so the dispatcher goes first and the
  // directory last.
  testkit::TempDir dir;
  std::string input = dir.file("take 1.wav");
  std::string identity = testkit::write_model(dir.path(), testkit::TestModel::Identity);
  std::unique_ptr<AppState> state = make_app_state(audio::AudioSender{});
  ipc::Runtime runtime;
  ipc::Dispatcher dispatcher{[] {
                               ipc::CommandTable table = ipc::CommandTable::surface();
                               bind_separation_commands(table);
                               return table;
                             }(),
                             *state, runtime};
};

TEST_F(SeparateVocals, AnswersWithTheOutputPathAsGiven) {
  // The redundant "/./" shows whether the path is echoed unchanged: the reply must carry this
  // exact string, while the file is found under its plain name.
  const std::string output = dir.path() + "/./vocals.wav";
  EXPECT_EQ(call(args(input, output, identity)), ipc::encode_reply_line(ipc::Reply::success(ipc::Json(output))));
  auto written = base::read_file(dir.file("vocals.wav"));
  ASSERT_TRUE(written);
  // A 44-byte header, then 12288 frames of 4 bytes: 49196 bytes in all.
  EXPECT_EQ(written->size(), 44u + 3 * 4096 * 4);
}

TEST_F(SeparateVocals, ErrorsTellTheSeparationsFailureFromAJobThatDidNotFinish) {
  // 4096 frames of two 16-bit channels, so that the sample rate is what sets this file apart from
  // a usable one.
  write(dir.file("48k.wav"), testkit::wav_file({1, false, 2, 48000, 16}, std::string(4096 * 4, '\0')));
  // 40 bytes of data go with a length of 16384, which makes the recording end early.
  write(dir.file("cut.wav"), testkit::wav_file({}, std::string(40, '\0'), 4096 * 4));
  write(dir.file("empty.wav"), "");
  write(dir.file("garbage.wav"), "ID3\x04 not a recording at all");
  // Two 8-byte samples make a frame of 16 bytes, hence 4096 * 16.
  write(dir.file("double.wav"), testkit::wav_file({3, false, 2, 44100, 64}, std::string(4096 * 16, '\0')));
  write(dir.file("silent.wav"), testkit::wav_file({1, false, 0, 44100, 16}, std::string(4096 * 4, '\0')));
  const std::string out = dir.file("out.wav");
  const auto open_failed = [&](const char* name, const std::string& why) {
    return "separation failed: open " + dir.file(name) + ": " + why;
  };
  struct Case {
    const char* name;
    std::string args;
    std::string error;  // the whole text, or its beginning when it ends in "…"
  };
  // Two prefixes are told apart: "separation failed: " for errors the separation returns, and
  // "separation task failed to run: " for a job that did not finish, as with truncated data or a
  // model without the expected output.
  const Case cases[] = {
      {"missing input", args(dir.file("none.wav"), out, identity),
       open_failed("none.wav", "No such file or directory (os error 2)")},
      {"empty input", args(dir.file("empty.wav"), out, identity), open_failed("empty.wav", "not a WAV file")},
      {"garbage input", args(dir.file("garbage.wav"), out, identity), open_failed("garbage.wav", "not a WAV file")},
      {"64-bit float input", args(dir.file("double.wav"), out, identity),
       open_failed("double.wav", "unsupported sample format: 64-bit float")},
      {"zero channels", args(dir.file("silent.wav"), out, identity), open_failed("silent.wav", "no audio data")},
      {"48 kHz", args(dir.file("48k.wav"), out, identity),
       "separation failed: expected 44100 Hz input, got 48000 (resample upstream)"},
      {"missing model", args(input, out, dir.file("none.onnx")), "separation failed: ONNX inference failed"},
      {"garbage model", args(input, out, testkit::write_model(dir.path(), testkit::TestModel::Garbage)),
       "separation failed: ONNX inference failed"},
      {"truncated data", args(dir.file("cut.wav"), out, identity), "separation task failed to run: …"},
      {"no vocal_mag output", args(input, out, testkit::write_model(dir.path(), testkit::TestModel::MisnamedOutput)),
       "separation task failed to run: …"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto reply = ipc::Json::parse(call(c.args));
    EXPECT_FALSE(reply["ok"].get<bool>());
    const std::string error = reply["error"].get<std::string>();
    // The ellipsis takes several bytes in UTF-8, so its size as a string is cut off, not one
    // character. "separation task failed to run: …" is thus compared as the prefix "separation
    // task failed to run: ".
    if (c.error.ends_with("…"))
      EXPECT_TRUE(error.starts_with(c.error.substr(0, c.error.size() - std::string("…").size()))) << error;
    else
      EXPECT_EQ(error, c.error);
  }
  // One check after the loop covers every case, because they all name the same output path.
  EXPECT_FALSE(base::read_file(out));  // no failure left an output behind
}

TEST_F(SeparateVocals, ExceptionsInsideTheJobAreReportedNotFatal) {
  // Calls the job runner directly, without the dispatcher, so that the job can be a lambda that
  // throws. The exception has to come back as an error value.
  auto out_of_memory = run_separation_job(runtime, []() -> std::expected<void, audiosep::Error> { throw std::bad_alloc(); },
                                          "x.wav");
  ASSERT_FALSE(out_of_memory);
  // The text between "task " and " failed" is left open; just the two ends are compared.
  EXPECT_TRUE(out_of_memory.error().starts_with("separation task failed to run: task ")) << out_of_memory.error();
  EXPECT_TRUE(out_of_memory.error().ends_with(" failed: std::bad_alloc")) << out_of_memory.error();
}

TEST_F(SeparateVocals, ConcurrentCallsBothFinish) {
  // Both calls are started before either future is waited on. They share the input and the model
  // but write separate outputs, so neither result can hide the other's.
  auto first = start(args(input, dir.file("a.wav"), identity));
  auto second = start(args(input, dir.file("b.wav"), identity));
  EXPECT_EQ(first.get(), ipc::encode_reply_line(ipc::Reply::success(ipc::Json(dir.file("a.wav")))));
  EXPECT_EQ(second.get(), ipc::encode_reply_line(ipc::Reply::success(ipc::Json(dir.file("b.wav")))));
}

}  // namespace
}  // namespace quorin::desktop
