/*
 * Checks the generated UUID text and Base64 coding. UUIDs must be upper-case version 4 strings,
 * must differ across 50 draws, and must not repeat across a fork. Base64 must round-trip and must
 * reject any text that is not the single canonical encoding.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "Platform/Foundation/Base64.h"
#include "Platform/Foundation/UUID.h"

namespace kavrel::platform::foundation {
namespace {

TEST(UUIDTest, UpperCaseVersion4AndDistinct) {
  // "XXXXXXXX-XXXX-4XXX-YXXX-XXXXXXXXXXXX" with upper-case hex digits and Y one of 8, 9, A, B.
  const auto wellFormed = [](const std::string& id) {
    // The cheap length, version and variant checks come first; the loop below then checks each
    // position.
    if (id.size() != 36 || id[14] != '4' || std::string("89AB").find(id[19]) == std::string::npos)
      return false;
    for (size_t i = 0; i < id.size(); ++i) {
      // Hyphens at 8, 13, 18 and 23 give the 8-4-4-4-12 grouping.
      const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
      if (hyphen ? id[i] != '-' : std::string("0123456789ABCDEF").find(id[i]) == std::string::npos) {
        return false;
      }
    }
    return true;
  };
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const std::string id = uuidString();
    EXPECT_TRUE(wellFormed(id)) << id;
    EXPECT_EQ(id[14], '4') << id;                                          // version 4
    EXPECT_NE(std::string("89AB").find(id[19]), std::string::npos) << id;  // RFC 4122 variant
    seen.insert(id);
  }
  // Inserting 50 ids into a set and getting 50 entries back proves none repeated.
  EXPECT_EQ(seen.size(), 50u);
}

// Random bytes are drawn ahead for many ids; a forked child must not repeat the ids its parent gives out.
TEST(UUIDTest, AForkedChildDoesNotRepeatTheParentsIds) {
  (void)uuidString();  // the parent's bytes for later ids are drawn now
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // The child writes its first id into the pipe and leaves through _exit, which skips the exit
  // handlers and destructors it inherited from the parent.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const std::string id = uuidString();
    const bool written = ::write(fds[1], id.data(), id.size()) == static_cast<ssize_t>(id.size());
    ::_exit(written ? 0 : 1);
  }
  ::close(fds[1]);
  std::string childId(36, '\0');
  size_t got = 0;
  // Reads loop because a pipe can return fewer bytes than asked for. EOF or an error stops the
  // loop, and the ASSERT below then catches a short read.
  while (got < childId.size()) {
    const ssize_t n = ::read(fds[0], childId.data() + got, childId.size() - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_EQ(got, childId.size());
  // Had the child reused the parent's pre-drawn bytes, its id would equal the parent's next one.
  EXPECT_NE(childId, uuidString());
}

TEST(Base64Test, RoundTripsAndRefusesNonCanonicalText) {
  // The rows cover inputs ending with two padding characters, one, and none, plus bytes above
  // 0x7F.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xFF\xFE", "//4="}};
  for (const auto& [plain, encoded] : cases) {
    const std::vector<uint8_t> bytes(plain.begin(), plain.end());
    EXPECT_EQ(base64Encode(bytes), encoded);
    EXPECT_EQ(base64Decode(encoded), bytes);
  }
  // Rejected: missing or extra padding, "Zh==" (which differs from "Zg==" only in bits the padding
  // leaves unused), a newline, padding in the middle, padding only, and a character outside the
  // alphabet.
  for (const std::string bad : {"Zg=", "Zg", "Z===", "Zh==", "Zm9v\n", "Zm=v", "====", "Zm9*"}) {
    EXPECT_EQ(base64Decode(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace kavrel::platform::foundation
