// SPDX-License-Identifier: GPL-3.0-or-later
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <memory>

#include "ui/shield/ReduceMotion.h"

namespace quellmar {
namespace {

// Runs on GSettings' in-memory backend (set by the test main): the user's settings stay untouched.
TEST(ReduceMotionSettingTest, FollowsTheDesktopsAnimationsSetting) {
  // The test writes enable-animations, so it must only run on the in-memory backend that the test
  // main sets. Otherwise it would change the user's real desktop.
  ASSERT_STREQ(g_getenv("GSETTINGS_BACKEND"), "memory");
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  GSettingsSchema* schema =
      source ? g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE)
             : nullptr;
  // g_settings_new aborts on a schema that is not installed, so this case is skipped before any
  // GSettings object is made.
  if (!schema) {
    GTEST_SKIP() << "org.gnome.desktop.interface is not installed";
  }
  g_settings_schema_unref(schema);
  std::unique_ptr<GSettings, decltype(&g_object_unref)> settings(
      g_settings_new("org.gnome.desktop.interface"), &g_object_unref);
  // Checked both ways, so an answer that is always the same fails. systemPrefersReducedMotion must
  // be the inverse of enable-animations.
  ASSERT_TRUE(g_settings_set_boolean(settings.get(), "enable-animations", FALSE));
  EXPECT_TRUE(systemPrefersReducedMotion());
  ASSERT_TRUE(g_settings_set_boolean(settings.get(), "enable-animations", TRUE));
  EXPECT_FALSE(systemPrefersReducedMotion());
}

}  // namespace
}  // namespace quellmar
