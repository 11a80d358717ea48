#pragma once
// The walk of a notes folder goes one folder at a time, in its own order, and on a cold cache waits
// for the disk at every folder. Other threads can list the same folders meanwhile, in any order,
// so that the walk finds most of them already in the system's cache.
#include <cstddef>
#include <expected>
#include <functional>
#include <span>
#include <string>

#include "quorin/core/notes.hpp"

namespace quorin::desktop {

// Runs walk() on the reading pool while the pool's other threads list the folders under root ahead
// of it, those it may enter (hidden and skipped names left out, no link followed), until walk()
// returns.
void prefetch_folders_while(const std::string& root, const std::function<void()>& walk);

// A note found by the walk, with its place in walk order.
struct FoundNote {
  std::size_t index;
  const core::NoteFile* file;
};
// Visits a run of consecutive notes.
using NoteVisit = std::function<void(std::span<const FoundNote> run)>;

// Walks root as core::walk_note_files does on one thread of the reading pool, while its other
// threads, and the walk's own once it is over, visit the notes found so far in runs of `run`
// taken in walk order, listing folders ahead of the walk when no run waits. Once enough() holds, no
// further run is begun. Returns when every note is visited or left, and fails as the walk fails.
std::expected<void, std::string> visit_notes_while_walking(const std::string& root, std::size_t limit, std::size_t run,
                                                           const NoteVisit& visit, const std::function<bool()>& enough);

}  // namespace quorin::desktop
