// A module built like the add-in, with one part of its static data that cannot be set up: the
// loader must refuse it (DllMain answers FALSE) instead of running it half made.
#include "AddinModule.h"

namespace {

struct UnavailableStaticData {
  UnavailableStaticData() { addin::NoteStaticInitFailure(); }
} g_unavailable;

}  // namespace
