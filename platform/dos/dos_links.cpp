// This file contains the reading of a listed symbolic link's target: the
// link opened as itself (O_PATH | O_NOFOLLOW) in its directory, checked, and
// read through that one descriptor, so a name swapped meanwhile is never
// read in its place. Globals: none. No start-up step.
#include "platform/dos/dos_links.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "platform/dos/dos_internal.h"
#include "platform/dos/dos_mounts.h"

// The link of ref opened as itself when the directory and the entry are
// those ref was made from; -1 otherwise.
static int openLink(const DosFileRef& ref) {
  if (ref.name.empty() || ref.name == "." || ref.name == ".." || ref.name.find('/') != std::string::npos) return -1;
  int dir = open(ref.dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return -1;
  struct stat st;
  bool sameDir = fstat(dir, &st) == 0 && (ref.dirIno == 0 || (st.st_dev == ref.dirDev && st.st_ino == ref.dirIno));
  int link = sameDir ? openat(dir, ref.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC) : -1;
  close(dir);
  if (link < 0) return -1;
  if (fstat(link, &st) != 0 || !S_ISLNK(st.st_mode) || (ref.known && (st.st_dev != ref.dev || st.st_ino != ref.ino))) {
    close(link);
    return -1;
  }
  return link;
}

// The target of ref's link into target; false when it cannot be read.
static bool readTarget(const DosFileRef& ref, std::string& target) {
  int link = openLink(ref);
  if (link < 0) return false;
  char buf[DosLinkTargetMax];
  // An empty name reads the link the descriptor stands for (readlinkat(2)).
  ssize_t n = readlinkat(link, "", buf, sizeof buf);
  close(link);
  if (n < 0) return false;
  target.assign(buf, static_cast<size_t>(n));
  return true;
}

uint16_t DosRefLinkTarget(const DosFileRef& ref, std::string& target) {
  target.clear();
  int remote = dosMountedDriveOf(ref.dir);
  if (remote < 0) return readTarget(ref, target) ? DosOk : DosErrFileNotFound;
  // On a drive a mount engine serves: read on a worker with the deadline,
  // into the job's own copy (a read given up on shows no target).
  struct Job {
    DosFileRef ref;
    std::string target;
    bool ok = false;
  };
  auto job = std::make_shared<Job>();
  job->ref = ref;
  if (!DosRemoteRun(static_cast<uint8_t>(remote), false, [job]() { job->ok = readTarget(job->ref, job->target); }) ||
      !job->ok)
    return DosErrFileNotFound;
  target.swap(job->target);
  return DosOk;
}
