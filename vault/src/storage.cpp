/*
 * Keeps notes and assets as encrypted container files whose names reveal nothing about the
 * originals. A keyed hash of the name gives a token, which serves as the file name, is bound into
 * the encryption and stands for the file in the audit log. Writing seals name and content
 * together, replaces the file through a temporary sibling and then adds an audit line; reading by
 * name opens the container and logs it before the content is returned. Names can be listed again
 * because the real name travels inside the sealed payload.
 */
#include "quorin/vault/storage.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <chrono>

#include "quorin/base/file_io.hpp"
#include "quorin/base/os_error.hpp"
#include "quorin/base/utf8.hpp"

namespace quorin::vault {
namespace {

// The same name and key give the same token, so a file is found without an index. The 32-byte hash
// becomes 64 hex characters.
std::string token_for(const VaultHandle& handle, std::string_view message) {
  return hex_encode(hmac_sha256(handle.name_key.span(), as_bytes(message)).span());
}

// Writes the highest byte first; each cast keeps the low 8 bits. 258 becomes the bytes 0, 0, 1, 2.
void put_u32_be(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v >> 24);
  out += static_cast<char>(v >> 16);
  out += static_cast<char>(v >> 8);
  out += static_cast<char>(v);
}

// The caller must make sure that four bytes are there. The step through unsigned char keeps a byte
// such as 0x80 from becoming negative and spilling into the higher bits.
std::uint32_t get_u32_be(std::string_view s) {
  return (std::uint32_t{static_cast<unsigned char>(s[0])} << 24) |
         (std::uint32_t{static_cast<unsigned char>(s[1])} << 16) |
         (std::uint32_t{static_cast<unsigned char>(s[2])} << 8) | std::uint32_t{static_cast<unsigned char>(s[3])};
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

VaultResult<ContainerBytes> read_container_file(const VaultHandle& handle, const std::string& path,
                                                std::string_view token) {
  auto bytes = base::read_file(path);
  if (!bytes) return std::unexpected(VaultError::io(bytes.error()));
  return open_container(handle.data_key, token, *bytes);
}

// A missing file is NoteNotFound; the audit line is appended once the file has opened.
VaultResult<ContainerBytes> read_audited(const VaultHandle& handle, const FileRef& ref, std::string_view action) {
  if (!exists(ref.path)) return std::unexpected(VaultError::of(VaultErrorKind::NoteNotFound));
  auto raw = read_container_file(handle, ref.path, ref.token);
  if (!raw) return std::unexpected(raw.error());
  // If the log cannot be written, the decrypted content is withheld and the error is returned in
  // its place.
  if (auto ok = append_audit(handle.root, action, ref.token); !ok) return std::unexpected(ok.error());
  return raw;
}

VaultResult<void> write_container_file(const VaultHandle& handle, const FileRef& ref, std::string_view name,
                                       std::string_view content) {
  auto file = seal_container(handle.data_key, ref.token, name, content);
  if (!file) return std::unexpected(file.error());
  if (auto ok = create_vault_dir(base::parent_path(ref.path)); !ok) return ok;
  return write_atomic(ref.path, *file);
}

}  // namespace

// Adds a slash only where one is needed: "/a" and "/a/" both give "/a/b" for "b". An empty
// directory gives the bare name, not a path from the root.
std::string join_path(std::string_view dir, std::string_view name) {
  std::string out(dir);
  if (!out.empty() && out.back() != '/') out += '/';
  out += name;
  return out;
}

std::string quorin_dir(std::string_view root) { return join_path(root, ".quorin"); }
std::string manifest_path(std::string_view root) { return join_path(quorin_dir(root), "vault.json"); }
std::string notes_dir(std::string_view root) { return join_path(quorin_dir(root), "vault"); }
std::string assets_dir(std::string_view root) { return join_path(notes_dir(root), "assets"); }
std::string audit_log_path(std::string_view root) { return join_path(quorin_dir(root), "audit.jsonl"); }

FileRef note_file_path(const VaultHandle& handle, std::string_view rel) {
  std::string token = token_for(handle, rel);
  // Built before token is moved into the result below.
  std::string path = join_path(notes_dir(handle.root), token + ".enc");
  return {std::move(token), std::move(path)};
}

FileRef asset_file_path(const VaultHandle& handle, std::string_view name) {
  // The prefix keeps an asset and a note of the same name, say "a.png", from sharing a token.
  std::string token = token_for(handle, std::string("asset:").append(name));
  std::string path = join_path(assets_dir(handle.root), token + ".enc");
  return {std::move(token), std::move(path)};
}

// The file is the magic followed by the sealed payload: a four-byte name length, the name, then
// the content. The token goes in as associated data, so a container copied under another file's
// name does not open.
VaultResult<std::string> seal_container(const Key32& data_key, std::string_view token, std::string_view name,
                                        std::string_view content) {
  if (name.size() > 0xFFFFFFFFu) return std::unexpected(VaultError::from(CryptoError::Encryption));
  std::string payload;
  // Reserving the full size keeps the string from growing while it is filled. Otherwise pieces of
  // plain text would stay behind in released buffers that the wipe below does not reach.
  payload.reserve(4 + name.size() + content.size());
  put_u32_be(payload, static_cast<std::uint32_t>(name.size()));
  payload += name;
  payload += content;
  auto sealed = seal(data_key, as_bytes(payload), as_bytes(token));
  OPENSSL_cleanse(payload.data(), payload.size());
  if (!sealed) return std::unexpected(VaultError::from(sealed.error()));
  std::string file(kContainerMagic);
  file.append(as_text(*sealed));
  return file;
}

VaultResult<ContainerBytes> open_container(const Key32& data_key, std::string_view token, std::string_view file) {
  if (file.size() < kContainerMagic.size() || file.substr(0, kContainerMagic.size()) != kContainerMagic)
    return std::unexpected(VaultError::corrupt("bad magic"));
  auto payload = open_sealed(data_key, as_bytes(file.substr(kContainerMagic.size())), as_bytes(token));
  if (!payload) return std::unexpected(VaultError::from(payload.error()));
  const std::string_view p = as_text(*payload);
  if (p.size() < 4) return std::unexpected(VaultError::corrupt("short payload"));
  // Held in 64 bits so that adding 4 cannot wrap round, even for a length of 0xFFFFFFFF.
  const std::uint64_t name_len = get_u32_be(p);
  // In a 10-byte payload a name length of 3 leaves bytes 7 to 9 as content. A length of 6 means
  // empty content, and 7 is refused because 11 exceeds 10.
  if (4 + name_len > p.size()) return std::unexpected(VaultError::corrupt("bad rel length"));
  return ContainerBytes{std::string(p.substr(4, name_len)), std::string(p.substr(4 + name_len))};
}

// Takes a path and token directly and adds no audit line, unlike read_note and read_asset.
VaultResult<VaultFile> read_vault_file(const VaultHandle& handle, const std::string& path, std::string_view token) {
  auto raw = read_container_file(handle, path, token);
  if (!raw) return std::unexpected(raw.error());
  return VaultFile{base::to_valid_utf8_lossy(raw->name), base::to_valid_utf8_lossy(raw->content)};
}

VaultResult<std::string> read_note(const VaultHandle& handle, std::string_view rel) {
  auto raw = read_audited(handle, note_file_path(handle, rel), "open");
  if (!raw) return std::unexpected(raw.error());
  return base::to_valid_utf8_lossy(raw->content);
}

VaultResult<void> write_note(const VaultHandle& handle, std::string_view rel, std::string_view text) {
  const FileRef ref = note_file_path(handle, rel);
  if (auto ok = write_container_file(handle, ref, rel, text); !ok) return ok;
  // Runs after the file is in place, so an error from here means the note was saved but not
  // logged.
  return append_audit(handle.root, "save", ref.token);
}

VaultResult<std::string> read_asset(const VaultHandle& handle, std::string_view name) {
  auto raw = read_audited(handle, asset_file_path(handle, name), "open-asset");
  if (!raw) return std::unexpected(raw.error());
  // Asset bytes are returned untouched; the UTF-8 repair that read_note applies would damage
  // binary data.
  return std::move(raw->content);
}

VaultResult<void> write_asset(const VaultHandle& handle, std::string_view name, std::string_view bytes) {
  const FileRef ref = asset_file_path(handle, name);
  if (auto ok = write_container_file(handle, ref, name, bytes); !ok) return ok;
  return append_audit(handle.root, "save-asset", ref.token);
}

bool asset_present(const VaultHandle& handle, std::string_view name) {
  return exists(asset_file_path(handle, name).path);
}

// Stays in the same directory, hence on the same file system, as a rename needs. "d/vault.json"
// gives "d/vault.quorin-tmp", ".env" gives ".env.quorin-tmp", and in "a.b/note" the dot belongs to
// the folder, so nothing is cut.
std::string temp_sibling(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t name_start = slash == std::string_view::npos ? 0 : slash + 1;
  const std::size_t dot = path.rfind('.');
  // A name whose only dot is its first character has no extension.
  const bool has_ext = dot != std::string_view::npos && dot > name_start;
  std::string out(has_ext ? path.substr(0, dot) : path);
  out += ".quorin-tmp";
  return out;
}

VaultResult<void> create_vault_dir(const std::string& path) {
  if (path.empty()) return {};
  if (auto ok = base::create_dirs(path, kDirMode); !ok) return std::unexpected(VaultError::io(ok.error()));
  return {};
}

VaultResult<void> write_atomic(const std::string& path, std::string_view bytes) {
  if (auto ok = create_vault_dir(base::parent_path(path)); !ok) return ok;
  base::AtomicWriteOptions opts;
  opts.mode = kFileMode;
  opts.sync_directory = true;
  if (auto ok = base::write_file_atomic(path, temp_sibling(path), bytes, opts); !ok)
    return std::unexpected(VaultError::io(ok.error()));
  return {};
}

VaultResult<void> append_audit(std::string_view root, std::string_view action, std::optional<std::string_view> token) {
  std::string line = "{\"ts\":";
  line += format_json_seconds(unix_seconds_now());
  line += ",\"action\":";
  line += json_quote(action);
  line += ",\"token\":";
  // Actions on the whole vault, such as unlocking, have no token and are logged with "-".
  line += json_quote(token.value_or("-"));
  line += "}\n";

  if (auto ok = create_vault_dir(quorin_dir(root)); !ok) return ok;
  const std::string path = audit_log_path(root);
  std::string log;
  // The log is read whole and written back with one more line. A missing file starts an empty log,
  // but one that exists and cannot be read stops the call, since going on would replace the
  // history with a single line.
  if (auto bytes = base::read_file(path)) {
    log = std::move(*bytes);
  } else if (exists(path)) {
    return std::unexpected(VaultError::io(bytes.error()));
  }
  log += line;
  return write_atomic(path, log);
}

std::string json_quote(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

// Fixed format without a precision gives the shortest digits that read back as the same number,
// with no exponent and no regard to locale: 1700000000.5 stays just that.
std::string format_json_seconds(double seconds) {
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, seconds, std::chars_format::fixed);
  return std::string(buf, res.ptr);
}

double unix_seconds_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  // A clock set before 1970 is logged as 0, not as a negative time.
  if (since.count() < 0) return 0;
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs);
  return static_cast<double>(secs.count()) + static_cast<double>(nanos.count()) / 1e9;
}

}  // namespace quorin::vault
