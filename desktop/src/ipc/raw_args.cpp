#include "ipc/raw_args.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "ipc/json_text.hpp"

namespace quorin::desktop::ipc {
namespace {

using Members = std::vector<std::pair<std::string, std::string_view>>;

std::size_t skip_ws(std::string_view text, std::size_t pos) {
  while (pos < text.size() && json::is_ws(text[pos])) ++pos;
  return pos;
}

// One validating pass over the text. nullopt: valid JSON, but not an object.
std::expected<std::optional<Members>, std::string> split_members(std::string_view text) {
  std::size_t p = skip_ws(text, 0);
  if (p >= text.size() || text[p] != '{') {
    auto valid = json::validate(text);
    if (!valid) return std::unexpected(std::move(valid.error()));
    return std::nullopt;
  }
  const auto error_at = [&](std::size_t pos, std::string_view message) {
    return std::unexpected(json::located_error(text, pos, message));
  };
  Members out;
  p = skip_ws(text, p + 1);
  if (p < text.size() && text[p] == '}') {
    ++p;
  } else {
    for (;;) {
      p = skip_ws(text, p);
      if (p >= text.size()) return error_at(p, "EOF while parsing an object");
      if (text[p] != '"') return error_at(p, "key must be a string");
      auto key_end = json::skip_value(text, p);
      if (!key_end) return std::unexpected(std::move(key_end.error()));
      std::string key = json::unescape(text.substr(p, *key_end - p));
      p = skip_ws(text, *key_end);
      if (p >= text.size()) return error_at(p, "EOF while parsing an object");
      if (text[p] != ':') return error_at(p, "expected `:`");
      p = skip_ws(text, p + 1);
      auto value_end = json::skip_value(text, p);
      if (!value_end) return std::unexpected(std::move(value_end.error()));
      out.emplace_back(std::move(key), text.substr(p, *value_end - p));
      p = *value_end;
      bool closed = false;
      if (const char* fault = json::separator(text, p, '}', closed)) return error_at(p, fault);
      if (closed) break;
    }
  }
  p = skip_ws(text, p);
  if (p != text.size()) return error_at(p, "trailing characters");
  return out;
}

// "0".."255" with their lengths, for writing byte arrays without formatting each number.
struct ByteTexts {
  std::array<std::array<char, 4>, 256> text{};
  std::array<std::uint8_t, 256> len{};
  ByteTexts() {
    for (int v = 0; v < 256; ++v) {
      const std::string s = std::to_string(v);
      for (std::size_t k = 0; k < s.size(); ++k) text[v][k] = s[k];
      len[v] = static_cast<std::uint8_t>(s.size());
    }
  }
};

}  // namespace

struct RawArgs::Storage {
  std::shared_ptr<const std::string> text;
  bool object = true;
  bool bytes_payload = false;
  std::vector<std::pair<std::string, Entry>> entries;  // in arrival order; lookups take the last
};

RawArgs::RawArgs() : storage_(std::make_shared<Storage>()) {}

std::expected<RawArgs, std::string> RawArgs::parse(std::string json_text) {
  auto storage = std::make_shared<Storage>();
  storage->text = std::make_shared<const std::string>(std::move(json_text));
  auto split = split_members(*storage->text);
  if (!split) return std::unexpected(std::move(split.error()));
  if (!*split) {
    storage->object = false;
  } else {
    storage->entries.reserve((*split)->size());
    for (auto& [key, value] : **split) storage->entries.push_back({std::move(key), Entry{value, std::nullopt}});
  }
  RawArgs args;
  args.storage_ = std::move(storage);
  return args;
}

RawArgs RawArgs::bytes_payload(std::vector<std::uint8_t> payload) {
  RawArgs args;
  args.storage_->bytes_payload = true;
  args.storage_->object = false;
  args.storage_->entries.push_back({std::string(), Entry{{}, std::move(payload)}});
  return args;
}

void RawArgs::set_bytes(std::string key, std::vector<std::uint8_t> bytes) {
  // Copies share the request text but not their entries.
  if (storage_.use_count() > 1) storage_ = std::make_shared<Storage>(*storage_);
  storage_->entries.push_back({std::move(key), Entry{{}, std::move(bytes)}});
}

bool RawArgs::is_bytes_payload() const { return storage_->bytes_payload; }

const RawArgs::Entry* RawArgs::find(std::string_view key) const {
  if (!storage_->object) return nullptr;
  for (auto it = storage_->entries.rbegin(); it != storage_->entries.rend(); ++it) {
    if (it->first == key) return &it->second;
  }
  return nullptr;
}

const std::vector<std::uint8_t>* RawArgs::payload() const {
  if (!storage_->bytes_payload) return nullptr;
  return &*storage_->entries.front().second.bytes;
}

std::expected<std::vector<std::pair<std::string, std::string_view>>, std::string> split_object(std::string_view json) {
  auto split = split_members(json);
  if (!split) return std::unexpected(std::move(split.error()));
  if (!*split) return std::unexpected(json::invalid_type(json::trim(json), "a map"));
  return std::move(**split);
}

std::expected<std::vector<std::uint8_t>, std::string> scan_byte_array(std::string_view text) {
  std::size_t p = skip_ws(text, 0);
  if (p >= text.size() || text[p] != '[') {
    auto valid = json::validate(text);
    if (!valid) return std::unexpected(std::move(valid.error()));
    return std::unexpected(json::invalid_type(json::trim(text), "a sequence"));
  }
  const auto error_at = [&](std::size_t pos, std::string_view message) {
    return std::unexpected(json::located_error(text, pos, message));
  };
  std::vector<std::uint8_t> out;
  // The shortest element is one digit and a comma: reserving for that bounds the allocation at
  // half the text while saving the regrowth copies of a large array.
  out.reserve((text.size() - p) / 2);
  std::string first_error;  // the first element that is not a byte; scanning goes on to validate
  p = skip_ws(text, p + 1);
  if (p < text.size() && text[p] == ']') {
    ++p;
  } else {
    for (;;) {
      const std::size_t start = p;
      unsigned value = 0;
      std::size_t digits = 0;
      while (p < text.size() && text[p] >= '0' && text[p] <= '9' && digits < 4) {
        value = value * 10 + static_cast<unsigned>(text[p] - '0');
        ++p;
        ++digits;
      }
      const bool plain_byte = digits > 0 && digits <= 3 && value <= 255 && !(digits > 1 && text[start] == '0') &&
                              (p >= text.size() || (text[p] != '.' && text[p] != 'e' && text[p] != 'E' &&
                                                    (text[p] < '0' || text[p] > '9')));
      if (plain_byte) {
        out.push_back(static_cast<std::uint8_t>(value));
      } else {
        auto end = json::skip_value(text, start);
        if (!end) return std::unexpected(std::move(end.error()));
        p = *end;
        if (first_error.empty()) {
          const std::string_view element = text.substr(start, p - start);
          auto byte = json::read_unsigned(element, 255, "u8");
          first_error = byte ? "" : std::move(byte.error());
        }
      }
      bool closed = false;
      if (const char* fault = json::separator(text, p, ']', closed)) return error_at(p, fault);
      if (closed) break;
    }
  }
  p = skip_ws(text, p);
  if (p != text.size()) return error_at(p, "trailing characters");
  if (!first_error.empty()) return std::unexpected(std::move(first_error));
  return out;
}

void append_byte_array(std::string& out, const std::vector<std::uint8_t>& bytes, std::size_t room_after) {
  static const ByteTexts kTexts;
  // Sized exactly first, so a large reply is written in one allocation.
  std::size_t size = bytes.empty() ? 2 : bytes.size() + 1;
  for (const std::uint8_t b : bytes) size += kTexts.len[b];
  const std::size_t start = out.size();
  // Each number is copied as four characters and the cursor moved by its length, so three
  // characters of slack follow the text while it is written.
  out.reserve(start + size + std::max<std::size_t>(room_after, 3));
  out.resize(start + size + 3);
  char* w = out.data() + start;
  *w++ = '[';
  for (std::size_t k = 0; k < bytes.size(); ++k) {
    if (k) *w++ = ',';
    const std::uint8_t b = bytes[k];
    std::memcpy(w, kTexts.text[b].data(), 4);
    w += kTexts.len[b];
  }
  *w = ']';
  out.resize(start + size);
}

std::string encode_byte_array(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  append_byte_array(out, bytes);
  return out;
}

}  // namespace quorin::desktop::ipc
