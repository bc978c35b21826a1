// This file contains the removals on worker threads: a queue of files to
// remove from held directories, each by name and only while it is the
// entry expected, taken by a few workers at once; outcomes handed back in
// the order queued. Globals: the queue and its workers. No start-up step
// (the workers start with the first removal).
#include "platform/dos/dos_removals.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/dos/dos.h"
#include "platform/dos/dos_internal.h"

namespace {

struct Removal {
  int dir = -1;  // the caller's handle, open until the removal has ended
  std::string name;
  DosTreeStat expect;
  uint64_t tag = 0;
  std::atomic<bool> done{false};
  uint16_t rc = DosOk;
};

// The queue (oldest first) and its workers, which live as long as the
// program, asleep while nothing is queued. A removal waits on the disk far
// longer than a worker takes to wake, so each one queued wakes a worker.
struct Remover {
  std::mutex lock;
  std::condition_variable wake, ended;
  std::deque<std::shared_ptr<Removal>> queue;
  size_t next = 0;  // the first removal no worker has taken
  int started = 0;  // workers running
  bool waiting = false;  // the caller waits for the oldest removal
};

Remover& remover() {
  static Remover* r = new Remover;  // never destroyed: a worker may run at exit
  return *r;
}

constexpr size_t MaxRemovals = 128;
constexpr int RemovalWorkers = 4;

// A name that stands for one entry of its directory.
bool plainName(const std::string& name) {
  size_t n = name.size();
  if (n == 0 || n > 255 || (name[0] == '.' && (n == 1 || (n == 2 && name[1] == '.')))) return false;
  return std::memchr(name.data(), '/', n) == nullptr && std::memchr(name.data(), 0, n) == nullptr;
}

// Removes the entry while it is the one expected, as DosTreeRemove does.
uint16_t removeEntry(const Removal& r) {
  if (!plainName(r.name)) return DosErrFileNotFound;
  struct stat st;
  uint64_t born = 0;
  if (dosStatx(r.dir, r.name.c_str(), AT_SYMLINK_NOFOLLOW, st, born) != 0)
    return errno == ENOENT || errno == ENOTDIR ? DosErrFileNotFound : dosErr(errno);
  const DosTreeStat& e = r.expect;
  if (st.st_dev != e.dev || st.st_ino != e.ino || (e.born && born && born != e.born)) return DosErrFileNotFound;
  if (S_ISDIR(st.st_mode)) return DosErrAccessDenied;
  if (unlinkat(r.dir, r.name.c_str(), 0) != 0) return errno == ENOENT ? DosErrFileNotFound : DosErrAccessDenied;
  return DosOk;
}

void removalWorker() {
  Remover& k = remover();
  std::unique_lock<std::mutex> hold(k.lock);
  for (;;) {
    k.wake.wait(hold, [&] { return k.next < k.queue.size(); });
    std::shared_ptr<Removal> r = k.queue[k.next++];
    hold.unlock();
    uint16_t rc = removeEntry(*r);
    hold.lock();
    r->rc = rc;
    r->done.store(true, std::memory_order_release);
    if (k.waiting) k.ended.notify_all();
  }
}

}  // namespace

uint16_t DosTreeRemovalQueue(const DosTreeDir& dir, const std::string& name, const DosTreeStat& expect,
                             uint64_t tag) {
  Remover& k = remover();
  // Only the caller changes the queue: its length is read without the lock.
  if (dir.drive >= 0 || k.queue.size() >= MaxRemovals) return DosErrTooManyOpen;
  auto r = std::make_shared<Removal>();
  r->dir = dir.fd;
  r->name = name;
  r->expect = expect;
  r->tag = tag;
  std::lock_guard<std::mutex> hold(k.lock);
  while (k.started < RemovalWorkers) {
    try {
      std::thread(removalWorker).detach();
    } catch (const std::system_error&) {
      break;
    }
    ++k.started;
  }
  if (k.started == 0) return DosErrTooManyOpen;
  k.queue.push_back(std::move(r));
  k.wake.notify_one();
  return DosOk;
}

bool DosTreeRemovalDone(bool wait, uint64_t& tag, uint16_t& rc) {
  Remover& k = remover();
  if (k.queue.empty()) return false;
  if (!wait && !k.queue.front()->done.load(std::memory_order_acquire)) return false;
  std::unique_lock<std::mutex> hold(k.lock);
  if (!k.queue.front()->done) {
    k.waiting = true;
    k.ended.wait(hold, [&] { return k.queue.front()->done.load(); });
    k.waiting = false;
  }
  tag = k.queue.front()->tag;
  rc = k.queue.front()->rc;
  k.queue.pop_front();
  --k.next;
  return true;
}
