// Which families of the page's font stacks the engine can draw with, decided the way the engine
// itself decides it, so that the page can leave out the families no installed font answers to:
// looking each of those up again for every size and weight it draws text in costs the engine a
// full fontconfig match with a slow check of the configuration's aliases each time.
#pragma once

#include <fontconfig/fontconfig.h>

#include <string_view>

namespace quorin::desktop::webext {

// True when text set in `family` would be drawn with a font of that family. Fontconfig always
// answers a match with some font; the engine takes it only when one of that font's family names
// is the family asked for or a family the configuration put before or in its place with a strong
// binding (an alias that prefers another family, or binds one "same" or "strong"), and when the
// font's file can be read. Families added after it with a weak binding (the configuration's
// defaults and fallbacks) do not count.
bool family_resolves(FcConfig* config, std::string_view family);

}  // namespace quorin::desktop::webext
