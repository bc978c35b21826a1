// This unit declares the host services of the installer kivoset: the
// directory of the running program, and a whole file read and then replaced
// by a new one in one step. Globals: none. No start-up step.
#pragma once

#include <cstdint>
#include <string>

// What a file was when it was read: the entry's device and inode and its
// mode and owner, which the replacement takes over.
struct HostFileStamp {
  uint64_t dev = 0, ino = 0;
  uint32_t mode = 0, uid = 0, gid = 0;
};

// The host directory of the running program's own executable; empty when
// the system does not tell it.
std::string HostProgramDirectory();

// Reads the whole regular file at hostPath into content, with its stamp.
// The file must be one that may be replaced: 5 (access denied) when its mode
// has no write permission bit (whoever runs this, root included, as for any
// read-only file), when this process may not write it, or when no new file
// can be made in its directory; 2 when it is missing; other DOS error codes
// for a failed read.
uint16_t HostReadReplaceable(const std::string& hostPath, std::string& content, HostFileStamp& stamp);

// Replaces the file at hostPath by one holding content: a new file is written
// in the same directory, given the stamp's owner and mode, flushed to the
// disk and renamed over hostPath, so a program running from the old file
// keeps it and nothing ever sees a half-written file. The entry at hostPath
// must still be the file of the stamp (2 otherwise). Returns 0 or a DOS error
// code; on failure the old file is untouched and the new one removed.
uint16_t HostReplaceFile(const std::string& hostPath, const std::string& content, const HostFileStamp& stamp);
