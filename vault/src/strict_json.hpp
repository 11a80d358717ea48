#pragma once
// JSON objects as the vault's own files are read: a member given twice is an error, numbers must be
// u32 integers without fraction or exponent, and only white space may follow the object.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quorin::vault::detail {

std::expected<nlohmann::json, std::string> parse_strict_object(std::string_view text);

std::expected<std::string, std::string> string_member(const nlohmann::json& object, std::string_view key);
std::expected<std::uint32_t, std::string> u32_member(const nlohmann::json& object, std::string_view key);
std::expected<const nlohmann::json*, std::string> object_member(const nlohmann::json& object, std::string_view key);

}  // namespace quorin::vault::detail
