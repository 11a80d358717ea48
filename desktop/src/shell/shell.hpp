#pragma once
// The window shell: one GTK window holding the web view that shows the embedded front end. The
// builder collects what start-up installs, in start-up's order; build() opens the display and
// creates everything; run() is the event loop.
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "shell/app_context.hpp"

namespace quorin::desktop::ipc {
class Dispatcher;
}

namespace quorin::desktop::shell {

struct Shell;

class App {
 public:
  explicit App(Shell* shell) : shell_(shell) {}
  // Runs the event loop until the window closes; the process's exit code.
  int run();

 private:
  Shell* shell_;  // lives until the process ends: worker threads may still post to it
};

class AppBuilder {
 public:
  // Runs once while the application is built, before the event loop.
  AppBuilder& setup_hook(std::function<void()> hook);
  // The page's open and save dialogs ("plugin:dialog|open", "plugin:dialog|save").
  AppBuilder& dialogs();
  // The window menu and the handler that turns its custom items into page events.
  AppBuilder& menu();
  // Every other request of the page goes to the dispatcher.
  AppBuilder& invoke_handler(ipc::Dispatcher& dispatcher);

  // Opens the display and creates the window, the web view and the menu; the error text says what
  // could not be created.
  std::expected<App, std::string> build(AppContext context, int& argc, char**& argv);

 private:
  std::function<void()> setup_hook_;
  bool dialogs_ = false;
  bool menu_ = false;
  ipc::Dispatcher* dispatcher_ = nullptr;
};

}  // namespace quorin::desktop::shell
