/*
 * Pins the build constants and the set of audit actions to expected values, so a change to either
 * must be repeated here; the build hash may vary, since it differs from one build to the next.
 */
#include "core/app_constants.h"
#include "db/audit.h"

#include <gtest/gtest.h>

#include <string>

TEST(Constants, BuildConstantsComeFromTheSharedFile) {
  using namespace core::constants;
  EXPECT_STREQ(APP_NAME, "Tavimor");
  EXPECT_STREQ(APP_VERSION, "0.0.43");
  EXPECT_STREQ(RECEIPT_FOOTER_DEFAULT, "Thank you for your patronage!");
  EXPECT_TRUE(std::string(API_BASE_URL).ends_with("/api/v1"));
  EXPECT_TRUE(std::string(UPDATER_JSON_URL).ends_with("/updater.json"));
  std::string sha = BUILD_SHA;
  EXPECT_TRUE(sha == "local" || sha.size() == 8) << sha;
}

TEST(Constants, AuditActionsAreTheirOwnNamesAndOnlyFailedSignInsMerge) {
  const auto& actions = core::db::auditActions();
  EXPECT_EQ(actions.size(), 12u);
  // Merging repeats of other actions would lose audit entries.
  for (const auto& action : actions) EXPECT_EQ(core::db::isDedupableAuditAction(action), action == "LOGIN_FAILED") << action;
}
