/*
 * Two small bridges to the engine's C interface, one turning a script value into UTF-8 and one
 * fixing a global. Each releases the engine strings it makes.
 */
#include "webext/js_values.hpp"

namespace quorin::desktop::webext {

std::optional<std::string> utf8_of(JSContextRef context, JSValueRef value,
                                   JSValueRef *exception) {
  JSStringRef text = JSValueToStringCopy(context, value, exception);
  if (!text)
    return std::nullopt;
  std::string out(JSStringGetMaximumUTF8CStringSize(text), '\0');
  // The count returned includes the terminating zero, so "ab" gives 3 and the string is cut to 2.
  out.resize(JSStringGetUTF8CString(text, out.data(), out.size()) - 1);
  JSStringRelease(text);
  return out;
}

void set_fixed_global(JSGlobalContextRef context, const char *name,
                      JSObjectRef value) {
  JSStringRef key = JSStringCreateWithUTF8CString(name);
  JSObjectSetProperty(context, JSContextGetGlobalObject(context), key, value,
                      kJSPropertyAttributeReadOnly |
                          kJSPropertyAttributeDontEnum |
                          kJSPropertyAttributeDontDelete,
                      nullptr);
  JSStringRelease(key);
}

} // namespace quorin::desktop::webext
