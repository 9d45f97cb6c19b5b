// The disk facilities a library-root operation uses, in one value: the real ones by default,
// fakes in tests (DiskAccess{.files = &faulty, .volumes = &fake_volumes}).
#pragma once

#include "platform/file_system.hpp"
#include "platform/volumes.hpp"

namespace corvana::platform {

struct DiskAccess {
  const FileSystem* files = &real_file_system();       // metadata and folder listings
  const VolumeSystem* volumes = &real_volume_system();  // mounted volumes and their serials
};

}  // namespace corvana::platform
