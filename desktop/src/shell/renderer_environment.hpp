#pragma once
// How the web view draws on a machine without a GPU, chosen through the engine's environment
// variables before the display opens. The window and the engine-floor benchmark both start the
// engine this way.

namespace quorin::desktop::shell {

// Picks the web view's renderer through the environment. Called first thing in main(), before
// any thread starts: adding to the environment while another thread reads it is not safe.
void choose_renderer_environment();

// Lets programs started later (the browser for an outside link) open the display as usual; called
// once the web process has been started.
void restore_gl_probe();

}  // namespace quorin::desktop::shell
