// This unit declares the host services of the installer kivoset: the
// directory of the running program, and a whole file read and then replaced
// by a new one in one step, or a few of its bytes rewritten in place.
// Globals: none. No start-up step.
#pragma once

#include <cstdint>
#include <string>

// What a file was when it was read: the entry's device and inode, its mode
// and owner, which the replacement takes over, its number of hard links, the
// time of its last change (of content or of its entry) and the number of
// bytes read.
struct HostFileStamp {
  uint64_t dev = 0, ino = 0, size = 0;
  int64_t changedSec = 0, changedNsec = 0;
  uint32_t mode = 0, uid = 0, gid = 0, links = 0;
};

// The host directory of the running program's own executable; empty when
// the system does not tell it.
std::string HostProgramDirectory();

// Reads the whole regular file at hostPath into content, with its stamp.
// The file must be one that may be written: 5 (access denied) when its mode
// has no write permission bit (whoever runs this, root included, as for any
// read-only file), when this process may not write it, or, for a file of one
// link (which is replaced), when no new file can be made in its directory; 2
// when it is missing; other DOS error codes for a failed read.
uint16_t HostReadReplaceable(const std::string& hostPath, std::string& content, HostFileStamp& stamp);

// Replaces the file at hostPath by one holding content: a new file is written
// in the same directory, given the stamp's owner and mode, flushed to the
// disk and renamed over hostPath, so a program running from the old file
// keeps it and nothing ever sees a half-written file. The entry at hostPath
// must still be the file of the stamp, unchanged since it was read (2
// otherwise). Returns 0 or a DOS error code; on failure the old file is
// untouched and the new one removed.
uint16_t HostReplaceFile(const std::string& hostPath, const std::string& content, const HostFileStamp& stamp);

// Writes after over the bytes before at offset of the file at hostPath, in
// place: the same inode, so every hard link to it sees the new bytes. The
// file opened must be the stamp's (device and inode), a regular file of the
// stamp's size, and still hold before at offset; 2 otherwise, nothing
// written. The bytes go in one write that lies wholly inside the file, so
// the file is never cut short or grown; should that write fail part way, the
// old bytes are written back. Then flushed to the disk. Returns 0 or a DOS
// error code (5 for a file the system will not open for writing, such as a
// program that is running on a system that forbids it).
uint16_t HostRewriteInPlace(const std::string& hostPath, uint64_t offset, const std::string& before,
                            const std::string& after, const HostFileStamp& stamp);
