// The window's module in its web process: it asks the window for the lane's two regions once per
// page and gives the app's top frame one object, window.__quorinLane, through which the page sends
// calls whose texts it wrote straight into the lane, and receives replies whose texts it reads out
// of it. Only small control messages travel through the engine's own IPC. Other frames and other
// origins get nothing; the window checks each call as it checks a script message.
#include <JavaScriptCore/JSStringRef.h>
#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <webkit2/webkit-web-extension.h>

#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "webext/region.hpp"

namespace {

using quorin::desktop::webext::Region;
using quorin::desktop::webext::RegionWriter;

constexpr std::string_view kAppPages = "quorin://app/";

// The texts of the call the page is putting together: [start, start + length) of the call area.
struct PendingWrite {
  std::size_t start = 0;
  std::size_t length = 0;
};

struct Lane {
  WebKitWebPage* page = nullptr;
  std::optional<PendingWrite> call;
  std::optional<Region> up;    // the page's call texts
  std::optional<Region> down;  // the window's reply texts
  RegionWriter writer;
};

Lane* lane_of(WebKitWebPage* page) { return static_cast<Lane*>(g_object_get_data(G_OBJECT(page), "quorin-lane")); }

std::optional<Region> region_from(GUnixFDList* fds, int index) {
  const int fd = g_unix_fd_list_get(fds, index, nullptr);
  if (fd < 0) return std::nullopt;
  auto region = Region::map(fd);
  if (!region) {
    g_warning("quorin: %s", region.error().c_str());
    return std::nullopt;
  }
  return std::move(*region);
}

void on_lane_opened(GObject* page, GAsyncResult* result, gpointer) {
  WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(page), result, nullptr);
  if (!reply) return;
  Lane* lane = lane_of(WEBKIT_WEB_PAGE(page));
  GUnixFDList* fds = webkit_user_message_get_fd_list(reply);
  if (lane && fds && g_unix_fd_list_get_length(fds) == 2) {
    lane->up = region_from(fds, 0);
    lane->down = region_from(fds, 1);
  }
  g_object_unref(reply);
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  auto* lane = new Lane{.page = page};
  g_object_set_data_full(G_OBJECT(page), "quorin-lane", lane, [](gpointer p) { delete static_cast<Lane*>(p); });
  webkit_web_page_send_message_to_view(page, webkit_user_message_new("quorin-lane-open", nullptr), nullptr,
                                       &on_lane_opened, nullptr);
}

// ---- what the page calls ----

bool ready(const Lane* lane) { return lane->up && lane->down; }

// Appends bytes to the call being put together; false when the lane has no room for them now.
bool append(Lane* lane, const void* bytes, std::size_t size) {
  if (!lane->call) {
    const auto start = lane->writer.place(*lane->up, 0);
    if (!start) return false;
    lane->call = PendingWrite{*start, 0};
  }
  const auto room = lane->up->message(lane->call->start + lane->call->length, size);
  if (!room) {
    lane->call.reset();
    return false;
  }
  if (size) std::memcpy(room->data(), bytes, size);
  lane->call->length += size;
  return true;
}

// begin(): starts putting a call together.
void lane_begin(gpointer data) { static_cast<Lane*>(data)->call.reset(); }

// write(text): appends the text, as UTF-8, to the call being put together in the lane; answers
// the bytes written, or -1 when the lane has no room for it now. (The page cannot be handed the
// shared memory itself: the engine refuses outside memory under an ArrayBuffer. Measured, the
// page's own encoding into a buffer it keeps, handed over as a Uint8Array, is no faster than the
// engine's conversion here.)
double lane_write(JSCValue* text, gpointer data) {
  auto* lane = static_cast<Lane*>(data);
  if (!ready(lane) || !jsc_value_is_string(text)) return -1;
  GBytes* bytes = jsc_value_to_string_as_bytes(text);
  gsize size = 0;
  const void* utf8 = g_bytes_get_data(bytes, &size);
  const bool written = append(lane, utf8, size);
  g_bytes_unref(bytes);
  return written ? static_cast<double>(size) : -1;
}

struct PendingCall {
  JSCValue* done;
  Lane* lane;
};

void answer(JSCValue* done, const char* kind, const char* text, JSCValue* value) {
  JSCValue* result =
      jsc_value_function_call(done, G_TYPE_STRING, kind, G_TYPE_STRING, text, JSC_TYPE_VALUE, value, G_TYPE_NONE);
  if (result) g_object_unref(result);
}

// Memory for the next long reply's string, made ready while the page waits. The engine keeps a
// long text in UTF-16, and as long as the replies before it wait for a collection, a reply's
// string is fresh memory, whose first touch costs a page fault per 4 KiB: several milliseconds per
// megabyte on a virtual machine, which made long replies in a row a third slower than the same
// replies with collections between them. So once the page is idle after a long reply, two strings
// of that size are made and kept (one takes the memory the reply's temporary copy left, the other
// fresh memory); the next long reply frees them just before its own string and that copy are made,
// which then take this memory, already faulted in. They are made on the page's thread: memory
// freed on another thread came back to this one's allocations only later. Nothing is kept for
// replies beyond kLimit.
class ReplyReserve {
 public:
  static constexpr std::size_t kLimit = 4 << 20;  // bytes of UTF-8, at most as many UTF-16 units

  // Just before a long reply's string is made.
  void release() {
    for (JSStringRef& kept : kept_) {
      if (kept) JSStringRelease(std::exchange(kept, nullptr));
    }
  }

  // After a reply of `bytes` bytes of UTF-8.
  void refill(std::size_t bytes) {
    if (bytes > kLimit || pending_) return;
    pending_ = true;
    units_ = bytes;
    g_idle_add_full(G_PRIORITY_LOW, &ReplyReserve::make, this, nullptr);
  }

 private:
  static gboolean make(gpointer data) {
    auto* self = static_cast<ReplyReserve*>(data);
    self->pending_ = false;
    if (const JSChar* zeros = self->zeros()) {
      self->release();
      for (JSStringRef& kept : self->kept_) kept = JSStringCreateWithCharacters(zeros, self->units_);
    }
    return G_SOURCE_REMOVE;
  }

  // Read-only zero pages to copy from: they take no memory of their own.
  const JSChar* zeros() {
    if (!zeros_) {
      void* pages = mmap(nullptr, kLimit * sizeof(JSChar), PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      zeros_ = pages == MAP_FAILED ? nullptr : static_cast<const JSChar*>(pages);
    }
    return zeros_;
  }

  const JSChar* zeros_ = nullptr;
  std::size_t units_ = 0;
  bool pending_ = false;
  std::array<JSStringRef, 2> kept_{};
};

ReplyReserve& reply_reserve() {
  static ReplyReserve reserve;
  return reserve;
}

// The reply's text, from the lane (and the lane's area given back) or from the message itself.
JSCValue* reply_text_value(JSCContext* context, Lane* lane, GVariant* params) {
  if (g_variant_is_of_type(params, G_VARIANT_TYPE("(ss)"))) {
    const char* text = nullptr;
    g_variant_get_child(params, 1, "&s", &text);
    return jsc_value_new_string(context, text);
  }
  if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(sttt)"))) return jsc_value_new_undefined(context);
  guint64 sequence = 0, start = 0, length = 0;
  g_variant_get(params, "(&sttt)", nullptr, &sequence, &start, &length);
  const auto text = lane->down ? lane->down->message(start, length) : std::nullopt;
  if (!text) return jsc_value_new_undefined(context);
  GBytes* bytes = g_bytes_new_static(text->data(), text->size());
  reply_reserve().release();
  JSCValue* value = jsc_value_new_string_from_bytes(context, bytes);
  g_bytes_unref(bytes);
  lane->down->set_taken(sequence);
  reply_reserve().refill(text->size());
  return value;
}

void on_call_answered(GObject* page, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingCall> pending(static_cast<PendingCall*>(data));
  JSCContext* context = jsc_value_get_context(pending->done);
  GError* error = nullptr;
  WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(page), result, &error);
  JSCValue* nothing = jsc_value_new_undefined(context);
  if (!reply) {
    answer(pending->done, "refused", error ? error->message : "the window did not answer", nothing);
    g_clear_error(&error);
  } else {
    GVariant* params = webkit_user_message_get_parameters(reply);
    const char* first = nullptr;
    if (params && g_variant_n_children(params) > 0) g_variant_get_child(params, 0, "&s", &first);
    const bool replied = std::string_view(webkit_user_message_get_name(reply)) == "quorin-reply";
    JSCValue* text = replied ? reply_text_value(context, pending->lane, params) : g_object_ref(nothing);
    answer(pending->done, replied ? "reply" : "refused", first ? first : "", text);
    g_object_unref(text);
    g_object_unref(reply);
  }
  g_object_unref(nothing);
  g_object_unref(pending->done);
}

// send(header, done): sends the call put together since begin() (its JSON refers to the texts as
// {"__text__": [offset, length]}, counted from the first text's start); done(kind, text, value) with
// kind "reply" (text: the reply's JSON, value: its text value, when it travels apart) or "refused"
// (text: why).
void lane_send(const char* header, JSCValue* done, gpointer data) {
  auto* lane = static_cast<Lane*>(data);
  if (!ready(lane) || !jsc_value_is_function(done)) {
    jsc_context_throw(jsc_context_get_current(), "the lane cannot take this call");
    return;
  }
  // A call without texts takes no room: it repeats the last sequence number, which the window,
  // taking messages in order, has reached by then anyway.
  const PendingWrite call = lane->call.value_or(PendingWrite{0, 0});
  const std::uint64_t sequence =
      lane->call ? lane->writer.commit(call.start, call.length) : lane->writer.last_sent();
  lane->call.reset();
  WebKitUserMessage* message =
      webkit_user_message_new("quorin-call", g_variant_new("(sttt)", header ? header : "", guint64{sequence},
                                                           guint64{call.start}, guint64{call.length}));
  webkit_web_page_send_message_to_view(lane->page, message, nullptr, &on_call_answered,
                                       new PendingCall{JSC_VALUE(g_object_ref(done)), lane});
}

void add_function(JSCValue* object, const char* name, GCallback callback, Lane* lane, GType return_type,
                  std::initializer_list<GType> parameters) {
  JSCContext* context = jsc_value_get_context(object);
  GPtrArray* types = g_ptr_array_new();
  for (GType type : parameters) g_ptr_array_add(types, reinterpret_cast<gpointer>(type));
  JSCValue* function = jsc_value_new_functionv(context, name, callback, lane, nullptr, return_type, parameters.size(),
                                               reinterpret_cast<GType*>(types->pdata));
  g_ptr_array_free(types, TRUE);
  jsc_value_object_define_property_data(object, name, JSC_VALUE_PROPERTY_ENUMERABLE, function);
  g_object_unref(function);
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  Lane* lane = lane_of(page);
  const char* uri = webkit_frame_get_uri(frame);
  if (!lane || !webkit_frame_is_main_frame(frame) || !uri || !std::string_view(uri).starts_with(kAppPages)) return;
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* object = jsc_value_new_object(context, nullptr, nullptr);
  add_function(object, "begin", G_CALLBACK(lane_begin), lane, G_TYPE_NONE, {});
  add_function(object, "write", G_CALLBACK(lane_write), lane, G_TYPE_DOUBLE, {JSC_TYPE_VALUE});
  add_function(object, "send", G_CALLBACK(lane_send), lane, G_TYPE_NONE, {G_TYPE_STRING, JSC_TYPE_VALUE});
  JSCValue* global = jsc_context_get_global_object(context);
  jsc_value_object_define_property_data(global, "__quorinLane", JSCValuePropertyFlags{}, object);
  g_object_unref(global);
  g_object_unref(object);
  g_object_unref(context);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                   nullptr);
}
