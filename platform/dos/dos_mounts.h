// This unit provides the drives that a mount engine serves (sshfs for
// ssh://, rclone for rclone:, archivemount for an archive file): what such a
// drive map target means, its private mount point, mounting it on first use,
// and unmounting it when the last Kivo's program that holds it ends. Remote
// calls with a deadline and the critical-error question are here too.
// Globals: the mounts this process holds, the hooks. Start-up: DosMountSweep
// (from DosStart).
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "util/pstr.h"

// What a drive map target names.
enum DosDriveKind : uint8_t { DriveHostDir, DriveSsh, DriveRclone, DriveArchive, DriveBadTarget };

// The kind of a target as written in a drive map ("ssh://ann@host:2222/srv",
// "rclone:bucket:photos", "/home/ann/a.zip", "/mnt/data"). A host path is a
// directory (DriveHostDir) or a regular file (an archive); anything else,
// and a target whose parts could reach an engine as an option or hold
// control characters, is DriveBadTarget, with why saying what is wrong.
DosDriveKind DosTargetKind(std::string_view target, std::string* why = nullptr);

// True when drives of that kind are served by a mount engine.
inline bool DosKindMounted(DosDriveKind k) { return k == DriveSsh || k == DriveRclone || k == DriveArchive; }

// The argument words that start the engine at exe for target (of kind) at
// its mount point: argv, exe first. password: the engine reads one on its
// standard input.
std::vector<std::string> DosEngineArgs(const std::string& exe, const std::string& target, const std::string& point,
                                       DosDriveKind kind, bool password);

// The private mount point of target in the user's runtime directory
// ($XDG_RUNTIME_DIR/kivos, else /tmp/kivos-UID, made 0700 and owned by the
// user); "" when no such private directory can be had.
std::string DosMountPoint(const std::string& target);

// True when the mount table f holds (the format of /proc/self/mountinfo)
// lists a mount at path. Every line is read whole; one longer than 64 KiB
// (far beyond any mount point of ours) is skipped entirely, so no part of a
// line is ever taken for a line of its own.
bool DosMountListed(std::FILE* f, const std::string& path);

// Mounts target at its mount point when nothing is mounted there yet, and
// holds it for this process until DosMountReleaseAll. 0, or 15 with the
// engine's own reason (the last line of its errors that says something,
// made printable) in reason: a missing engine names its Debian package. A
// password the engine asks for is asked through the password hook and
// handed over on a pipe.
uint16_t DosMountEnsure(const std::string& target, std::string& reason);

// Gives up this process's hold of target's mount (SUBST /D), unmounting it
// when no other Kivo's program holds it.
void DosMountRelease(const std::string& target);

// Gives up every mount this process holds; a mount no other Kivo's program
// holds is unmounted (fusermount3 -u -z). Only the process that took the
// holds acts (not a child forked from it). Also run at exit.
void DosMountReleaseAll();

// Before a job that writes many entries (a tree copied or moved there, a
// tree deleted or moved away): when the DOS path, or the nearest of its
// parents that exists, lies on a drive that refuses every write (an
// archive), asks the write-protect question once (Retry asks again: an
// archive never becomes writable) and gives 19; 0 otherwise, with nothing
// asked.
uint16_t DosRefuseWriteAt(const Str& dosPath);

// Unmounts the mounts of this user's runtime directory that no Kivo's
// program holds any longer (left by a program that was killed).
void DosMountSweep();

// The hook that asks for a password for target (hidden input); false when
// the user declined. Unset: no password is asked, the mount fails.
void DosSetPasswordHook(bool (*ask)(const std::string& target, std::string& password));

// ---- Calls with a deadline ----

// DOS's critical-error answers (interrupt 24h): abort, retry, fail.
enum DosCriticalAnswer : uint8_t { CriticalAbort, CriticalRetry, CriticalFail };
// DOS error 21: the drive is not ready.
inline constexpr uint16_t DosErrNotReady = 21;

// The hook that asks the critical-error question about drive (0 = A):
// error is 21 (not ready) or 19 (write protect); writing tells "reading" from
// "writing". Unset: every question is answered Fail.
void DosSetCriticalHook(DosCriticalAnswer (*ask)(uint8_t drive, uint16_t error, bool writing));
// The hook run about every 50 ms while a call waits (the clock and the
// screen); unset: nothing runs.
void DosSetWaitHook(void (*serve)());
// Asks the critical-error question through the hook (Fail when unset).
DosCriticalAnswer DosCriticalQuestion(uint8_t drive, uint16_t error, bool writing);

// The deadline of one call on a remote drive: KIVOS_DRIVE_TIMEOUT seconds
// (fractions allowed, 0.1 to 600), 2 s by default.
uint32_t DosDriveTimeoutMs();

// Runs work on a worker thread and waits for it, serving the wait hook;
// past the deadline the critical-error question is asked (drive, writing)
// and Retry waits again. True when work ended; false (Abort or Fail) when
// the caller is to give up: work then goes on by itself and must own
// everything it touches (capture by value, shared buffers).
bool DosRemoteRun(uint8_t drive, bool writing, std::function<void()> work);
