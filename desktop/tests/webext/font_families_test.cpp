// Which families of a font stack count as drawable: checked against a configuration of the test's
// own, holding one font and the kinds of alias a user's configuration can hold for it.
#include "webext/font_families.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quorin::desktop::webext {
namespace {

// A font file of the machine's, whatever its sans-serif family is.
std::string some_font_file() {
  FcConfig* system = FcInitLoadConfigAndFonts();
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
  FcConfigSubstitute(system, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* font = FcFontMatch(system, pattern, &result);
  FcChar8* file = nullptr;
  std::string path;
  if (font && FcPatternGetString(font, FC_FILE, 0, &file) == FcResultMatch) path = reinterpret_cast<char*>(file);
  if (font) FcPatternDestroy(font);
  FcPatternDestroy(pattern);
  FcConfigDestroy(system);
  return path;
}

class FontFamilies : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string file = some_font_file();
    if (file.empty()) GTEST_SKIP() << "no font installed";
    config_ = FcConfigCreate();
    ASSERT_TRUE(FcConfigAppFontAddFile(config_, reinterpret_cast<const FcChar8*>(file.c_str())));
    FcChar8* name = nullptr;
    FcPattern* font = FcConfigGetFonts(config_, FcSetApplication)->fonts[0];
    ASSERT_EQ(FcPatternGetString(font, FC_FAMILY, 0, &name), FcResultMatch);
    family_ = reinterpret_cast<char*>(name);
    const std::string rules = "<fontconfig>" + alias("Preferring", "prefer", "") +
                              alias("Accepting", "accept", "") + alias("Defaulting", "default", "") +
                              alias("Same Metrics", "accept", " binding=\"same\"") +
                              alias("Strongly Bound", "accept", " binding=\"strong\"") + "</fontconfig>";
    ASSERT_TRUE(FcConfigParseAndLoadFromMemory(config_, reinterpret_cast<const FcChar8*>(rules.c_str()), FcTrue));
  }
  void TearDown() override {
    if (config_) FcConfigDestroy(config_);
  }

  std::string alias(const std::string& name, const std::string& how, const std::string& binding) const {
    return "<alias" + binding + "><family>" + name + "</family><" + how + "><family>" + family_ + "</family></" +
           how + "></alias>";
  }

  FcConfig* config_ = nullptr;
  std::string family_;
};

TEST_F(FontFamilies, TheInstalledFamilyResolvesInAnyCase) {
  EXPECT_TRUE(family_resolves(config_, family_));
  std::string upper = family_;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(family_resolves(config_, upper));
}

TEST_F(FontFamilies, AFamilyNoFontAnswersToDoesNot) {
  // Fontconfig still answers with the one font it has; the engine would not take it.
  EXPECT_FALSE(family_resolves(config_, "No Such Family Anywhere"));
  EXPECT_FALSE(family_resolves(config_, ""));
}

TEST_F(FontFamilies, AliasesCountWhenPutFirstOrBoundStrongly) {
  const struct {
    const char* family;
    bool resolves;
  } cases[] = {
      {"Preferring", true},       // the installed family goes before the one asked for
      {"Same Metrics", true},     // after it, bound as strongly as the family asked for
      {"Strongly Bound", true},
      {"Accepting", false},       // after it, weakly: a fallback, not a stand-in
      {"Defaulting", false},
  };
  for (const auto& c : cases) EXPECT_EQ(family_resolves(config_, c.family), c.resolves) << c.family;
}

}  // namespace
}  // namespace quorin::desktop::webext
