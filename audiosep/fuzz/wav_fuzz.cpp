// The WAV reader on arbitrary bytes: the header must be refused or read, and reading the samples
// must stay inside the buffer whatever the header declares.
#include <cstddef>
#include <cstdint>
#include <span>

#include "quorin/audiosep/wav.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> file(data, size);
  auto format = quorin::audiosep::parse_wav_header(file);
  if (!format) return 0;
  auto samples = quorin::audiosep::read_samples(file, *format);
  if (samples && !samples->empty()) {
    volatile float first = samples->front();
    (void)first;
  }
  return 0;
}
