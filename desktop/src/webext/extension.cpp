// The window's module in its web process: it asks the window for the lane's two regions once per
// page and gives the app's top frame one object, window.__quorinLane, through which the page sends
// calls whose texts it wrote straight into the lane, and receives replies whose texts it reads out
// of it. Only small control messages travel through the engine's own IPC. Other frames and other
// origins get nothing; the window checks each call as it checks a script message. The same top
// frame also gets window.__quorinFonts, for its font stacks (font_query.hpp).
#include <JavaScriptCore/JavaScript.h>
#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <webkit2/webkit-web-extension.h>

#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "webext/font_query.hpp"
#include "webext/js_values.hpp"
#include "webext/region.hpp"
#include "webext/utf16.hpp"

namespace {

using quorin::desktop::webext::Region;
using quorin::desktop::webext::RegionWriter;
using quorin::desktop::webext::utf16_to_utf8;
using quorin::desktop::webext::utf8_length;
using quorin::desktop::webext::utf8_to_utf16;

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
  std::vector<std::uint16_t> units;  // a long reply's text in UTF-16 on its way into a string

  // A one-off huge reply does not keep its buffer.
  void keep_units_bounded() {
    if (units.capacity() > kKeptUnits) std::vector<std::uint16_t>().swap(units);
  }
  static constexpr std::size_t kKeptUnits = 4 << 20;  // 8 MiB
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

// Where the call being put together ends, or would start.
std::optional<std::size_t> call_end(const Lane* lane) {
  if (lane->call) return lane->call->start + lane->call->length;
  return lane->writer.place(*lane->up, 0);
}

bool has_room(const Lane* lane, std::size_t size) {
  const auto end = call_end(lane);
  return end && lane->up->message(*end, size).has_value();
}

// Room for up to `size` more bytes of the call being put together; nullptr (and the call
// dropped) when the lane has none now.
std::uint8_t* room_for(Lane* lane, std::size_t size) {
  if (!lane->call) {
    const auto start = lane->writer.place(*lane->up, 0);
    if (!start) return nullptr;
    lane->call = PendingWrite{*start, 0};
  }
  const auto room = lane->up->message(lane->call->start + lane->call->length, size);
  if (!room) {
    lane->call.reset();
    return nullptr;
  }
  return room->data();
}

static_assert(sizeof(JSChar) == sizeof(std::uint16_t));
const std::uint16_t* as_units(const JSChar* chars) { return reinterpret_cast<const std::uint16_t*>(chars); }

JSValueRef make_string(JSContextRef context, const char* utf8) {
  JSStringRef string = JSStringCreateWithUTF8CString(utf8);
  JSValueRef value = JSValueMakeString(context, string);
  JSStringRelease(string);
  return value;
}

JSValueRef thrown(JSContextRef context, JSValueRef* exception, const char* why) {
  JSValueRef message = make_string(context, why);
  if (exception) *exception = JSObjectMakeError(context, 1, &message, nullptr);
  return JSValueMakeUndefined(context);
}

Lane* lane_of_object(JSObjectRef object) { return object ? static_cast<Lane*>(JSObjectGetPrivate(object)) : nullptr; }

// begin(): starts putting a call together.
JSValueRef lane_begin(JSContextRef context, JSObjectRef, JSObjectRef self, std::size_t, const JSValueRef[],
                      JSValueRef* exception) {
  Lane* lane = lane_of_object(self);
  if (!lane) return thrown(context, exception, "the lane cannot take this call");
  lane->call.reset();
  return JSValueMakeUndefined(context);
}

// write(text): appends the text, as UTF-8, to the call being put together in the lane; answers
// the bytes written, or -1 when the lane has no room for it now. The text is converted straight
// into the lane. (The page cannot be handed the shared memory itself: the engine refuses outside
// memory under an ArrayBuffer.)
JSValueRef lane_write(JSContextRef context, JSObjectRef, JSObjectRef self, std::size_t count,
                      const JSValueRef arguments[], JSValueRef*) {
  Lane* lane = lane_of_object(self);
  if (!lane || !ready(lane) || count < 1 || !JSValueIsString(context, arguments[0])) {
    return JSValueMakeNumber(context, -1);
  }
  JSStringRef text = JSValueToStringCopy(context, arguments[0], nullptr);
  if (!text) return JSValueMakeNumber(context, -1);
  const std::size_t units = JSStringGetLength(text);
  const JSChar* chars = JSStringGetCharactersPtr(text);
  // Room for the longest UTF-8 the text can take, or, near the lane's end, for its exact length.
  const std::size_t longest = units * 3;
  std::uint8_t* room = room_for(lane, has_room(lane, longest) ? longest : utf8_length(as_units(chars), units));
  double written = -1;
  if (room) {
    const std::size_t size = utf16_to_utf8(as_units(chars), units, room);
    lane->call->length += size;
    written = static_cast<double>(size);
  }
  JSStringRelease(text);
  return JSValueMakeNumber(context, written);
}

// A call sent and not answered yet: the page's done function, kept from collection till then.
struct PendingCall {
  JSGlobalContextRef context;
  JSObjectRef done;
  Lane* lane;
};

void answer(const PendingCall& call, const char* kind, const char* text, JSValueRef value) {
  const JSValueRef arguments[] = {make_string(call.context, kind), make_string(call.context, text), value};
  JSObjectCallAsFunction(call.context, call.done, nullptr, 3, arguments, nullptr);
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
JSValueRef reply_text_value(JSContextRef context, Lane* lane, GVariant* params) {
  if (g_variant_is_of_type(params, G_VARIANT_TYPE("(ss)"))) {
    const char* text = nullptr;
    g_variant_get_child(params, 1, "&s", &text);
    return make_string(context, text);
  }
  if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(sttt)"))) return JSValueMakeUndefined(context);
  guint64 sequence = 0, start = 0, length = 0;
  g_variant_get(params, "(&sttt)", nullptr, &sequence, &start, &length);
  const auto text = lane->down ? lane->down->message(start, length) : std::nullopt;
  if (!text) return JSValueMakeUndefined(context);
  lane->units.resize(text->size());
  const std::size_t units = utf8_to_utf16(text->data(), text->size(), lane->units.data());
  lane->down->set_taken(sequence);
  reply_reserve().release();
  JSStringRef string = JSStringCreateWithCharacters(reinterpret_cast<const JSChar*>(lane->units.data()), units);
  JSValueRef value = JSValueMakeString(context, string);
  JSStringRelease(string);
  reply_reserve().refill(text->size());
  lane->keep_units_bounded();
  return value;
}

void on_call_answered(GObject* page, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingCall> pending(static_cast<PendingCall*>(data));
  GError* error = nullptr;
  WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(page), result, &error);
  if (!reply) {
    const char* why = error ? error->message : "the window did not answer";
    answer(*pending, "refused", why, JSValueMakeUndefined(pending->context));
    g_clear_error(&error);
  } else {
    GVariant* params = webkit_user_message_get_parameters(reply);
    const char* first = nullptr;
    if (params && g_variant_n_children(params) > 0) g_variant_get_child(params, 0, "&s", &first);
    const bool replied = std::string_view(webkit_user_message_get_name(reply)) == "quorin-reply";
    const JSValueRef text =
        replied ? reply_text_value(pending->context, pending->lane, params) : JSValueMakeUndefined(pending->context);
    answer(*pending, replied ? "reply" : "refused", first ? first : "", text);
    g_object_unref(reply);
  }
  JSValueUnprotect(pending->context, pending->done);
  JSGlobalContextRelease(pending->context);
}

// send(header, done): sends the call put together since begin() (its JSON refers to the texts as
// {"__text__": [offset, length]}, counted from the first text's start); done(kind, text, value) with
// kind "reply" (text: the reply's JSON, value: its text value, when it travels apart) or "refused"
// (text: why).
JSValueRef lane_send(JSContextRef context, JSObjectRef, JSObjectRef self, std::size_t count,
                     const JSValueRef arguments[], JSValueRef* exception) {
  Lane* lane = lane_of_object(self);
  JSObjectRef done = count >= 2 && JSValueIsObject(context, arguments[1])
                         ? JSValueToObject(context, arguments[1], nullptr)
                         : nullptr;
  if (!lane || !ready(lane) || !done || !JSObjectIsFunction(context, done)) {
    return thrown(context, exception, "the lane cannot take this call");
  }
  const std::optional<std::string> header = quorin::desktop::webext::utf8_of(context, arguments[0], exception);
  if (!header) return JSValueMakeUndefined(context);
  // A call without texts takes no room: it repeats the last sequence number, which the window,
  // taking messages in order, has reached by then anyway.
  const PendingWrite call = lane->call.value_or(PendingWrite{0, 0});
  const std::uint64_t sequence =
      lane->call ? lane->writer.commit(call.start, call.length) : lane->writer.last_sent();
  lane->call.reset();
  WebKitUserMessage* message = webkit_user_message_new(
      "quorin-call", g_variant_new("(sttt)", header->c_str(), guint64{sequence}, guint64{call.start},
                                   guint64{call.length}));
  JSGlobalContextRef global = JSGlobalContextRetain(JSContextGetGlobalContext(context));
  JSValueProtect(global, done);
  webkit_web_page_send_message_to_view(lane->page, message, nullptr, &on_call_answered,
                                       new PendingCall{global, done, lane});
  return JSValueMakeUndefined(context);
}

// The page's object: a class whose instance carries the lane, so its functions find it.
JSClassRef lane_class() {
  static const JSStaticFunction functions[] = {
      {"begin", &lane_begin, kJSPropertyAttributeReadOnly | kJSPropertyAttributeDontDelete},
      {"write", &lane_write, kJSPropertyAttributeReadOnly | kJSPropertyAttributeDontDelete},
      {"send", &lane_send, kJSPropertyAttributeReadOnly | kJSPropertyAttributeDontDelete},
      {nullptr, nullptr, 0},
  };
  static JSClassRef lane = [] {
    JSClassDefinition definition = kJSClassDefinitionEmpty;
    definition.className = "QuorinLane";
    definition.staticFunctions = functions;
    return JSClassCreate(&definition);
  }();
  return lane;
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  Lane* lane = lane_of(page);
  const char* uri = webkit_frame_get_uri(frame);
  if (!lane || !webkit_frame_is_main_frame(frame) || !uri || !std::string_view(uri).starts_with(kAppPages)) return;
  // The engine's C interface, which this module needs for texts as UTF-16 both ways; its GObject
  // interface converts every text from and to UTF-8 on its own, several times slower.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  JSGlobalContextRef context = webkit_frame_get_javascript_context_for_script_world(frame, world);
#pragma GCC diagnostic pop
  quorin::desktop::webext::set_fixed_global(context, "__quorinLane", JSObjectMake(context, lane_class(), lane));
  quorin::desktop::webext::give_font_query(context);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  quorin::desktop::webext::start_reading_font_configuration();
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                   nullptr);
}
