/*
 * Tests a Bundle type that treats a directory as an app bundle. It reads the directory's
 * Info.plist into a json dictionary, lets localized InfoPlist.strings values take precedence in
 * key lookups, and resolves resource paths. The fixture builds a small Host.app tree under the
 * test environment's data root, and each test opens it again through bundleWithPath. The tests
 * cover XML and binary plists, the empty-dictionary fallbacks, resource lookups that must stay
 * inside the bundle, and overriding the process-wide main bundle.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "Platform/Foundation/Bundle.h"
#include "Support/Platform/TestEnvironment.h"

namespace kavrel::platform::foundation {
namespace {
using nlohmann::json;
namespace fs = std::filesystem;

constexpr const char* kInfoPlist = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>CFBundleIdentifier</key><string>com.example.host</string>
  <key>CFBundleDisplayName</key><string>Host</string>
  <key>CFBundleDevelopmentRegion</key><string>zh-Hans</string>
  <key>AppName</key><string>示例应用</string>
  <key>Build</key><integer>42</integer>
  <key>Offset</key><integer>-3</integer>
  <key>Ratio</key><real>0.5</real>
  <key>Enabled</key><true/>
  <key>Blob</key><data>AAEC</data>
  <key>Released</key><date>2024-01-02T03:04:05Z</date>
  <key>SKAdNetworkItems</key>
  <array>
    <dict><key>SKAdNetworkIdentifier</key><string>abc.skadnetwork</string></dict>
  </array>
</dict>
</plist>
)";

// Localized override for CFBundleDisplayName. The LocalizedValuesComeFirst test shows that it
// reaches objectForInfoDictionaryKey but not infoDictionary.
constexpr const char* kLocalizedStrings = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>CFBundleDisplayName</key><string>宿主</string></dict></plist>
)";

class BundleTest : public testing::Test {
 protected:
  // Directories are created before any file is written, because std::ofstream does not create
  // missing parents. KavrelAdSDK.bundle is left without an Info.plist so it can serve as an empty
  // nested bundle.
  void SetUp() override {
    dir_ = env_.dataRoot() / "Host.app";
    fs::create_directories(dir_ / "zh-Hans.lproj");
    fs::create_directories(dir_ / "KavrelAdSDK.bundle");
    write(dir_ / "Info.plist", kInfoPlist);
    write(dir_ / "zh-Hans.lproj" / "InfoPlist.strings", kLocalizedStrings);
    write(dir_ / "config.json", "{}");
    write(dir_ / "zh-Hans.lproj" / "only-localized.txt", "x");
  }
  // The stream opens in truncating mode, so a test can overwrite Info.plist halfway through. A
  // failed open is silently ignored.
  static void write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

  test::TestEnvironment env_;
  fs::path dir_;
};

TEST_F(BundleTest, ReadsTheInfoDictionaryOfAnXmlPlist) {
  auto bundle = Bundle::bundleWithPath(dir_);
  ASSERT_NE(bundle, nullptr);
  const json& info = bundle->infoDictionary();
  EXPECT_EQ(info["AppName"], "示例应用");
  EXPECT_EQ(info["Build"], 42);
  EXPECT_EQ(info["Offset"], -3);
  EXPECT_EQ(info["Ratio"], 0.5);
  EXPECT_EQ(info["Enabled"], true);
  // A data element comes out as a json binary value rather than as text.
  EXPECT_EQ(info["Blob"], json::binary({0, 1, 2}));
  // A date element is kept as its original text.
  EXPECT_EQ(info["Released"], "2024-01-02T03:04:05Z");
  EXPECT_EQ(info["SKAdNetworkItems"][0]["SKAdNetworkIdentifier"], "abc.skadnetwork");
  EXPECT_EQ(bundle->bundleIdentifier(), "com.example.host");
}

// Key lookups check the localized strings first and fall back to the info dictionary. An unknown
// key gives nullopt rather than json null.
TEST_F(BundleTest, LocalizedValuesComeFirst) {
  auto bundle = Bundle::bundleWithPath(dir_);
  EXPECT_EQ(bundle->objectForInfoDictionaryKey("CFBundleDisplayName"), json("宿主"));
  EXPECT_EQ(bundle->infoDictionary()["CFBundleDisplayName"], "Host");
  EXPECT_EQ(bundle->objectForInfoDictionaryKey("Build"), json(42));
  EXPECT_EQ(bundle->objectForInfoDictionaryKey("Missing"), std::nullopt);
}

// The extension may be given with or without a leading dot, or left empty when the name already
// carries it. Directories count as resources, and a lookup falls back to the .lproj folder.
TEST_F(BundleTest, FindsResourcesInsideTheBundleOnly) {
  auto bundle = Bundle::bundleWithPath(dir_);
  EXPECT_EQ(bundle->pathForResource("config", "json"), dir_ / "config.json");
  EXPECT_EQ(bundle->pathForResource("config", ".json"), dir_ / "config.json");
  EXPECT_EQ(bundle->pathForResource("config.json", ""), dir_ / "config.json");
  EXPECT_EQ(bundle->pathForResource("KavrelAdSDK", "bundle"), dir_ / "KavrelAdSDK.bundle");
  EXPECT_EQ(bundle->pathForResource("only-localized", "txt"), dir_ / "zh-Hans.lproj" / "only-localized.txt");
  EXPECT_EQ(bundle->pathForResource("missing", "json"), std::nullopt);
  // Any name or extension that climbs out with "..", even one that leads back to an existing file,
  // is refused.
  EXPECT_EQ(bundle->pathForResource("..", ""), std::nullopt);
  EXPECT_EQ(bundle->pathForResource("../Host.app/config", "json"), std::nullopt);
  EXPECT_EQ(bundle->pathForResource("config", "json/../../x"), std::nullopt);
}

// A path that is a file or does not exist gives no bundle. A real directory whose Info.plist is
// missing, malformed, or not rooted in a dict still gives a bundle, but with an empty object.
TEST_F(BundleTest, MissingOrBrokenPlistsGiveAnEmptyDictionary) {
  EXPECT_EQ(Bundle::bundleWithPath(dir_ / "config.json"), nullptr);
  EXPECT_EQ(Bundle::bundleWithPath(dir_ / "nope"), nullptr);
  EXPECT_EQ(Bundle::bundleWithPath(dir_ / "KavrelAdSDK.bundle")->infoDictionary(), json::object());
  write(dir_ / "Info.plist", "<plist><dict><key>broken");
  EXPECT_EQ(Bundle::bundleWithPath(dir_)->infoDictionary(), json::object());
  write(dir_ / "Info.plist", "<plist><array><string>x</string></array></plist>");
  EXPECT_EQ(Bundle::bundleWithPath(dir_)->infoDictionary(), json::object());
}

// A binary property list holding { <UTF-16 key>: 7 }.
std::string binaryPlistWithUtf16Key(const std::u16string& key) {
  // Each object is appended after the header, and its offset is recorded as it goes. The offsets
  // then form the table that the 32-byte trailer points to.
  std::string out = "bplist00";
  const size_t dict = out.size();
  out += "\xD1\x01\x02";
  const size_t keyOffset = out.size();
  // The key length is OR-ed into the marker's low bits, so this helper only handles short keys.
  out += static_cast<char>(0x60 | key.size());
  // Each UTF-16 unit is written high byte first.
  for (char16_t unit : key) {
    out += static_cast<char>(unit >> 8);
    out += static_cast<char>(unit & 0xFF);
  }
  const size_t value = out.size();
  out += "\x10\x07";
  const size_t table = out.size();
  // Offsets are stored as single bytes, matching the width of 1 set in the trailer, so the whole
  // output must stay under 256 bytes.
  out += {static_cast<char>(dict), static_cast<char>(keyOffset), static_cast<char>(value)};
  std::string trailer(32, '\0');
  trailer[6] = 1;   // offset width
  trailer[7] = 1;   // object reference width
  trailer[15] = 3;  // object count
  trailer[31] = static_cast<char>(table);
  return out + trailer;
}

// A clean key parses normally. A key containing a NUL unit leaves the whole dictionary empty, and
// the test process keeps running.
TEST_F(BundleTest, BinaryKeyWithNulReadsAsEmptyRatherThanEndingTheProcess) {
  write(dir_ / "Info.plist", binaryPlistWithUtf16Key(u"ab"));
  EXPECT_EQ(Bundle::bundleWithPath(dir_)->infoDictionary(), json({{"ab", 7}}));
  // The explicit length of 3 keeps the embedded NUL, which the literal alone would treat as the
  // end.
  write(dir_ / "Info.plist", binaryPlistWithUtf16Key(std::u16string(u"a\0b", 3)));
  EXPECT_EQ(Bundle::bundleWithPath(dir_)->infoDictionary(), json::object());
}

// By default the main bundle is the directory holding the test executable. Calling mainBundle
// twice returns the same pointer. Passing an empty path restores the default, so the override does
// not leak into later tests.
TEST_F(BundleTest, TheMainBundleIsSetByTheHost) {
  const fs::path defaultPath = Bundle::mainBundle()->bundlePath();
  EXPECT_TRUE(fs::exists(defaultPath / "test_Platform_Foundation"));
  Bundle::setMainBundlePath(dir_);
  EXPECT_EQ(Bundle::mainBundle()->bundlePath(), dir_);
  EXPECT_EQ(Bundle::mainBundle(), Bundle::mainBundle());
  EXPECT_EQ(Bundle::mainBundle()->bundleIdentifier(), "com.example.host");
  Bundle::setMainBundlePath({});
  EXPECT_EQ(Bundle::mainBundle()->bundlePath(), defaultPath);
}

}  // namespace
}  // namespace kavrel::platform::foundation
