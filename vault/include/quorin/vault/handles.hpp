#pragma once
// What the desktop's process-wide states hold: the unlocked vault and the keys of unlocked
// protected notes. Both wipe their keys when dropped.
#include <array>
#include <cstdint>
#include <string>

#include "quorin/vault/secret.hpp"

namespace quorin::vault {

struct VaultHandle {
  std::string root;  // the folder path as given
  Key32 data_key;
  Key32 name_key;    // derived from the data key
};

struct NoteKey {
  Key32 key;
  std::array<std::uint8_t, 16> salt{};
  std::uint32_t m_cost = 0;
  std::uint32_t t_cost = 0;
  std::uint32_t p_cost = 0;
};

}  // namespace quorin::vault
