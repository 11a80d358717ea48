#include "webext/font_query.hpp"

#include <fontconfig/fontconfig.h>

#include <future>
#include <string>
#include <vector>

#include "webext/font_families.hpp"
#include "webext/js_values.hpp"

namespace quorin::desktop::webext {
namespace {

// The configuration, read once for the page's question and let go after it: the engine keeps one
// of its own. A page loaded again reads it again, on the page's thread.
class FontConfiguration {
 public:
  void start() { reading_ = std::async(std::launch::async, [] { return FcInitLoadConfigAndFonts(); }); }

  FcConfig* take() { return reading_.valid() ? reading_.get() : FcInitLoadConfigAndFonts(); }

 private:
  std::future<FcConfig*> reading_;
};

FontConfiguration& configuration() {
  static FontConfiguration instance;
  return instance;
}

// resolving(families): the families, of the first 64 of the array given, that an installed font
// answers to, in the order given; an empty array for anything but an array.
JSValueRef resolving(JSContextRef context, JSObjectRef, JSObjectRef, std::size_t count, const JSValueRef arguments[],
                     JSValueRef*) {
  JSObjectRef list = count >= 1 && JSValueIsArray(context, arguments[0])
                         ? JSValueToObject(context, arguments[0], nullptr)
                         : nullptr;
  std::vector<JSValueRef> found;
  if (list) {
    JSStringRef length_name = JSStringCreateWithUTF8CString("length");
    const double length = JSValueToNumber(context, JSObjectGetProperty(context, list, length_name, nullptr), nullptr);
    JSStringRelease(length_name);
    // Without a configuration nothing can be told apart, and every family is answered as found.
    FcConfig* config = configuration().take();
    for (unsigned i = 0; i < length && i < 64; ++i) {
      JSValueRef family = JSObjectGetPropertyAtIndex(context, list, i, nullptr);
      if (JSValueIsString(context, family) &&
          (!config || family_resolves(config, utf8_of(context, family).value_or("")))) {
        found.push_back(family);
      }
    }
    if (config) FcConfigDestroy(config);
  }
  return JSObjectMakeArray(context, found.size(), found.data(), nullptr);
}

}  // namespace

void start_reading_font_configuration() { configuration().start(); }

void give_font_query(JSGlobalContextRef context) {
  JSObjectRef query = JSObjectMake(context, nullptr, nullptr);
  JSStringRef name = JSStringCreateWithUTF8CString("resolving");
  JSObjectSetProperty(context, query, name, JSObjectMakeFunctionWithCallback(context, name, &resolving),
                      kJSPropertyAttributeReadOnly | kJSPropertyAttributeDontDelete, nullptr);
  JSStringRelease(name);
  set_fixed_global(context, "__quorinFonts", query);
}

}  // namespace quorin::desktop::webext
