#pragma once

#include "files/file_bytes.h"
#include "files/whole_file.h"
#include "files/write_changes.h"

namespace tavro::script {

// Dump and insert read the file a script goes into through files/, which
// owns every read and write of a file; these are the names they know it by.
using files::FileBytes;
using files::FileWindow;
using files::WriteChanges;

}  // namespace tavro::script
