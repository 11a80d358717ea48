/*
 * Checks how a proposed name becomes a stored one, where saved and imported bytes end up, and how
 * a stored file comes back as a data URI. Some tests call the functions directly with an AppState,
 * while others go through FolderCommands with a command name and JSON arguments. A note path that
 * begins with exactly "vault:" leads into the vault, which must be unlocked first; otherwise the
 * bytes go to an assets folder beside the note on disk. Tests that touch files work in a
 * NotesFolder, whose contents they then inspect.
 */
#include "commands/assets.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "commands/vault_commands.hpp"
#include "listing_test_support.hpp"
#include "quorin/vault/crypto.hpp"
#include "quorin/vault/manifest.hpp"
#include "quorin/vault/storage.hpp"

namespace quorin::desktop {
namespace {

using nlohmann::ordered_json;
using testing::FolderCommands;
using testing::NotesFolder;

// Goes through unsigned char so that high bytes become numbers from 128 to 255 and not negative
// ones: "\x01\xFF" gives [1,255].
ordered_json bytes_json(const std::string& bytes) {
  ordered_json out = ordered_json::array();
  for (const unsigned char c : bytes) out.push_back(c);
  return out;
}

// Only the part after the last slash or backslash counts. Each character that is not kept becomes
// one "-", so " (" gives two, and then dashes and dots are trimmed from both ends. If nothing is
// left, the name is "asset".
TEST(AssetNames, SanitizedAndTrimmed) {
  const std::pair<const char*, const char*> cases[] = {
      {"My Photo (1).PNG", "My-Photo--1-.PNG"},
      {"C:\\Users\\x\\shot.png", "shot.png"},
      {"a/b/shot.png", "shot.png"},
      {"", "asset"},
      {"...", "asset"},
      {"-.-.", "asset"},
      {"dir/", "asset"},
      {"\xF0\x9F\x98\x80.png", "png"},  // an emoji becomes one "-", which is trimmed with the dot
      {"Überblick.png", "Überblick.png"},
      {"日本.png", "日本.png"},
      {"x²_Ⅻ.jpg", "x²_Ⅻ.jpg"},  // numbers of categories No and Nl stay
      {"a\xCC\x81 b.png", "a--b.png"},  // a combining mark is neither letter nor digit
  };
  for (const auto& [proposed, stored] : cases) EXPECT_EQ(asset_base_name(proposed), stored) << proposed;
}

// Number 0 is the name itself. Higher numbers go before the last dot only, or at the end when
// there is no dot.
TEST(AssetNames, Candidates) {
  EXPECT_EQ(asset_candidate("photo.png", 0), "photo.png");
  EXPECT_EQ(asset_candidate("photo.png", 2), "photo-2.png");
  EXPECT_EQ(asset_candidate("archive.tar.gz", 1), "archive.tar-1.gz");
  EXPECT_EQ(asset_candidate("notes", 1), "notes-1");
}

TEST(SaveAsset, BesideAPlainNoteUnderTheFirstFreeName) {
  NotesFolder root;
  root.put("notes/today.md", "");
  FolderCommands commands;
  const ordered_json args = {{"notePath", root / "notes/today.md"}, {"name", "My Photo (1).PNG"}, {"bytes", bytes_json("\x01\xFF")}};
  EXPECT_EQ(commands.ok("save_asset", args), "assets/My-Photo--1-.PNG");
  // The same arguments again must not overwrite the first file, so the next number is taken.
  EXPECT_EQ(commands.ok("save_asset", args), "assets/My-Photo--1--1.PNG");
  EXPECT_EQ(root.read("notes/assets/My-Photo--1-.PNG"), "\x01\xFF");
  // A link planted under the next name is neither followed nor replaced.
  root.link("notes/assets/My-Photo--1--2.PNG", root / "outside.png");
  // The link's target does not exist, but the name still counts as taken, so number 2 is skipped.
  // If the link were followed, outside.png would appear.
  EXPECT_EQ(commands.ok("save_asset", args), "assets/My-Photo--1--3.PNG");
  EXPECT_FALSE(root.exists("outside.png"));
  root.put("plain.md", "");
  EXPECT_EQ(commands.ok("save_asset", {{"notePath", root / "plain.md"}, {"name", ""}, {"bytes", ordered_json::array()}}),
            "assets/asset");
  // "..." is trimmed to nothing and falls back to the same name as the empty one, so it has to
  // take the next number. Both files are stored although they have no bytes.
  EXPECT_EQ(commands.ok("save_asset", {{"notePath", root / "plain.md"}, {"name", "..."}, {"bytes", ordered_json::array()}}),
            "assets/asset-1");
}

// Neither an empty path nor "/" has a folder to put assets in. In the last case the parent exists
// but is a regular file, so the system's own error comes through.
TEST(SaveAsset, FailuresOfAPlainNote) {
  NotesFolder root;
  root.write("file", "");
  auto state = make_app_state(audio::AudioSender{});
  EXPECT_EQ(save_asset(*state, "", "a.png", "x").error(), "note has no parent directory");
  EXPECT_EQ(save_asset(*state, "/", "a.png", "x").error(), "note has no parent directory");
  EXPECT_EQ(save_asset(*state, root / "file/n.md", "a.png", "x").error(), "Not a directory (os error 20)");
}

TEST(SaveAsset, OnlyAnExactVaultPrefixRoutesIntoTheVault) {
  NotesFolder root;
  const std::string cwd = std::filesystem::current_path();
  // With a capital V the path is an ordinary relative one, so the working directory is moved to
  // the test folder to catch the result. It is moved back before the checks, because it is shared
  // by the whole process.
  std::filesystem::current_path(root.path());
  auto state = make_app_state(audio::AudioSender{});
  const auto stored = save_asset(*state, "Vault:dir/x.md", "a.png", "x");
  std::filesystem::current_path(cwd);
  EXPECT_EQ(stored, "assets/a.png");
  EXPECT_EQ(root.read("Vault:dir/assets/a.png"), "x");
}

class VaultAssets : public ::testing::Test {
 protected:
  // Puts a handle with a fresh random key over the test folder into the state. Until this is
  // called the vault counts as locked.
  void unlock() {
    vault::Key32 key;
    vault::fill_random(key.mutable_span());
    **state->vault.lock() = vault::make_vault_handle(root.path(), std::move(key));
  }
  NotesFolder root;
  std::unique_ptr<AppState> state = make_app_state(audio::AudioSender{});
};

TEST_F(VaultAssets, StoredSealedBesideTheNotesVaultFolder) {
  unlock();
  EXPECT_EQ(save_asset(*state, "vault:projects/x/plan.md", "shot.png", "one"), "assets/shot.png");
  // Backslashes separate folders too, so this note shares its assets folder with the one before
  // and gets number 1. The note at the top of the vault has a folder of its own, where the plain
  // name is still free.
  EXPECT_EQ(save_asset(*state, "vault:projects\\x\\plan.md", "shot.png", "two"), "assets/shot-1.png");
  EXPECT_EQ(save_asset(*state, "vault:plan.md", "shot.png", "three"), "assets/shot.png");
  const vault::VaultHandle& v = **state->vault.lock().value();
  EXPECT_EQ(vault::read_asset(v, "projects/x/assets/shot.png"), "one");
  EXPECT_EQ(vault::read_asset(v, "projects/x/assets/shot-1.png"), "two");
  EXPECT_EQ(vault::read_asset(v, "assets/shot.png"), "three");
  // The names returned are places inside the vault; no plain folder of that name may appear on
  // disk.
  EXPECT_FALSE(root.exists("assets"));
}

TEST_F(VaultAssets, LockedOrPoisonedStoresNothing) {
  // Uses the state inside FolderCommands and not the fixture's, and nothing unlocks it.
  FolderCommands commands;
  const ordered_json args = {{"notePath", "vault:plan.md"}, {"name", "a.png"}, {"bytes", bytes_json("x")}};
  EXPECT_EQ(commands.error("save_asset", args), "vault is locked");
  root.put("src.png", "x");
  EXPECT_EQ(commands.error("import_asset", {{"notePath", "vault:plan.md"}, {"srcPath", root / "src.png"}}), "vault is locked");
  commands.state().vault.poison_for_test();
  EXPECT_EQ(commands.error("save_asset", args), "vault lock poisoned");
  // The source file is the only entry left, so none of the failed calls wrote anything beside it.
  EXPECT_EQ(root.names(), std::vector<std::string>{"src.png"});
}

TEST(ImportAsset, CopiesTheFileUnderItsOwnName) {
  NotesFolder root;
  root.put("pics/Hello World.JPG", "jpeg bytes");
  FolderCommands commands;
  EXPECT_EQ(commands.ok("import_asset", {{"notePath", root / "n.md"}, {"srcPath", root / "pics/Hello World.JPG"}}),
            "assets/Hello-World.JPG");
  EXPECT_EQ(root.read("assets/Hello-World.JPG"), "jpeg bytes");
  EXPECT_EQ(commands.error("import_asset", {{"notePath", root / "n.md"}, {"srcPath", root / "missing.png"}}),
            "No such file or directory (os error 2)");
  // The note n.md was never created, so importing needs only the folder the note would be in. The
  // failed import leaves no new entry at the top of the folder.
  EXPECT_EQ(root.names(), (std::vector<std::string>{"assets", "pics"}));
}

// The extension is compared without regard to case, and an unknown or absent one gets the general
// binary type. A name such as ".png" counts as having no extension. The files are empty, so
// nothing follows the comma.
TEST(AssetDataUri, MimeTypeByExtension) {
  NotesFolder root;
  const std::pair<const char*, const char*> cases[] = {
      {"x.PNG", "data:image/png;base64,"},       {"x.jpeg", "data:image/jpeg;base64,"},
      {"x.jpg", "data:image/jpeg;base64,"},      {"x.gif", "data:image/gif;base64,"},
      {"x.Svg", "data:image/svg+xml;base64,"},   {"x.webp", "data:image/webp;base64,"},
      {"x.bmp", "data:image/bmp;base64,"},       {"x.avif", "data:image/avif;base64,"},
      {"x.txt", "data:application/octet-stream;base64,"}, {"noext", "data:application/octet-stream;base64,"},
      {".png", "data:application/octet-stream;base64,"},
  };
  for (const auto& [name, uri] : cases) {
    root.write(name, "");
    EXPECT_EQ(asset_data_uri(root.path(), name), uri) << name;
  }
}

// One, two and three bytes give two, one and no padding signs. The bytes FB FF split into the
// values 62, 63 and 60, which shows that the alphabet uses "+" and "/". An absolute `rel` replaces
// the base folder, which does not even exist here.
TEST(AssetDataUri, Base64PaddingAndAbsoluteRel) {
  NotesFolder root;
  const std::pair<const char*, const char*> cases[] = {
      {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"\xFB\xFF", "+/8="}};
  for (const auto& [bytes, encoded] : cases) {
    root.put("sub/a.gif", bytes);
    EXPECT_EQ(asset_data_uri(root / "elsewhere", root / "sub/a.gif"), std::string("data:image/gif;base64,") + encoded);
  }
  FolderCommands commands;
  // The file still holds the bytes of the last case above.
  EXPECT_EQ(commands.ok("asset_data_uri", {{"baseDir", root / "sub"}, {"rel", "a.gif"}}), "data:image/gif;base64,+/8=");
  EXPECT_EQ(commands.error("asset_data_uri", {{"baseDir", root.path()}, {"rel", "none.png"}}),
            "No such file or directory (os error 2)");
}

TEST(AssetDataUri, SizeLimitIsInclusiveAndCheckedBeforeReading) {
  NotesFolder root;
  root.write("big.bin", "");
  ASSERT_EQ(::truncate((root / "big.bin").c_str(), kDataUriLimit), 0);  // sparse
  const auto uri = asset_data_uri(root.path(), "big.bin");
  ASSERT_TRUE(uri.has_value());
  const std::string prefix = "data:application/octet-stream;base64,";
  // Base64 writes four characters for every three bytes begun: 26,214,400 bytes make 8,738,134
  // groups and 34,952,536 characters.
  EXPECT_EQ(uri->size(), prefix.size() + (kDataUriLimit + 2) / 3 * 4);
  // The sparse file reads as zero bytes, and each six zero bits are written as "A".
  EXPECT_EQ(uri->substr(prefix.size(), 8), "AAAAAAAA");
  ASSERT_EQ(::truncate((root / "big.bin").c_str(), kDataUriLimit + 1), 0);
  const std::string kOverLimit = "asset too large to inline: 26,214,401 bytes, more than the limit of 26,214,400 bytes";
  EXPECT_EQ(asset_data_uri(root.path(), "big.bin").error(), kOverLimit);
  // Refused on its size alone: a file this large that could not be read still says so.
  ASSERT_EQ(::chmod((root / "big.bin").c_str(), 0), 0);
  // Root may read the file whatever its mode, so the check would prove nothing there. For other
  // users opening it would fail, and the size message shows that the limit was tested first.
  if (::geteuid() != 0) {
    EXPECT_EQ(asset_data_uri(root.path(), "big.bin").error(), kOverLimit);
  }
}

}  // namespace
}  // namespace quorin::desktop
