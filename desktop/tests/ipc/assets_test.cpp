/*
 * Checks how a request path becomes an asset key, which content type and headers go with it, and
 * which navigations the window may follow. resolve_asset asks a caller-supplied predicate whether
 * a key exists, so the tests can answer from kFiles, refuse everything or record each probe
 * without touching a disk. The other functions are checked on plain strings, mostly through tables
 * of cases.
 */
#include "ipc/assets.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace quorin::desktop::ipc {
namespace {

// std::less<> lets contains take a string_view without building a std::string. The entries are
// chosen so that /about resolves only by adding ".html" and /docs only by adding "/index.html".
const std::set<std::string, std::less<>> kFiles = {
    "/index.html", "/assets/main.js", "/about.html", "/docs/index.html", "/a b.png", "/tambura/sa.wav",
};

// The request is decoded and given a leading slash if it lacks one before it is looked up. For
// "/docs/", neither "/docs" nor "/docs.html" is in kFiles, so the answer is "/docs/index.html".
TEST(ResolveAsset, FollowsTheLookupRule) {
  const struct {
    std::string_view request;
    std::string_view key;
  } cases[] = {
      {"", "/index.html"},
      {"/", "/index.html"},
      {"/assets/main.js", "/assets/main.js"},
      {"assets/main.js", "/assets/main.js"},
      {"/about", "/about.html"},           // path + ".html"
      {"/docs", "/docs/index.html"},       // path + "/index.html"
      {"/docs/", "/docs/index.html"},      // a trailing slash is not doubled
      {"/missing.js", "/index.html"},      // everything else: the start page
      {"/Assets/main.js", "/index.html"},  // keys are compared exactly
      {"/a%20b.png", "/a b.png"},          // percent escapes decoded
      {"/tambura/sa.wav", "/tambura/sa.wav"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolve_asset(c.request, [](std::string_view k) { return kFiles.contains(k); }), c.key)
        << "request " << c.request;
  }
}

// The requests cover parent and current folder segments, plain or percent-encoded in either letter
// case, an encoded NUL, and escapes with wrong or too few hex digits.
TEST(ResolveAsset, NeverAsksForAKeyOutsideTheServedSet) {
  // A directory-backed server asks the file system; no probe may climb out of the folder.
  for (std::string_view request : {"/../etc/passwd", "/assets/../../x", "/%2e%2e/x", "/assets/%2E%2E/%2e%2e/x",
                                   "/./index.html", "/x%00.js", "/bad%zz", "/trailing%2"}) {
    std::vector<std::string> probed;
    const auto key = resolve_asset(request, [&](std::string_view k) {
      probed.emplace_back(k);
      return kFiles.contains(k);
    });
    EXPECT_EQ(key, "/index.html") << request;
    // The returned key alone proves little, since an unknown path also ends at the start page. The
    // recorded probes show that the refused path was never put to the predicate.
    EXPECT_EQ(probed, std::vector<std::string>{"/index.html"}) << request;
  }
}

// The start page is itself subject to the predicate, so a caller has to handle an empty result
// even for "/".
TEST(ResolveAsset, NothingWithoutAStartPage) {
  EXPECT_EQ(resolve_asset("/x", [](std::string_view) { return false; }), std::nullopt);
  EXPECT_EQ(resolve_asset("/", [](std::string_view) { return false; }), std::nullopt);
}

// The extension is what follows the last dot of the last path segment, compared without regard to
// letter case: "main.js.map" counts as "map" and "chunk.MJS" as "mjs". Without a known extension
// the type is application/octet-stream.
TEST(ContentType, FollowsTheExtension) {
  const struct {
    std::string_view key;
    std::string_view type;
  } cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/assets/main.css", "text/css; charset=utf-8"},
      {"/assets/main.js", "text/javascript; charset=utf-8"},
      {"/assets/chunk.MJS", "text/javascript; charset=utf-8"},
      {"/data.json", "application/json"},
      {"/assets/main.js.map", "application/json"},
      {"/fonts/KaTeX.woff", "font/woff"},
      {"/fonts/KaTeX.woff2", "font/woff2"},
      {"/fonts/KaTeX.ttf", "font/ttf"},
      {"/logo.PNG", "image/png"},
      {"/logo.svg", "image/svg+xml"},
      {"/tambura/sa.wav", "audio/wav"},
      {"/LICENSE", "application/octet-stream"},
      {"/v1.2/README", "application/octet-stream"},  // a dot in a folder is no extension
  };
  for (const auto& c : cases) EXPECT_EQ(content_type_for(c.key), c.type) << c.key;
}

TEST(ResponseHeaders, CarryTheContentTypeAndThePolicy) {
  const auto headers = response_headers("text/css; charset=utf-8");
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Content-Type", "text/css; charset=utf-8"},
      {"Content-Security-Policy",
       "default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self'; img-src 'self' data:; "
       "font-src 'self' data:; connect-src 'self' data:; media-src 'self' blob:; base-uri 'none'"},
  };
  // Compares the whole list, so an added header, a changed order or any edit to the policy text
  // fails here.
  EXPECT_EQ(headers, expected);
}

TEST(EndpointPaths, AreTheDoubleUnderscoreNamesAtTheTop) {
  EXPECT_TRUE(is_endpoint_path("/__ipc"));
  EXPECT_TRUE(is_endpoint_path("/__bridge.js"));
  EXPECT_FALSE(is_endpoint_path("/_ipc"));
  EXPECT_FALSE(is_endpoint_path("/assets/__x.js"));
  EXPECT_FALSE(is_endpoint_path(""));
}

TEST(Navigation, StaysOnTheAppOrigin) {
  const struct {
    std::string_view uri;
    bool new_window;
    bool gesture;
    Navigation verdict;
  } cases[] = {
      {"quorin://app/index.html", false, false, Navigation::Allow},
      {"quorin://app", false, false, Navigation::Allow},
      {"quorin://app/index.html", true, true, Navigation::Refuse},  // no second window, even of our own
      {"quorin://application/x", false, false, Navigation::Refuse},
      {"quorin://other/", false, false, Navigation::Refuse},
      {"https://example.org/", false, true, Navigation::OpenOutside},
      {"HTTP://example.org/", true, true, Navigation::OpenOutside},  // a target=_blank link
      {"https://example.org/", false, false, Navigation::Refuse},    // a refresh, or script: no browser
      {"file:///etc/passwd", false, true, Navigation::Refuse},
      {"data:text/html,<p>x</p>", false, true, Navigation::Refuse},
      {"javascript:alert(1)", false, true, Navigation::Refuse},
      {"about:blank", false, false, Navigation::Refuse},
      {"", false, false, Navigation::Refuse},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(navigation_verdict(c.uri, c.new_window, c.gesture), c.verdict)
        << c.uri << " new_window=" << c.new_window << " gesture=" << c.gesture;
  }
}

}  // namespace
}  // namespace quorin::desktop::ipc
