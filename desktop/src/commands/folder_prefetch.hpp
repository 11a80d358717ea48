#pragma once
// The walk of a notes folder goes one folder at a time, in its own order, and on a cold cache waits
// for the disk at every folder. Other threads can list the same folders meanwhile, in any order,
// so that the walk finds most of them already in the system's cache.
#include <functional>
#include <string>

namespace quorin::desktop {

// Runs walk() on the reading pool while the pool's other threads list the folders under root ahead
// of it, those it may enter (hidden and skipped names left out, no link followed), until walk()
// returns.
void prefetch_folders_while(const std::string& root, const std::function<void()>& walk);

}  // namespace quorin::desktop
