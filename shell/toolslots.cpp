// This unit owns the tool-name slot block: the shipped names HEXEDIT, EDITOR
// and PAGER (the system's hex editor and Debian's alternatives for its text
// editor and pager), in the section that toolslots.ld places at file offset
// 12798 of kivos; and the words of the command each slot runs, where EDITOR
// and PAGER follow $VISUAL, $EDITOR and $PAGER as Debian policy asks.
// No start-up step; the block is constant data.
#include "shell/toolslots.h"

#include <cstdlib>

#include "platform/pc/cp437.h"
#include "util/strings.h"

extern "C" {
__attribute__((section(".toolslots"), used, aligned(1)))
const uint8_t ToolNameSlot[ToolSlotCount * ToolSlotSize] = {
    12, 'H', 'E', 'X', 'E', 'D', 'I', 'T', ' ', ' ', ' ', ' ', ' ',
    12, 'E', 'D', 'I', 'T', 'O', 'R', ' ', ' ', ' ', ' ', ' ', ' ',
    12, 'P', 'A', 'G', 'E', 'R', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
};
}

// The block's address, laundered through an empty asm so the compiler cannot
// fold the shipped constants into the code: the installer changes the bytes
// in the file, and the program must read what the file holds.
static const uint8_t* slotBlock() {
  const uint8_t* p = ToolNameSlot;
  asm volatile("" : "+r"(p));
  return p;
}

Str ToolSlot(int slot) {
  if (slot < 0 || slot >= ToolSlotCount) return Str();
  const uint8_t* s = slotBlock() + slot * ToolSlotSize;
  int len = s[0] > 12 ? 12 : s[0];
  return Str::FromBytes(s + 1, static_cast<size_t>(len));
}

static bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

bool SplitShellWords(const std::string& text, std::vector<std::string>& words, std::string& why) {
  words.clear();
  std::string word;
  bool inWord = false;
  size_t i = 0, n = text.size();
  while (i < n) {
    char c = text[i];
    if (isBlank(c)) {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
      ++i;
      continue;
    }
    inWord = true;
    if (c == '\\') {
      // A backslash before a newline joins the lines; before anything else
      // it keeps that character (one at the very end keeps nothing).
      if (i + 1 < n && text[i + 1] != '\n') word += text[i + 1];
      i += 2;
    } else if (c == '\'') {
      size_t end = text.find('\'', i + 1);
      if (end == std::string::npos) {
        why = "a single quote is not closed";
        return false;
      }
      word.append(text, i + 1, end - i - 1);
      i = end + 1;
    } else if (c == '"') {
      ++i;
      for (;;) {
        if (i >= n) {
          why = "a double quote is not closed";
          return false;
        }
        char d = text[i];
        if (d == '"') break;
        if (d == '\\' && i + 1 < n && std::string("$`\"\\\n").find(text[i + 1]) != std::string::npos) {
          if (text[i + 1] != '\n') word += text[i + 1];
          i += 2;
          continue;
        }
        word += d;
        ++i;
      }
      ++i;
    } else {
      word += c;
      ++i;
    }
  }
  if (inWord) words.push_back(word);
  return true;
}

// The shipped names that stand for the user's own choice of tool, the
// environment variables that hold it, in the order they are asked, and the
// Debian alternative that runs when none is set. The alternative is named in
// lower case, as the host names it: the interpreter looks a lower-case name
// up along PATH only, so an EDITOR.BAT in the browsed directory never stands
// in for the system's editor.
struct UserTool {
  const char* slotName;
  const char* variables[2];
  const char* fallback;
};
static const UserTool userTools[] = {
    {"EDITOR", {"VISUAL", "EDITOR"}, "editor"},
    {"PAGER", {"PAGER", nullptr}, "pager"},
};

// The value of the first variable of the slot's name that is set and holds
// more than blanks, else its alternative; empty when the slot names another
// tool.
static std::string userChoice(const Str& slotText) {
  Str name = UpperCaseCountry(StripChar('B', ' ', slotText));
  for (const UserTool& t : userTools) {
    if (!(name == t.slotName)) continue;
    for (const char* var : t.variables) {
      const char* value = var ? std::getenv(var) : nullptr;
      if (value && std::string(value).find_first_not_of(" \t\n") != std::string::npos) return value;
    }
    return t.fallback;
  }
  return std::string();
}

bool ToolWords(int slot, std::vector<std::string>& words, std::string& why) {
  Str slotText = ToolSlot(slot);
  std::string chosen = userChoice(slotText);
  if (chosen.empty()) return SplitShellWords(slotText.Std(), words, why);
  std::vector<std::string> host;
  if (!SplitShellWords(chosen, host, why)) return false;
  words.clear();
  for (const std::string& w : host) {
    std::string cp = Utf8ToCp437(w);
    // A character without a code would reach the program as '?': another
    // name or option than the one set.
    if (Cp437TextToUtf8(cp) != w) {
      why = "it holds a character the command line cannot carry";
      return false;
    }
    words.push_back(cp);
  }
  return true;
}
