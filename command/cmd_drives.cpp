// This file contains kivocmd's SUBST (drive letters onto directories, remote
// hosts, cloud storage and archives for the running session) and the
// console's side of drives a mount engine serves: DOS's critical-error
// question and the password question. Globals: none. Start-up:
// InstallDriveHooks.
#include "command/internal.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_mounts.h"

// "Not ready reading drive E" / "Write protect error writing drive G", then
// "Abort, Retry, Fail?" on the console, as DOS's critical-error handler
// asks; no key to read (the end of the input, Ctrl-C) is Fail.
static DosCriticalAnswer askCritical(uint8_t drive, uint16_t error, bool writing) {
  OutFlush();
  std::string what = error == DosErrWriteProtect ? "Write protect error" : "Not ready";
  OutLine("");
  OutLine(what + (writing ? " writing drive " : " reading drive ") + static_cast<char>('A' + drive));
  char key = AskKey("Abort, Retry, Fail?", "ARF");
  return key == 'A' ? CriticalAbort : key == 'R' ? CriticalRetry : CriticalFail;
}

// The password for target, typed without echo up to Enter; Esc, Ctrl-C or
// the end of the input declines.
static bool askPassword(const std::string& target, std::string& password) {
  password.clear();
  OutText("Password for " + FromHost(target) + ": ");
  OutFlush();
  bool raw = HostRawInput(true);
  bool given = false;
  for (size_t n = 0; n < 1024; ++n) {
    char c = 0;
    if (!ReadKey(c) || c == 3 || c == 27) break;
    if (c == '\r' || c == '\n') {
      given = true;
      break;
    }
    if ((c == 8 || c == 127) && !password.empty()) password.pop_back();
    else if (static_cast<unsigned char>(c) >= 0x20) password.push_back(c);
  }
  if (raw) HostRawInput(false);
  OutLine("");
  if (!given) std::fill(password.begin(), password.end(), '\0');
  return given;
}

void InstallDriveHooks() {
  DosSetCriticalHook(askCritical);
  DosSetPasswordHook(askPassword);
}

// SUBST E: target. A target that starts with ssh:// or rclone:, or a host
// path (/...), is taken as written; any other is a DOS path, which must name
// a directory or an archive file.
static int substAdd(int drive, const std::string& given) {
  std::string target = given, shown = given;
  bool host = given.compare(0, 6, "ssh://") == 0 || given.compare(0, 7, "rclone:") == 0 || given[0] == '/';
  if (!host) {
    Str full;
    if (DosFullPath(DosPathArg(given), full) != DosOk) {
      ErrLine("Path not found - " + given);
      return 1;
    }
    shown = full.Std();
    target = DosHostPath(full);
    if (target.empty()) {
      ErrLine("Path not found - " + given);
      return 1;
    }
  } else {
    target = ToHost(given);
  }
  std::string why;
  uint16_t rc = DosSubst(static_cast<uint8_t>(drive), target, shown, why);
  if (rc == DosErrInvalidDrive) {
    ErrLine(why);
    return 1;
  }
  if (rc != DosOk) {
    ErrLine((host ? "Invalid parameter - " : "Path not found - ") + given);
    if (host && !why.empty()) ErrLine(FromHost(why));
    return 1;
  }
  return 0;
}

int CmdSubst(const std::string& rest) {
  std::vector<std::string> words;
  for (const std::string& w : SplitWords(rest)) words.push_back(Unquote(w));
  if (words.empty()) {
    for (const std::string& line : DosSubstList()) OutLine(FromHost(line));
    return 0;
  }
  if (words.size() != 2) {
    ErrLine("Incorrect number of parameters");
    return 1;
  }
  int drive = DriveOf(words[0]);
  if (drive < 0) {
    ErrLine("Invalid parameter - " + words[0]);
    return 1;
  }
  if (Upper(words[1]) == "/D") {
    if (DosUnsubst(static_cast<uint8_t>(drive)) != DosOk) {
      ErrLine("Invalid parameter - " + words[0]);
      return 1;
    }
    return 0;
  }
  return substAdd(drive, words[1]);
}
