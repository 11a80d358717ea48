#pragma once
// A library opened at run time by its installed name rather than linked into the program, for
// parts that only some commands need (sound, the AI provider client): the program then starts
// without loading them and everything they pull in. Functions are bound into typed pointers; a
// library that cannot be opened, or lacks a function, leaves a text saying which. The library is
// never closed: its functions stay in use for the life of the process.
#include <dlfcn.h>

#include <string>

namespace quorin::base {

class SharedLibrary {
 public:
  explicit SharedLibrary(const char* name) : name_(name), handle_(dlopen(name, RTLD_NOW | RTLD_LOCAL)) {
    if (!handle_) error_ = "cannot load " + name_ + ": " + last_dl_error();
  }

  // Binds `function` to the library's symbol of that name, unless an earlier step failed.
  template <typename Function>
  void bind(Function*& function, const char* symbol) {
    if (!error_.empty()) return;
    function = reinterpret_cast<Function*>(dlsym(handle_, symbol));
    if (!function) error_ = name_ + " has no function " + symbol;
  }

  // Empty when the library and every bound function were found.
  const std::string& error() const { return error_; }

 private:
  static std::string last_dl_error() {
    const char* text = dlerror();
    return text ? text : "unknown error";
  }

  std::string name_;
  void* handle_;
  std::string error_;
};

}  // namespace quorin::base
