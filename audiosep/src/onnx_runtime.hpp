#pragma once
// The slice of the ONNX Runtime C API that the separation uses. The library is opened with dlopen
// on first use, so a machine without it only fails the separation, never the program's start.
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "quorin/audiosep/error.hpp"

namespace quorin::audiosep::detail {

inline constexpr const char* kInferenceFailed = "ONNX inference failed";

// Where the runtime library is looked for, in order: $QUORIN_ONNXRUNTIME, the copy installed
// beside the source tree, the system's libonnxruntime.so.1.
std::vector<std::string> runtime_candidates();

// Opens the first candidate that provides the C API and creates an environment with it. The error
// says why the last candidate failed. Does not touch the process-wide runtime.
struct LoadedRuntime;
std::expected<std::shared_ptr<const LoadedRuntime>, std::string> load_runtime(std::span<const std::string> candidates);

// The model's "vocal_mag" output, read in place; holds the runtime's value until destroyed.
class ModelOutput {
 public:
  struct Handles;
  explicit ModelOutput(std::unique_ptr<Handles> handles, std::span<const float> values);
  ModelOutput(ModelOutput&&) noexcept;
  ModelOutput& operator=(ModelOutput&&) noexcept;
  ~ModelOutput();
  std::span<const float> values() const { return values_; }

 private:
  std::unique_ptr<Handles> handles_;
  std::span<const float> values_;
};

// Runs the model at model_path once on mag, shaped [1, 2, 2049, frames]. Failures of the runtime
// (library missing, model unreadable, input refused, output not float) are kInferenceFailed with the
// runtime's message as cause; a model without a "vocal_mag" output, or with fewer values in it than
// mag has, aborts.
std::expected<ModelOutput, Error> run_vocal_model(const std::string& model_path, std::span<float> mag,
                                                  std::int64_t frames);

}  // namespace quorin::audiosep::detail
