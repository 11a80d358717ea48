#include "shell/renderer_environment.hpp"

#include <glib.h>

namespace quorin::desktop::shell {
namespace {

bool has_render_node() {
  GDir* dri = g_dir_open("/dev/dri", 0, nullptr);
  bool render_node = false;
  if (dri) {
    while (const char* name = g_dir_read_name(dri)) render_node = render_node || g_str_has_prefix(name, "renderD");
    g_dir_close(dri);
  }
  return render_node;
}

// Set when the GL probe was switched off here, so that it can be switched on again.
bool gl_probe_skipped = false;

}  // namespace

// Without a GPU render node (a virtual X server, a machine without graphics driver) WebKit's
// DMA-BUF renderer leaves the page blank; its other renderer draws through Mesa's software path.
// Opening a display, GDK also probes GLX to pick GL-capable visuals, which loads and starts Mesa's
// driver: a large share of the launch, paid again by the web process, which opens the display
// too. Only the DMA-BUF renderer draws through GDK's GL, so without a render node the probe is
// skipped until the web process has been started.
// Starting the web process, the engine also tells it which render node to draw with. Left to
// find one, it opens an EGL display in this process, which loads Mesa's software driver and LLVM
// (about 10 MiB of this process's own memory, and the window is shown 100 to 300 ms later) only to
// learn that there is none. Naming a file that is no GPU says so without asking: the web process
// draws as before, with no device of its own. Choices made in the environment are kept.
void choose_renderer_environment() {
  if (has_render_node()) return;
  g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
  g_setenv("WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/null", FALSE);
  if (!g_getenv("GDK_GL")) {
    g_setenv("GDK_GL", "disable", TRUE);
    gl_probe_skipped = true;
  }
}

void restore_gl_probe() {
  if (gl_probe_skipped) g_unsetenv("GDK_GL");
  gl_probe_skipped = false;
}

}  // namespace quorin::desktop::shell
