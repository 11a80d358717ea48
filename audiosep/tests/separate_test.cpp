/*
 * Tests the separation from end to end, both on sample vectors through separate_stereo and on WAV
 * files through separate_file. Tiny generated models make the right answer known in advance: an
 * identity model must return the input, and a zero estimate must give silence. The other tests
 * feed unusable models, inputs and paths and check the error kind and message, and that file
 * failures leave existing output untouched. Every test works in the fixture's own scratch folder.
 */
#include "quorin/audiosep/separate.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <thread>

#include "onnx_models.hpp"
#include "onnx_runtime.hpp"
#include "quorin/audiosep/wav.hpp"
#include "quorin/base/file_io.hpp"
#include "signals.hpp"

namespace quorin::audiosep {
namespace {

using ::testing::HasSubstr;
using testing::TempDir;
using testing::TestModel;

// GoogleTest creates a new fixture object for each test, so every test starts with an empty folder
// that disappears with dir_.
class Separation : public ::testing::Test {
 protected:
  // Writes the model file on each call and returns its path, so the result can go straight to the
  // separation.
  std::string model(TestModel m) { return testing::write_model(dir_.path(), m); }
  std::string file(const std::string& name) { return dir_.file(name); }
  void write(const std::string& path, const std::string& bytes) {
    ASSERT_TRUE(base::write_file_atomic(path, path + ".tmp", bytes));
  }
  // A 16-bit WAV of the given channels.
  std::string wav16(std::span<const std::vector<float>> channels, std::uint32_t rate = 44100) {
    return testing::wav_file({1, false, static_cast<std::uint16_t>(channels.size()), rate, 16},
                             testing::pcm16_data(channels));
  }
  std::vector<std::string> leftovers() {
    std::vector<std::string> names;
    // The fixture's own writes use a plain ".tmp" suffix after the file name, so names such as
    // in.wav.tmp do not match here.
    for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
      if (e.path().string().ends_with(".quorin.tmp")) names.push_back(e.path().string());
    return names;
  }

  TempDir dir_;
};

float max_abs(std::span<const float> v) {
  float m = 0;
  for (float x : v) m = std::max(m, std::abs(x));
  return m;
}

// The samples as the 16-bit input file holds them.
std::vector<float> quantised(std::span<const float> v) {
  std::vector<float> out;
  // Scales up by 32767 as pcm16_data does, but down by 32768 as a reader does: 0.5 becomes 16384
  // and reads back as 0.5, while 1.0 reads back as 32767/32768.
  for (float x : v) out.push_back(static_cast<float>(std::lround(x * 32767.0f)) / 32768.0f);
  return out;
}

// The length of a decides how much is compared, so b must be at least as long; callers check sizes
// first where they could differ.
float max_diff(std::span<const float> a, std::span<const float> b) {
  float m = 0;
  for (std::size_t i = 0; i < a.size(); ++i) m = std::max(m, std::abs(a[i] - b[i]));
  return m;
}

TEST_F(Separation, RefusesMismatchedOrShortChannelsBeforeLoadingTheModel) {
  const std::vector<float> six(6), five(5), short_(4095);
  // The model file does not exist, so getting the length message instead of an inference failure
  // proves that the channels are checked first.
  auto mismatch = separate_stereo(file("absent.onnx"), six, five);
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().message, "channel length mismatch: 6 vs 5");
  // 4095 is one sample below the minimum; the identity test covers 4096 itself.
  auto too_short = separate_stereo(file("absent.onnx"), short_, short_);
  ASSERT_FALSE(too_short);
  EXPECT_EQ(too_short.error().message, "input too short (4095 samples < 4096)");
}

// Lengths at and around frame boundaries catch off-by-one errors in padding and overlap-add.
TEST_F(Separation, IdentityModelReproducesTheInput) {
  const std::string identity = model(TestModel::Identity);
  for (std::size_t n : {4096u, 10239u, 10240u, 44107u}) {
    SCOPED_TRACE(n);
    const StereoSamples in = testing::test_signal(n);
    auto out = separate_stereo(identity, in.left, in.right);
    ASSERT_TRUE(out) << out.error().message << ": " << out.error().cause;
    ASSERT_EQ(out->left.size(), n);
    ASSERT_EQ(out->right.size(), n);
    // The tolerance only leaves room for float rounding in the transform and its inverse.
    EXPECT_LT(max_diff(out->left, in.left), 1e-5f);
    EXPECT_LT(max_diff(out->right, in.right), 1e-5f);
  }
}

TEST_F(Separation, MaskIsClippedToZeroAndOne) {
  const StereoSamples in = testing::test_signal(8192);
  struct Case {
    TestModel model;
    bool silent;
  };
  // Zero and negative estimates must both end at a mask of 0. Doubling asks for a gain of 2, which
  // clipped to 1 must return the input unchanged.
  for (const auto& [m, silent] : {Case{TestModel::Zero, true}, Case{TestModel::Negation, true},
                                  Case{TestModel::Doubling, false}}) {
    SCOPED_TRACE(static_cast<int>(m));
    auto out = separate_stereo(model(m), in.left, in.right);
    ASSERT_TRUE(out) << out.error().message << ": " << out.error().cause;
    if (silent) {
      // Exact equality is intended, because a mask of exactly zero leaves no rounding residue.
      EXPECT_EQ(max_abs(out->left), 0.0f);
      EXPECT_EQ(max_abs(out->right), 0.0f);
    } else {
      EXPECT_LT(max_diff(out->left, in.left), 1e-5f);
      EXPECT_LT(max_diff(out->right, in.right), 1e-5f);
    }
  }
}

TEST_F(Separation, UnusableModelsFailInference) {
  const StereoSamples in = testing::test_signal(8192);
  write(file("empty.onnx"), "");
  // The last path is an existing model followed by a NUL and an "x". Code that treated it as a C
  // string would stop at the NUL and load the valid model, so the separation must refuse it.
  const std::pair<const char*, std::string> cases[] = {
      {"missing", file("absent.onnx")},
      {"empty", file("empty.onnx")},
      {"garbage", model(TestModel::Garbage)},
      {"int64 output", model(TestModel::Int64Output)},
      {"misnamed input", model(TestModel::MisnamedInput)},
      {"fixed frame count", model(TestModel::FixedFrames)},
      {"path with NUL", std::string(model(TestModel::Identity)) + std::string("\0x", 2)},
  };
  for (const auto& [name, path] : cases) {
    SCOPED_TRACE(name);
    auto out = separate_stereo(path, in.left, in.right);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().kind, ErrorKind::Failed);
    EXPECT_EQ(out.error().message, "ONNX inference failed");
    // The message is the same for every case, so the cause is the only place that tells them apart
    // and must not be empty.
    EXPECT_FALSE(out.error().cause.empty());
  }
}

TEST_F(Separation, OutputThatCannotBeReadAborts) {
  const StereoSamples in = testing::test_signal(8192);
  // For 8192 samples the expected size is 2 channels * 2049 bins * 9 frames = 36882, while the
  // reduced output has a single frame, 4098 values.
  const std::pair<TestModel, const char*> cases[] = {
      {TestModel::MisnamedOutput, "the model has no output named \"vocal_mag\""},
      {TestModel::ShortOutput, "model output \"vocal_mag\" holds 4098 values, expected at least 36882"},
  };
  for (const auto& [m, message] : cases) {
    auto out = separate_stereo(model(m), in.left, in.right);
    ASSERT_FALSE(out);
    // These models load and run, but their output is unusable, which is reported as Aborted and
    // not as the Failed of the previous test.
    EXPECT_EQ(out.error().kind, ErrorKind::Aborted);
    EXPECT_EQ(out.error().message, message);
  }
}

TEST_F(Separation, RuntimeLibraryThatCannotBeLoadedIsAnError) {
  // The two candidates fail in different ways: the first does not exist, the second exists but is
  // plain text.
  const std::string missing[] = {file("libonnxruntime.so.1"), file("model.onnx")};
  write(missing[1], "not a library");
  auto loaded = detail::load_runtime(missing);
  ASSERT_FALSE(loaded);
  EXPECT_THAT(loaded.error(), HasSubstr("cannot load the ONNX Runtime library"));
}

TEST_F(Separation, FileIdentityWithinTwoLeastSignificantBits) {
  const StereoSamples in = testing::test_signal(3 * 44100);
  const std::vector<float> channels[] = {in.left, in.right};
  write(file("in.wav"), wav16(channels));
  ASSERT_TRUE(separate_file(model(TestModel::Identity), file("in.wav"), file("out.wav")));

  auto out = base::read_file(file("out.wav"));
  ASSERT_TRUE(out);
  // A 44-byte header and 4 bytes per stereo frame; the length must match the input to the sample.
  ASSERT_EQ(out->size(), 44 + 4 * in.left.size());
  const auto got = testing::read_pcm16_stereo(*out);
  // Multiplying by 32768 expresses the difference in 16-bit steps. One step can come from encoding
  // alone: an input of 16384 reads as 0.5, which scales to 16383.5 and is truncated to 16383.
  EXPECT_LE(max_diff(got.left, quantised(in.left)) * 32768, 2.0f);
  EXPECT_LE(max_diff(got.right, quantised(in.right)) * 32768, 2.0f);
  EXPECT_THAT(leftovers(), ::testing::IsEmpty());
}

TEST_F(Separation, FileChannelLayouts) {
  const StereoSamples in = testing::test_signal(8192);
  // The length also seeds the noise, so 8193 gives a signal that differs from in.left. pcm16_data
  // takes the frame count from the first channel and ignores the extra sample.
  const std::vector<float> noise = testing::test_signal(8193).left;
  const std::vector<float> mono[] = {in.left};
  // Channels three and four are clearly audible, the last one at constant full scale, so mixing
  // them into the output would break the comparison.
  const std::vector<float> four[] = {in.left, in.right, noise, std::vector<float>(8192, -1.0f)};
  struct Case {
    const char* name;
    std::string wav;
    // Refers to a vector inside in, which outlives the cases.
    const std::vector<float>& right;
  };
  // Mono must appear on both sides, and of four channels only the first two may be used.
  const Case cases[] = {{"mono", wav16(mono), in.left}, {"four channels", wav16(four), in.right}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write(file("in.wav"), c.wav);
    ASSERT_TRUE(separate_file(model(TestModel::Identity), file("in.wav"), file("out.wav")));
    auto out = base::read_file(file("out.wav"));
    ASSERT_TRUE(out);
    const auto got = testing::read_pcm16_stereo(*out);
    ASSERT_EQ(got.left.size(), 8192u);
    // One step more than in the file identity test, because the comparison is with the signal
    // before it was rounded to 16 bits.
    EXPECT_LE(max_diff(got.left, in.left), 3.0f / 32768);
    EXPECT_LE(max_diff(got.right, c.right), 3.0f / 32768);
  }
}

TEST_F(Separation, NanEstimatesAreWrittenAsSilence) {
  const StereoSamples in = testing::test_signal(8192);
  const std::vector<float> channels[] = {in.left, in.right};
  write(file("in.wav"), wav16(channels));
  ASSERT_TRUE(separate_file(model(TestModel::NaN), file("in.wav"), file("out.wav")));
  auto out = base::read_file(file("out.wav"));
  ASSERT_TRUE(out);
  ASSERT_EQ(out->size(), 44u + 8192 * 4);
  // Looks for a non-zero byte after the header; finding none means that every sample is exactly
  // zero.
  EXPECT_EQ(out->find_first_not_of('\0', 44), std::string::npos);
}

TEST_F(Separation, FileFailuresLeaveAnEarlierOutputAlone) {
  const StereoSamples in = testing::test_signal(8192);
  const std::vector<float> channels[] = {in.left, in.right};
  write(file("in.wav"), wav16(channels));
  write(file("48k.wav"), wav16(channels, 48000));
  write(file("short.wav"), wav16(std::vector<std::vector<float>>{std::vector<float>(4095), std::vector<float>(4095)}));
  write(file("text.wav"), "just some text");
  // The header from wav_file takes 58 bytes here: 12 for RIFF and WAVE, 14 for LIST, 24 for the
  // format chunk and 8 for the data head. Cutting at 1000 leaves 942 of the 32768 data bytes.
  write(file("cut.wav"), wav16(channels).substr(0, 1000));
  // Stands for the result of an earlier run, which each failing call below must leave as it is.
  write(file("out.wav"), "earlier output");
  const std::string identity = model(TestModel::Identity);

  struct Case {
    const char* name;
    std::string input;
    std::string model;
    ErrorKind kind;
    std::string message;
  };
  const Case cases[] = {
      {"missing input", file("absent.wav"), identity, ErrorKind::Failed,
       "open " + file("absent.wav") + ": No such file or directory (os error 2)"},
      {"not a WAV", file("text.wav"), identity, ErrorKind::Failed, "open " + file("text.wav") + ": not a WAV file"},
      {"48 kHz", file("48k.wav"), identity, ErrorKind::Failed, "expected 44100 Hz input, got 48000 (resample upstream)"},
      {"too short", file("short.wav"), identity, ErrorKind::Failed, "input too short (4095 samples < 4096)"},
      {"missing model", file("in.wav"), file("absent.onnx"), ErrorKind::Failed, "ONNX inference failed"},
      {"truncated data", file("cut.wav"), identity, ErrorKind::Aborted, "WAV data ends after 942 of 32768 bytes"},
      {"no vocal_mag", file("in.wav"), model(TestModel::MisnamedOutput), ErrorKind::Aborted,
       "the model has no output named \"vocal_mag\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = separate_file(c.model, c.input, file("out.wav"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, c.kind);
    EXPECT_EQ(result.error().message, c.message);
    // A deleted or unreadable output becomes an empty string, so that fails the comparison as
    // well.
    EXPECT_EQ(base::read_file(file("out.wav")).value_or(""), "earlier output");
  }
  EXPECT_THAT(leftovers(), ::testing::IsEmpty());
}

TEST_F(Separation, UnwritableOutputIsTheWritersError) {
  const StereoSamples in = testing::test_signal(8192);
  const std::vector<float> channels[] = {in.left, in.right};
  write(file("in.wav"), wav16(channels));
  // The input and model are valid, so the missing folder is the only reason to fail. The message
  // is expected without the "open" prefix and path that input errors carry.
  auto result = separate_file(model(TestModel::Identity), file("in.wav"), file("no-such-folder/out.wav"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "No such file or directory (os error 2)");
}

TEST_F(Separation, ConcurrentSeparationsToTheSameOutputBothFinish) {
  const StereoSamples in = testing::test_signal(44100);
  const std::vector<float> channels[] = {in.left, in.right};
  write(file("in.wav"), wav16(channels));
  // The model is written before the threads start, so both only read it.
  const std::string identity = model(TestModel::Identity);
  std::expected<void, Error> results[2];
  // Each thread writes its own result slot, and the slots are read only after both joins, so no
  // lock is needed.
  std::thread a([&] { results[0] = separate_file(identity, file("in.wav"), file("out.wav")); });
  std::thread b([&] { results[1] = separate_file(identity, file("in.wav"), file("out.wav")); });
  a.join();
  b.join();
  EXPECT_TRUE(results[0]);
  EXPECT_TRUE(results[1]);
  auto out = base::read_file(file("out.wav"));
  ASSERT_TRUE(out);
  // Either thread may finish last; the size must be that of one complete file.
  EXPECT_EQ(out->size(), 44u + 44100 * 4);
  EXPECT_THAT(leftovers(), ::testing::IsEmpty());
}

}  // namespace
}  // namespace quorin::audiosep
