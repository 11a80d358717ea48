#include "ipc/raw_args.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <mutex>

#include "ipc/json_text.hpp"

namespace quorin::desktop::ipc {
namespace {

std::size_t skip_ws(std::string_view text, std::size_t pos) {
  while (pos < text.size() && json::is_ws(text[pos])) ++pos;
  return pos;
}

// An array scanned as bytes: where it ends, and its bytes unless an element was not a byte.
struct ScannedArray {
  std::size_t end = 0;
  std::vector<std::uint8_t> bytes;
  std::string first_error;  // the reader's message for the first element that is not a byte
};

// Validates the array starting at text[p] == '[' in one pass, reading plain byte elements on the
// way; any other element is validated as JSON and noted.
std::expected<ScannedArray, std::string> scan_array(std::string_view text, std::size_t p) {
  ScannedArray out;
  p = skip_ws(text, p + 1);
  if (p < text.size() && text[p] == ']') {
    out.end = p + 1;
    return out;
  }
  for (bool closed = false; !closed;) {
    const std::size_t start = p;
    unsigned value = 0;
    std::size_t digits = 0;
    while (p < text.size() && text[p] >= '0' && text[p] <= '9' && digits < 4) {
      value = value * 10 + static_cast<unsigned>(text[p] - '0');
      ++p;
      ++digits;
    }
    const bool number_ends = p >= text.size() || (text[p] != '.' && text[p] != 'e' && text[p] != 'E' &&
                                                  (text[p] < '0' || text[p] > '9'));
    if (digits > 0 && digits <= 3 && value <= 255 && !(digits > 1 && text[start] == '0') && number_ends) {
      if (out.first_error.empty()) out.bytes.push_back(static_cast<std::uint8_t>(value));
    } else {
      auto end = json::skip_value(text, start);
      if (!end) return std::unexpected(std::move(end.error()));
      p = *end;
      if (out.first_error.empty()) {
        auto byte = json::read_unsigned(text.substr(start, p - start), 255, "u8");
        if (byte) {
          out.bytes.push_back(static_cast<std::uint8_t>(*byte));
        } else {
          out.first_error = std::move(byte.error());
          out.bytes = {};
        }
      }
    }
    if (const char* fault = json::separator(text, p, ']', closed)) {
      return std::unexpected(json::located_error(text, p, fault));
    }
  }
  out.end = p;
  return out;
}

struct Member {
  std::string key;
  std::string_view value;
  std::optional<std::vector<std::uint8_t>> bytes;  // the value read as a byte array, when it is one
  std::optional<std::string_view> text;            // the value's text, when it is a string
};

// One validating pass over the text; strings at the top level are unescaped on the way, into
// `decoded` where they have escapes. nullopt: valid JSON, but not an object.
std::expected<std::optional<std::vector<Member>>, std::string> split_members(std::string_view text,
                                                                             json::DecodeBuffer& decoded) {
  std::size_t p = skip_ws(text, 0);
  if (p >= text.size() || text[p] != '{') {
    auto valid = json::validate(text);
    if (!valid) return std::unexpected(std::move(valid.error()));
    return std::nullopt;
  }
  const auto error_at = [&](std::size_t pos, std::string_view message) {
    return std::unexpected(json::located_error(text, pos, message));
  };
  std::vector<Member> out;
  p = skip_ws(text, p + 1);
  if (p < text.size() && text[p] == '}') {
    ++p;
  } else {
    for (bool closed = false; !closed;) {
      if (p >= text.size()) return error_at(p, "EOF while parsing an object");
      if (text[p] != '"') return error_at(p, "key must be a string");
      auto key = json::scan_string(text, p, decoded);
      if (!key) return std::unexpected(std::move(key.error()));
      Member member{std::string(key->text), {}, std::nullopt, std::nullopt};
      p = skip_ws(text, key->end);
      if (p >= text.size()) return error_at(p, "EOF while parsing an object");
      if (text[p] != ':') return error_at(p, "expected `:`");
      p = skip_ws(text, p + 1);
      std::size_t value_end;
      if (p < text.size() && text[p] == '[') {
        // Byte arrays are read while validating, so a large one is scanned once.
        auto scanned = scan_array(text, p);
        if (!scanned) return std::unexpected(std::move(scanned.error()));
        value_end = scanned->end;
        if (scanned->first_error.empty()) member.bytes = std::move(scanned->bytes);
      } else if (p < text.size() && text[p] == '"') {
        auto string = json::scan_string(text, p, decoded);
        if (!string) return std::unexpected(std::move(string.error()));
        value_end = string->end;
        member.text = string->text;
      } else {
        auto end = json::skip_value(text, p);
        if (!end) return std::unexpected(std::move(end.error()));
        value_end = *end;
      }
      member.value = text.substr(p, value_end - p);
      out.push_back(std::move(member));
      p = value_end;
      if (const char* fault = json::separator(text, p, '}', closed)) return error_at(p, fault);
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

// Byte arrays read while the request was split, handed out once; a second reader scans the text.
struct ScannedBytes {
  std::mutex mutex;
  std::map<std::string, std::vector<std::uint8_t>, std::less<>> by_key;  // the last occurrence's
};

struct RawArgs::Storage {
  std::shared_ptr<const std::string> text;  // holds the arguments' text, and maybe more around it
  std::shared_ptr<json::DecodeBuffer> decoded;  // the strings with escapes, unescaped
  bool object = true;
  bool bytes_payload = false;
  std::vector<std::pair<std::string, Entry>> entries;  // in arrival order; lookups take the last
  std::shared_ptr<ScannedBytes> scanned = std::make_shared<ScannedBytes>();
  std::vector<std::shared_ptr<const std::string>> texts;  // of arguments added with set_text
};

RawArgs::RawArgs() : storage_(std::make_shared<Storage>()) {}

std::expected<RawArgs, std::string> RawArgs::parse(std::string json_text) {
  auto owner = std::make_shared<const std::string>(std::move(json_text));
  const std::string_view text = *owner;
  return parse(std::move(owner), text);
}

std::expected<RawArgs, std::string> RawArgs::parse(std::shared_ptr<const std::string> owner,
                                                   std::string_view json_text) {
  auto storage = std::make_shared<Storage>();
  storage->text = std::move(owner);
  storage->decoded = std::make_shared<json::DecodeBuffer>(json_text.size());
  auto split = split_members(json_text, *storage->decoded);
  if (!split) return std::unexpected(std::move(split.error()));
  if (!*split) {
    storage->object = false;
  } else {
    storage->entries.reserve((*split)->size());
    for (Member& m : **split) {
      if (m.bytes) {
        storage->scanned->by_key[m.key] = std::move(*m.bytes);
      } else {
        storage->scanned->by_key.erase(m.key);
      }
      storage->entries.push_back({std::move(m.key), Entry{m.value, std::nullopt, m.text}});
    }
  }
  RawArgs args;
  args.storage_ = std::move(storage);
  return args;
}

RawArgs RawArgs::bytes_payload(std::vector<std::uint8_t> payload) {
  RawArgs args;
  args.storage_->bytes_payload = true;
  args.storage_->object = false;
  args.storage_->entries.push_back({std::string(), Entry{{}, std::move(payload), std::nullopt}});
  return args;
}

void RawArgs::set_bytes(std::string key, std::vector<std::uint8_t> bytes) {
  // Copies share the request text but not their entries.
  if (storage_.use_count() > 1) storage_ = std::make_shared<Storage>(*storage_);
  storage_->entries.push_back({std::move(key), Entry{{}, std::move(bytes), std::nullopt}});
}

void RawArgs::set_text(std::string key, std::string token, std::string text) {
  if (storage_.use_count() > 1) storage_ = std::make_shared<Storage>(*storage_);
  auto owned_token = std::make_shared<const std::string>(std::move(token));
  auto owned_text = std::make_shared<const std::string>(std::move(text));
  storage_->entries.push_back({std::move(key), Entry{*owned_token, std::nullopt, std::string_view(*owned_text)}});
  storage_->texts.push_back(std::move(owned_token));
  storage_->texts.push_back(std::move(owned_text));
}

bool RawArgs::is_bytes_payload() const { return storage_->bytes_payload; }

const RawArgs::Entry* RawArgs::find(std::string_view key) const {
  if (!storage_->object) return nullptr;
  for (auto it = storage_->entries.rbegin(); it != storage_->entries.rend(); ++it) {
    if (it->first == key) return &it->second;
  }
  return nullptr;
}

std::optional<std::vector<std::uint8_t>> RawArgs::take_scanned_bytes(std::string_view key) const {
  const Entry* entry = find(key);
  if (!entry || entry->bytes) return std::nullopt;  // binary bytes are the entry's own
  std::lock_guard lock(storage_->scanned->mutex);
  auto it = storage_->scanned->by_key.find(key);
  if (it == storage_->scanned->by_key.end()) return std::nullopt;
  std::vector<std::uint8_t> bytes = std::move(it->second);
  storage_->scanned->by_key.erase(it);
  return bytes;
}

const std::vector<std::uint8_t>* RawArgs::payload() const {
  if (!storage_->bytes_payload) return nullptr;
  return &*storage_->entries.front().second.bytes;
}

std::expected<std::vector<std::pair<std::string, std::string_view>>, std::string> split_object(std::string_view json) {
  json::DecodeBuffer decoded(json.size());
  auto split = split_members(json, decoded);
  if (!split) return std::unexpected(std::move(split.error()));
  if (!*split) return std::unexpected(json::invalid_type(json::trim(json), "a map"));
  std::vector<std::pair<std::string, std::string_view>> members;
  members.reserve((*split)->size());
  for (Member& m : **split) members.emplace_back(std::move(m.key), m.value);
  return members;
}

std::expected<std::vector<std::uint8_t>, std::string> scan_byte_array(std::string_view text) {
  std::size_t p = skip_ws(text, 0);
  if (p >= text.size() || text[p] != '[') {
    auto valid = json::validate(text);
    if (!valid) return std::unexpected(std::move(valid.error()));
    return std::unexpected(json::invalid_type(json::trim(text), "a sequence"));
  }
  auto scanned = scan_array(text, p);
  if (!scanned) return std::unexpected(std::move(scanned.error()));
  p = skip_ws(text, scanned->end);
  if (p != text.size()) return std::unexpected(json::located_error(text, p, "trailing characters"));
  if (!scanned->first_error.empty()) return std::unexpected(std::move(scanned->first_error));
  return std::move(scanned->bytes);
}

void append_byte_array(std::string& out, const std::vector<std::uint8_t>& bytes, std::size_t room_after) {
  static const ByteTexts kTexts;
  // Sized exactly first, so a large reply is written in one allocation.
  std::size_t size = bytes.empty() ? 2 : bytes.size() + 1;
  for (const std::uint8_t b : bytes) size += kTexts.len[b];
  const std::size_t start = out.size();
  out.reserve(start + size + std::max<std::size_t>(room_after, 3));
  // Written in place without zero-filling first. Each number is copied as four characters and
  // the cursor moved by its length, hence three characters of slack while writing.
  out.resize_and_overwrite(start + size + 3, [&](char* data, std::size_t) {
    char* w = data + start;
    *w++ = '[';
    for (std::size_t k = 0; k < bytes.size(); ++k) {
      if (k) *w++ = ',';
      const std::uint8_t b = bytes[k];
      std::memcpy(w, kTexts.text[b].data(), 4);
      w += kTexts.len[b];
    }
    *w = ']';
    return start + size;
  });
}

std::string encode_byte_array(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  append_byte_array(out, bytes);
  return out;
}

}  // namespace quorin::desktop::ipc
