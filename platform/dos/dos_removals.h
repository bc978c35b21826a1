// This unit provides removals on worker threads: the source files of a move
// across file systems, each removed once its copy was found the same, while
// the walk goes on. Globals: the queue and its workers. No start-up step.
//
// A removal's directory is held by the caller, open until the removal has
// ended (DosTreeRemovalDone gave its tag back). Removals are queued and
// taken from one thread only and end in the order they were queued; the
// workers remove several at once (files of different directories go at the
// same time). On the host's own disks only: a directory on a drive a mount
// engine serves is not queued (4), and the caller removes its files through
// DosTreeRemove, which has the drive's deadline.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dos/dos_tree.h"

// Queues the removal of the file (or link) name of dir, made only while it
// is the entry expect was taken from (never a directory, never through a
// link). tag is the caller's, handed back with the outcome. 4, nothing
// queued, when the queue is full (the caller takes the oldest with
// DosTreeRemovalDone first), a worker cannot be started, or dir lies on a
// drive a mount engine serves.
uint16_t DosTreeRemovalQueue(const DosTreeDir& dir, const std::string& name, const DosTreeStat& expect,
                             uint64_t tag);
// The oldest removal that has ended (waiting for it when wait is set): its
// tag and its outcome as DosTreeRemove gives it (0; 2 when the entry was
// gone or another one; 5 for a directory or when the system refused).
// False when none has ended (or, with wait, when none is queued).
bool DosTreeRemovalDone(bool wait, uint64_t& tag, uint16_t& rc);
