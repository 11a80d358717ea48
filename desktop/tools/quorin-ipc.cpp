// quorin-ipc: the command layer driven by JSON lines, for tests and scripts.
#include "commands/bind_all.hpp"
#include "commands/headless.hpp"

int main(int argc, char** argv) {
  return quorin::desktop::run_quorin_ipc(argc, argv, quorin::desktop::command_table());
}
