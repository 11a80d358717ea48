#pragma once
// Tiny ONNX models written by our own protobuf encoder: one- or two-node graphs over the input
// "mag" [1, 2, 2049, T] (T symbolic unless fixed) that exercise every way a model can behave.
#include <string>

namespace quorin::audiosep::testing {

enum class TestModel {
  Identity,        // vocal_mag = mag
  Zero,            // mag - mag
  Negation,        // -mag
  Doubling,        // mag + mag
  NaN,             // (mag - mag) / (mag - mag)
  Int64Output,     // mag cast to int64
  MisnamedOutput,  // identity whose output is "voice"
  MisnamedInput,   // identity whose input is "spectrum"
  FixedFrames,     // identity declaring T = 5
  ShortOutput,     // the maximum over frames: 2 * 2049 values
  Garbage,         // bytes that are no model at all
};

std::string model_bytes(TestModel model);

// Writes the model into dir and returns its path.
std::string write_model(const std::string& dir, TestModel model);

}  // namespace quorin::audiosep::testing
