#pragma once
// Part numbers imported from a text file: one or more a line, separated by
// commas; lines end in CR, LF or CRLF.
#include <functional>
#include <string>

// The file's part numbers joined with ",": each line trimmed of blanks and
// control bytes at its ends, empty lines skipped, the pieces between commas
// kept as they are (a comma ending a line adds nothing).
std::string ReadPartNumbers(const std::string &FileText);

enum class TPartNumbersLoad { Loaded, Failed, TooLarge, NoEnd };
// The same over the file of that very name (also a pipe or a device, read as
// it comes while the window's messages go on): Failed when it cannot be
// opened or read, TooLarge past the list's cap, NoEnd when a pipe or device
// does not end within the list's time limits or before GiveUp holds.
TPartNumbersLoad LoadPartNumbersFile(const std::string &FileName, std::string &PartNumbers,
                                     const std::function<bool()> &GiveUp = {});
