// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/shield/ReduceMotion.h"

#include <gio/gio.h>

#include <memory>

namespace quellmar {
namespace {

struct SchemaUnref {
  void operator()(GSettingsSchema* schema) const { g_settings_schema_unref(schema); }
};
struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

}  // namespace

bool systemPrefersReducedMotion() {
  // g_settings_new() aborts on a missing schema or key, so both are looked up first.
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (!source) {
    return false;
  }
  std::unique_ptr<GSettingsSchema, SchemaUnref> schema(
      g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE));
  if (!schema || !g_settings_schema_has_key(schema.get(), "enable-animations")) {
    return false;
  }
  std::unique_ptr<GSettings, ObjectUnref> settings(
      g_settings_new_full(schema.get(), nullptr, nullptr));
  return !g_settings_get_boolean(settings.get(), "enable-animations");
}

}  // namespace quellmar
