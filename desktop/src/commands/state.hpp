#pragma once
// The process-wide states every command may reach. Each is one poisonable mutex around its value;
// they are made once, before any command runs, and live until the process ends.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "audio/channel.hpp"
#include "quorin/base/guarded.hpp"
#include "quorin/vault/handles.hpp"

namespace quorin::desktop {

// Hashes note paths with a key drawn at random for each map, so the page cannot pick paths that
// collide (SipHash-1-3).
class KeyedPathHash {
 public:
  KeyedPathHash();  // a fresh random key
  KeyedPathHash(std::uint64_t k0, std::uint64_t k1) : k0_(k0), k1_(k1) {}
  std::size_t operator()(std::string_view path) const;

 private:
  std::uint64_t k0_;
  std::uint64_t k1_;
};

// Note path, exactly as the page sent it, to the key of the unlocked protected note.
using ProtectedNotes = std::unordered_map<std::string, vault::NoteKey, KeyedPathHash>;

enum class CredentialStoreKind { Secret, Memory };

// Choices made on the command line before any command runs; read-only afterwards.
struct ProcessSettings {
  // Where a remembered vault key is kept: the desktop's secret service, or an in-memory store
  // for tests and the test tools.
  CredentialStoreKind credential_store = CredentialStoreKind::Secret;
};

struct AppState {
  base::Guarded<std::optional<vault::VaultHandle>> vault;
  base::Guarded<ProtectedNotes> protected_notes;
  base::Guarded<std::optional<std::string>> pending_open;
  base::Guarded<audio::AudioSender> audio;
  ProcessSettings settings;
};

std::unique_ptr<AppState> make_app_state(audio::AudioSender audio, ProcessSettings settings = {});

}  // namespace quorin::desktop
