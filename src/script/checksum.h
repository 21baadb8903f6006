#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "files/file_bytes.h"
#include "files/journal.h"
#include "files/whole_file.h"
#include "files/write_changes.h"

namespace tavro::script {

// The bytes a checksum mend writes, which its changes point into.
using ChecksumBytes = std::array<uint8_t, 8>;

// The internal checksums of a ROM image that `data` holds right (a SNES
// header, LoROM or HiROM, with or without a 512-byte copier header; a Game
// Boy header's checksum and its global checksum), kept right over
// `changes`: their new bytes are added to `changes` (by offset, none
// overlapping), pointing into `storage`. Returns the names of those
// mended ("SNES LoROM", "Game Boy header", ...); a checksum that is wrong
// before is left as it is.
std::vector<std::string> MendChecksums(const files::FileBytes& data,
                                       std::vector<files::Change>& changes,
                                       ChecksumBytes& storage);

}  // namespace tavro::script
