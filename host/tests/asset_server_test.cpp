// Serving the embedded client: path rules, fallbacks, content types and the security policy,
// over real brotli-compressed files.
#include "host/assets/asset_server.h"
#include "host/assets/cloud_address.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using hostassets::AssetServer;
using hostassets::EmbeddedFile;
using hostassets::EmbeddedFiles;

// Compresses the given files into one blob, as the build step does.
class FakeBuild {
 public:
  explicit FakeBuild(std::vector<std::pair<std::string, std::string>> files) : sources_(std::move(files)) {
    // Sorted by path first, because the index is expected in strictly increasing path order, as
    // the built-in files test below checks.
    std::sort(sources_.begin(), sources_.end());
    for (const auto& [path, text] : sources_) {
      std::string out(BrotliEncoderMaxCompressedSize(text.size()) + 16, '\0');
      std::size_t size = out.size();
      // size goes in as the buffer's capacity and comes back as the compressed length, which is
      // why exactly size bytes are appended afterwards.
      BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                            reinterpret_cast<const uint8_t*>(text.data()), &size,
                            reinterpret_cast<uint8_t*>(out.data()));
      // blob_.size() is the offset at which this file's bytes are about to land, so the entry must
      // be recorded before the append. In sampleBuild() "404.html" sorts first and gets offset 0
      // and raw size 20. HTML files carry a made-up hash for the policy test to look for.
      entries_.push_back(EmbeddedFile{path, blob_.size(), size, text.size(),
                                      path.ends_with(".html") ? "'sha256-abc='" : ""});
      blob_.append(out.data(), size);
    }
    // Built after the loop, since growing entries_ or blob_ may move the memory that these
    // pointers refer to.
    files_ = std::make_unique<EmbeddedFiles>(entries_.data(), entries_.size(),
                                             reinterpret_cast<const unsigned char*>(blob_.data()));
  }
  const EmbeddedFiles& files() const { return *files_; }

 private:
  std::vector<std::pair<std::string, std::string>> sources_;
  std::vector<EmbeddedFile> entries_;
  std::string blob_;
  std::unique_ptr<EmbeddedFiles> files_;
};

// Not copyable: the index points into the blob.
FakeBuild sampleBuild() {
  // Returned as a temporary, so the object is constructed directly in the caller's variable and
  // the pointers into it hold. The wasm entry passes its length of 8 because its text starts with
  // a zero byte and would otherwise be empty.
  return FakeBuild(std::vector<std::pair<std::string, std::string>>{{"index.html", "<html>home</html>"},
                    {"404.html", "<html>missing</html>"},
                    {"pos.html", "<html>pos</html>"},
                    {"settings/system.html", "<html>system</html>"},
                    {"reports/index.html", "<html>reports</html>"},
                    {"reports.txt", "payload of reports"},
                    {"settings/system.txt", "payload of system"},
                    {"assets/app.js", "console.log(1)"},
                    {"sql-wasm.wasm", std::string("\0asm\1\0\0\0", 8)},
                    {"a b.txt", "spaced"}});
}

// Unknown pages answer with index.html and status 200, even though the sample holds a 404.html. A
// trailing slash after a page makes no difference, "%20" is decoded to a space, and a path with
// its own extension finds the exact file.
TEST(AssetServer, PathRulesAndFallbacks) {
  FakeBuild build = sampleBuild();
  AssetServer server(build.files());
  const std::pair<const char*, const char*> cases[] = {
      {"/", "<html>home</html>"},
      {"", "<html>home</html>"},
      {"/index.html", "<html>home</html>"},
      {"/pos", "<html>pos</html>"},
      {"/pos/", "<html>pos</html>"},
      {"/settings/system", "<html>system</html>"},
      {"/settings/system/", "<html>system</html>"},
      {"/reports", "<html>reports</html>"},  // never the route's payload file "reports.txt"
      {"/reports/", "<html>reports</html>"},
      {"/reports.txt", "payload of reports"},
      {"/settings/system.txt", "payload of system"},
      {"/no/such/page", "<html>home</html>"},
      {"/a%20b.txt", "spaced"},
      {"/assets/app.js", "console.log(1)"},
  };
  for (const auto& [path, body] : cases) {
    auto response = server.serve(path);
    EXPECT_EQ(response.status, 200) << path;
    EXPECT_EQ(response.body, body) << path;
  }
}

// For "/reports" there is neither a file "reports" nor "reports.html" here, so the lookup goes on
// to "reports/index.html".
TEST(AssetServer, DirectoryIndexIsTheThirdChoice) {
  FakeBuild build(std::vector<std::pair<std::string, std::string>>{{"index.html", "home"}, {"reports/index.html", "reports"}});
  AssetServer server(build.files());
  EXPECT_EQ(server.serve("/reports").body, "reports");
  EXPECT_EQ(server.serve("/reports/").body, "reports");
}

// Malformed paths must not fall back to index.html as unknown ones do. The list covers dot
// segments, plain and percent-encoded, an empty segment, a cut-off escape "%2", the non-hex "%zz",
// a backslash and an encoded zero byte.
TEST(AssetServer, EscapingPathsAreNotFound) {
  FakeBuild build = sampleBuild();
  AssetServer server(build.files());
  for (const char* path : {"/../index.html", "/assets/../index.html", "/%2e%2e/index.html", "/./index.html",
                           "//index.html", "/a%2", "/a%zz", "/assets\\app.js", "/x%00.html"}) {
    EXPECT_EQ(server.serve(path).status, 404) << path;
  }
}

TEST(AssetServer, NotFoundOnlyAfterEveryFallback) {
  // There is no index.html in this build, so an unknown path has nothing left to fall back to and
  // the 404 can show.
  FakeBuild build(std::vector<std::pair<std::string, std::string>>{{"pos.html", "pos"}});
  AssetServer server(build.files());
  EXPECT_EQ(server.serve("/pos").status, 200);
  auto missing = server.serve("/elsewhere");
  EXPECT_EQ(missing.status, 404);
  EXPECT_TRUE(missing.headers.empty());
}

// The extension is matched without regard to case, so "style.CSS" is CSS. Names without a known
// extension get application/octet-stream, and the dot in "dir.v2/file" belongs to the folder.
TEST(AssetServer, ContentTypes) {
  const std::pair<const char*, const char*> cases[] = {
      {"index.html", "text/html; charset=utf-8"},
      {"x/chunk.js", "text/javascript; charset=utf-8"},
      {"style.CSS", "text/css; charset=utf-8"},
      {"sql-wasm.wasm", "application/wasm"},
      {"page.txt", "text/plain; charset=utf-8"},
      {"manifest.json", "application/json"},
      {"favicon.ico", "image/x-icon"},
      {"favicon.svg", "image/svg+xml"},
      {"logo.png", "image/png"},
      {"font.woff2", "font/woff2"},
      {".htaccess", "application/octet-stream"},
      {"dir.v2/file", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(hostassets::contentTypeFor(path), type) << path;
}

TEST(AssetServer, PolicyOnHtmlOnlyWithHashesAndAFreshNonce) {
  FakeBuild build = sampleBuild();
  AssetServer server(build.files());
  auto first = server.serve("/");
  auto second = server.serve("/");
  ASSERT_EQ(first.headers.count("Content-Security-Policy"), 1u);
  const std::string& policy = first.headers.at("Content-Security-Policy");
  EXPECT_NE(policy.find("script-src 'self' tavimor://localhost 'wasm-unsafe-eval' 'nonce-"), std::string::npos);
  EXPECT_NE(policy.find("'sha256-abc='"), std::string::npos);
  EXPECT_NE(policy.find("style-src 'self' tavimor://localhost 'unsafe-inline';"), std::string::npos);
  // The closing semicolon in the searched text proves that nothing follows the ipc sources when no
  // cloud address is given.
  EXPECT_NE(policy.find("connect-src 'self' tavimor://localhost ipc://localhost ipc: http://ipc.localhost;"),
            std::string::npos);
  EXPECT_NE(policy.find("frame-src 'none'; object-src 'none'"), std::string::npos);
  // Both requests fetch the same page, so the nonce is what makes the two policies differ.
  EXPECT_NE(first.headers.at("Content-Security-Policy"), second.headers.at("Content-Security-Policy"));
  EXPECT_EQ(server.serve("/assets/app.js").headers.count("Content-Security-Policy"), 0u);
  EXPECT_EQ(server.serve("/reports.txt").headers.count("Content-Security-Policy"), 0u);
}

// The directive's sources, as listed.
std::string connectSources(const std::string& policy) {
  const std::string name = "connect-src ";
  const auto start = policy.find(name);
  if (start == std::string::npos) return "(none)";
  const auto end = policy.find(';', start);
  // For "connect-src a b;" the semicolon is at 15 and the name is 12 long, leaving 3 characters,
  // "a b". If no semicolon follows, the huge count makes substr run to the end.
  return policy.substr(start + name.size(), end - start - name.size());
}

TEST(AssetServer, ThePageMayReachItsCloudAndNoOtherAddress) {
  FakeBuild build = sampleBuild();
  const std::string bridge = "'self' tavimor://localhost ipc://localhost ipc: http://ipc.localhost";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"http://127.0.0.1:4321/api/v1", "http://127.0.0.1:4321"},
      {"https://cloud.example.com/api/v1", "https://cloud.example.com"},
      {"https://cloud.example.com:8443/tavimor/api/v1", "https://cloud.example.com:8443"},
  };
  for (const auto& [address, origin] : cases) {
    AssetServer server(build.files(), address);
    // Compared as a whole, so one extra source fails the test. Scheme, host and port are kept and
    // the path is dropped.
    EXPECT_EQ(connectSources(server.serve("/pos").headers.at("Content-Security-Policy")), bridge + " " + origin) << address;
    // The sample build holds no such file: the server makes this script itself, and it carries the
    // full address including the path.
    auto config = server.serve("/cloud-config.js");
    EXPECT_EQ(config.status, 200);
    EXPECT_EQ(config.content_type, "text/javascript; charset=utf-8");
    EXPECT_EQ(config.body, "globalThis.TAVIMOR_CLOUD_API_URL = \"" + address + "\";\n");
  }
}

TEST(CloudAddress, AnHttpsAddressOrLoopbackHttpOnly) {
  const std::string fallback = "https://api.build.example/api/v1";
  const std::vector<std::pair<const char*, std::string>> accepted = {
      {nullptr, fallback},
      {"", fallback},
      {"http://127.0.0.1:4321/api/v1", "http://127.0.0.1:4321/api/v1"},
      {"http://localhost:4321", "http://localhost:4321/api/v1"},
      {"HTTP://[::1]:4321/api/v1/", "http://[::1]:4321/api/v1"},
      {"https://Cloud.Example.com", "https://cloud.example.com/api/v1"},
      {"https://cloud.example.com/tavimor/api/v1", "https://cloud.example.com/tavimor/api/v1"},
  };
  for (const auto& [setting, expected] : accepted) {
    EXPECT_EQ(hostassets::cloudApiUrl(setting, fallback), expected) << (setting ? setting : "(unset)");
  }
  const std::vector<const char*> refused = {
      "http://cloud.example.com/api/v1",  // the token in clear over the network
      "http://10.0.2.2:8000/api/v1",
      "ftp://127.0.0.1/api/v1",
      "cloud.example.com",
      "https://cloud.example.com/api/v1 'unsafe-inline'",
      "https://cloud.example.com/api/v1\";alert(1);\"",
      "https://user@cloud.example.com/api/v1",
      "https://cloud.example.com/api/v1?x=1",
  };
  for (const char* setting : refused) {
    try {
      hostassets::cloudApiUrl(setting, fallback);
      ADD_FAILURE() << "accepted " << setting;
    } catch (const std::invalid_argument& refusal) {
      EXPECT_NE(std::string(refusal.what()).find("TAVIMOR_CLOUD_URL must be an https:// address"), std::string::npos);
    }
  }
}

TEST(EmbeddedFiles, TheBuiltInClientHasAnIndexPage) {
  const EmbeddedFiles& files = EmbeddedFiles::builtIn();
  const EmbeddedFile* index = files.find("index.html");
  ASSERT_NE(index, nullptr);
  std::string html = files.read(*index);
  EXPECT_EQ(html.size(), index->raw_size);
  EXPECT_NE(html.find("<"), std::string::npos);
  // Strictly increasing also rules out duplicate paths. Starting at 1 gives each compared entry a
  // predecessor.
  for (std::size_t i = 1; i < files.count(); ++i) EXPECT_LT(files.at(i - 1).path, files.at(i).path);
}

}  // namespace
