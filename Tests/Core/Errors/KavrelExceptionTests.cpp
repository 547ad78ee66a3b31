/*
 * Checks that KavrelException works as a std::exception whose what() is its reason, and that it
 * keeps its name and user-info map. It also checks that the call stack captured where it was
 * thrown is non-empty and carries over into a copy.
 */
#include <gtest/gtest.h>

#include "Sources/Core/Errors/KavrelException.h"

namespace {

// noinline keeps the throw inside its own call, so the captured stack holds frames from a real
// helper call.
[[gnu::noinline]] void throwFromHelper() {
  throw KavrelException("NSInvalidArgumentException", "slot is nil", {{"slot", "none"}});
}

TEST(KavrelExceptionTest, CarriesNameReasonUserInfoAndTheThrowSiteStack) {
  try {
    throwFromHelper();
    FAIL() << "no exception";
  } catch (const std::exception& caught) {
    EXPECT_STREQ(caught.what(), "slot is nil");
    const auto* e = dynamic_cast<const KavrelException*>(&caught);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->name(), "NSInvalidArgumentException");
    EXPECT_EQ(e->reason(), "slot is nil");
    EXPECT_EQ(e->userInfo().at("slot"), "none");
    ASSERT_FALSE(e->callStackSymbols().empty());
    for (const auto& frame : e->callStackSymbols()) EXPECT_FALSE(frame.empty());

    const KavrelException copy = *e;  // a copy keeps the stack of the original throw
    EXPECT_EQ(copy.callStackSymbols(), e->callStackSymbols());
  }
  // With no user-info argument the map is empty, and what() returns the empty reason unchanged.
  const KavrelException plain("Name", "");
  EXPECT_STREQ(plain.what(), "");
  EXPECT_TRUE(plain.userInfo().empty());
}

}  // namespace
