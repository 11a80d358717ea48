/*
 * Decides whether fontconfig, asked for one family, answers with a font that really belongs to it.
 * The name goes into a pattern, the configuration's substitutions extend that pattern, and the
 * best match counts only if its file is readable and it shares a family name with the pattern's
 * strongly bound part.
 */
#include "webext/font_families.hpp"

#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

namespace quorin::desktop::webext {
namespace {

struct PatternFree {
  void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
using Pattern = std::unique_ptr<FcPattern, PatternFree>;

// The text returned belongs to the pattern and lives only as long as it does; null also marks the
// end of the values, which ends the loop in has_family_of.
const char* string_at(const FcPattern* pattern, const char* object, int index) {
  FcChar8* value = nullptr;
  if (FcPatternGetString(pattern, object, index, &value) != FcResultMatch) return nullptr;
  return reinterpret_cast<const char*>(value);
}

// The pattern's families up to its last strongly bound one: the family asked for, the families
// the configuration put before it and those it bound strongly. When none is strong, all of them.
std::vector<std::string> strong_families(const FcPattern* pattern) {
  std::vector<std::string> families;
  std::size_t kept = 0;
  FcValue value;
  FcValueBinding binding;
  for (int i = 0; FcPatternGetWithBinding(pattern, FC_FAMILY, i, &value, &binding) == FcResultMatch; ++i) {
    if (value.type != FcTypeString) continue;
    families.emplace_back(reinterpret_cast<const char*>(value.u.s));
    // Counts families kept, not i, since values of other types are skipped. With A weak, B strong
    // and C weak, kept ends at 2 and A and B remain.
    if (binding != FcValueBindingWeak) kept = families.size();
  }
  if (kept > 0) families.resize(kept);
  return families;
}

bool has_family_of(const FcPattern* font, const std::vector<std::string>& families) {
  for (int i = 0; const char* name = string_at(font, FC_FAMILY, i); ++i) {
    for (const std::string& family : families) {
      if (FcStrCmpIgnoreCase(reinterpret_cast<const FcChar8*>(name),
                             reinterpret_cast<const FcChar8*>(family.c_str())) == 0) {
        return true;
      }
    }
  }
  return false;
}

bool readable(const FcPattern* font) {
  const char* file = string_at(font, FC_FILE, 0);
  return file && access(file, R_OK) == 0;
}

}  // namespace

bool family_resolves(FcConfig* config, std::string_view family) {
  const std::string name(family);
  Pattern pattern(FcPatternCreate());
  if (!pattern || name.empty() ||
      !FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()))) {
    return false;
  }
  // Both substitutions must come before the match, and strong_families reads the same pattern
  // afterwards, aliases included.
  FcConfigSubstitute(config, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  Pattern font(FcFontMatch(config, pattern.get(), &result));
  return font && readable(font.get()) && has_family_of(font.get(), strong_families(pattern.get()));
}

}  // namespace quorin::desktop::webext
