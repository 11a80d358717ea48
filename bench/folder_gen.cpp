#include "folder_gen.hpp"

#include <filesystem>
#include <fstream>

#include "markdown_gen.hpp"

namespace quorin::bench {
namespace {

std::string folder_of(std::size_t k) {
  // Three levels: 10 areas, 5 topics each, and every third topic split by year.
  std::string dir = "area-" + std::to_string(k % 10) + "/topic-" + std::to_string((k / 10) % 5);
  if ((k / 50) % 3 == 0) dir += "/20" + std::to_string(20 + k % 5);
  return dir;
}

std::string note_text(std::size_t k, std::size_t notes) {
  const std::size_t target = 1024 + (k * 7919) % (19 * 1024);
  std::string text = "---\ntags: [t" + std::to_string(k % 40) + ", project]\nstatus: " +
                     (k % 3 == 0 ? "draft" : "done") + "\npinned: " + (k % 50 == 0 ? "true" : "false") + "\n---\n";
  text += "# Note " + std::to_string(k) + "\n\n";
  text += "- [ ] follow up on [[note-" + std::to_string((k * 31 + 7) % notes) + "]] #todo\n";
  text += "- [x] read [[note-" + std::to_string((k * 17 + 3) % notes) + "|the other one]] #area" +
          std::to_string(k % 10) + "\n";
  if (k % kRareEvery == 0) text += "Agenda for the " + std::string(kRareNeedle) + " with #review\n";
  text += "\n";
  text += generate_note(target > text.size() ? target - text.size() : 1, static_cast<unsigned>(k + 1));
  return text;
}

}  // namespace

void generate_notes_folder(const std::string& root, std::size_t notes) {
  for (std::size_t k = 0; k < notes; ++k) {
    const std::filesystem::path dir = std::filesystem::path(root) / folder_of(k);
    std::filesystem::create_directories(dir);
    std::ofstream(dir / ("note-" + std::to_string(k) + ".md"), std::ios::binary) << note_text(k, notes);
  }
}

}  // namespace quorin::bench
