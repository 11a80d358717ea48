// The page's question to the module about its font stacks: window.__quorinFonts.resolving(families)
// answers the families, of those given, that an installed font answers to (see font_families.hpp).
// The page asks once, from its first script, before its style sheet applies.
#pragma once

#include <JavaScriptCore/JavaScript.h>

namespace quorin::desktop::webext {

// Starts reading the font configuration on a thread of its own, as the web process starts, so that
// it is ready by the time the page asks.
void start_reading_font_configuration();

// Gives the page in `context` its window.__quorinFonts.
void give_font_query(JSGlobalContextRef context);

}  // namespace quorin::desktop::webext
