#pragma once
// A generated notes folder for the folder-command benchmarks: notes of 1 to 20 KiB with front
// matter, tasks, wiki links and inline tags, spread over nested folders.
#include <cstddef>
#include <string>
#include <string_view>

namespace quorin::bench {

// Lines that a known share of the notes hold (one in every kRareEvery notes), so a search for it
// walks and reads the whole folder without reaching the hit limit.
inline constexpr std::string_view kRareNeedle = "quarterly review";
inline constexpr std::size_t kRareEvery = 100;

// Writes `notes` notes under root (which must exist); deterministic.
void generate_notes_folder(const std::string& root, std::size_t notes);

}  // namespace quorin::bench
