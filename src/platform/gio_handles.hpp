// Owning handles for the GLib objects the desktop calls hold, so every early return frees them.
// Only the platform's GIO sources include this (it brings in the GLib headers).
#pragma once

#include <gio/gio.h>

#include <memory>
#include <string>

namespace corvana::platform::gio {

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
struct Free {
  void operator()(gpointer p) const { g_free(p); }
};
struct VariantUnref {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};

template <class T>
using Object = std::unique_ptr<T, ObjectUnref>;
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;
using CharPtr = std::unique_ptr<gchar, Free>;
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

// The message of `error`, or `fallback` when GLib gave none.
inline std::string message_of(const GError* error, const char* fallback = "未知错误") {
  return error && error->message ? std::string(error->message) : std::string(fallback);
}

}  // namespace corvana::platform::gio
