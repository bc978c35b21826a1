// This file contains the installer's host services: the directory of the
// running program, the replacement of a whole file by a new one renamed
// over it (write, owner, mode, fsync, rename), which works while a program
// runs from the old file and never leaves a half-written one behind, and
// the rewrite of a few bytes in place for a file with other hard links.
// Globals: none. No start-up step.
#include "platform/host/filereplace.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/dos/dos.h"
#include "platform/dos/dos_internal.h"

std::string HostProgramDirectory() {
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return std::string();
  std::string path(self, static_cast<size_t>(n));
  return path.substr(0, path.rfind('/') + 1);
}

static std::string directoryOf(const std::string& hostPath) {
  size_t slash = hostPath.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : hostPath.substr(0, slash);
}

static uint16_t errnoCode() { return dosErr(errno); }

// Reads the rest of fd into content.
static bool readAll(int fd, std::string& content) {
  content.clear();
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    content.append(buf, static_cast<size_t>(n));
  }
}

static bool writeAll(int fd, const std::string& content) {
  size_t done = 0;
  while (done < content.size()) {
    ssize_t n = write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

uint16_t HostReadReplaceable(const std::string& hostPath, std::string& content, HostFileStamp& stamp) {
  int fd = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return errnoCode();
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return DosErrAccessDenied;
  }
  // Read-only means no write bit, for root too; the others need the
  // permission to write the file and, when it is replaced, to make the new
  // one beside it.
  if ((st.st_mode & 0222) == 0 || access(hostPath.c_str(), W_OK) != 0 ||
      (st.st_nlink <= 1 && access(directoryOf(hostPath).c_str(), W_OK | X_OK) != 0)) {
    close(fd);
    return DosErrAccessDenied;
  }
  bool ok = readAll(fd, content);
  int readErr = errno;
  close(fd);
  if (!ok) return dosErr(readErr);
  stamp.dev = st.st_dev;
  stamp.ino = st.st_ino;
  stamp.mode = st.st_mode & 07777;
  stamp.uid = st.st_uid;
  stamp.gid = st.st_gid;
  stamp.links = static_cast<uint32_t>(st.st_nlink);
  stamp.changedSec = st.st_ctim.tv_sec;
  stamp.changedNsec = st.st_ctim.tv_nsec;
  stamp.size = content.size();
  return DosOk;
}

uint16_t HostReplaceFile(const std::string& hostPath, const std::string& content, const HostFileStamp& stamp) {
  std::string dir = directoryOf(hostPath);
  std::string name = hostPath.substr(hostPath.rfind('/') + 1);
  std::string temp = dir + "/." + name + ".new-XXXXXX";
  // A file-size limit then fails the write instead of ending the program
  // with the new file half written.
  signal(SIGXFSZ, SIG_IGN);
  int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return errnoCode();
  // Owner before mode: a change of owner clears the set-user-ID bits.
  struct stat mine {};
  bool ok = writeAll(fd, content) && fstat(fd, &mine) == 0 &&
            ((mine.st_uid == stamp.uid && mine.st_gid == stamp.gid) || fchown(fd, stamp.uid, stamp.gid) == 0) &&
            fchmod(fd, stamp.mode) == 0 && fsync(fd) == 0;
  uint16_t code = ok ? DosOk : errnoCode();
  if (close(fd) != 0 && code == DosOk) code = errnoCode();
  // The name must still belong to the file that was read, as it was read:
  // a file put in its place, or written, given a link or a mode meanwhile
  // (each changes its change time), is not replaced unseen.
  struct stat now {};
  if (code == DosOk && (lstat(hostPath.c_str(), &now) != 0 || now.st_dev != stamp.dev || now.st_ino != stamp.ino ||
                        now.st_ctim.tv_sec != stamp.changedSec || now.st_ctim.tv_nsec != stamp.changedNsec))
    code = DosErrFileNotFound;
  if (code == DosOk && rename(temp.c_str(), hostPath.c_str()) != 0) code = errnoCode();
  if (code != DosOk) {
    unlink(temp.c_str());
    return code;
  }
  int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
  return DosOk;
}

// Reads count bytes at offset; false on a failure or a short read.
static bool readAt(int fd, uint64_t offset, std::string& bytes, size_t count) {
  bytes.assign(count, '\0');
  ssize_t n;
  do n = pread(fd, bytes.data(), count, static_cast<off_t>(offset));
  while (n < 0 && errno == EINTR);
  if (n >= 0 && static_cast<size_t>(n) != count) errno = EIO;
  return n >= 0 && static_cast<size_t>(n) == count;
}

// One write of bytes at offset; false with errno set unless all went.
static bool writeAt(int fd, uint64_t offset, const std::string& bytes) {
  ssize_t n;
  do n = pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
  while (n < 0 && errno == EINTR);
  if (n >= 0 && static_cast<size_t>(n) != bytes.size()) errno = EIO;
  return n >= 0 && static_cast<size_t>(n) == bytes.size();
}

uint16_t HostRewriteInPlace(const std::string& hostPath, uint64_t offset, const std::string& before,
                            const std::string& after, const HostFileStamp& stamp) {
  if (before.size() != after.size() || offset + after.size() > stamp.size) return DosErrInvalidFunction;
  int fd = open(hostPath.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) return errnoCode();
  // The check and the write both go through this descriptor: the file
  // written is the one checked, whatever its name meanwhile names. The one
  // write of a few bytes inside the file is as whole as an in-place change
  // can be: the system applies it under the file's write lock (no other
  // write mixes with it) and the size never changes; only a reader at that
  // very moment, or a crash before the flush, could meet part of it, within
  // one page of the file.
  struct stat st {};
  std::string now;
  uint16_t code = DosOk;
  if (fstat(fd, &st) != 0 || !readAt(fd, offset, now, before.size())) {
    code = errnoCode();
  } else if (!S_ISREG(st.st_mode) || st.st_dev != stamp.dev || st.st_ino != stamp.ino ||
             static_cast<uint64_t>(st.st_size) != stamp.size || now != before) {
    code = DosErrFileNotFound;
  } else if (!writeAt(fd, offset, after)) {
    code = errnoCode();
    writeAt(fd, offset, before);
  } else if (fsync(fd) != 0) {
    code = errnoCode();
  }
  if (close(fd) != 0 && code == DosOk) code = errnoCode();
  return code;
}
