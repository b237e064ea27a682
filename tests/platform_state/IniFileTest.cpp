/*
 * Checks the INI profile classes against the Windows profile rules. TIniFile writes each change
 * straight to its file, while TMemIniFile keeps changes in memory until UpdateFile writes them.
 * Each test runs inside a kvtest::IsolatedEnv: it writes a starting file with kvtest::WriteFile,
 * drives reads or writes, then compares values, raw file bytes (written with CRLF line ends),
 * inode numbers or the messages of thrown EInOutError. A write depends on a usable runtime folder
 * and on a kept copy in an own state folder, and several tests break one of these to show the
 * write is refused and the file left as it was. The cross-process tests start children through
 * kvtest::Spawn behind a pipe gate.
 */
#include "platform/IniFile.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/OwnFolders.h"
#include "platform/SysUtils.h"
#include "tests/support/ChildTest.h"
#include "tests/support/SaveTargets.h"
#include "tests/support/TestEnv.h"

using namespace kv;

namespace {

// Fixture that gives each test its own isolated environment; relative file names resolve into that
// environment's cwd folder.
class IniFileTest : public ::testing::Test {
protected:
  kvtest::IsolatedEnv Env;
  // Built fresh from Env on each call, so every test in the fixture uses the same test.ini inside
  // its own environment.
  std::string Path() const { return Env / "cwd/test.ini"; }
};

// One read case: the file text to write, the section and key to ask for, and what ReadString must
// return when the default is "default".
struct ReadRow {
  const char *Name;
  const char *File;
  const char *Section;
  const char *Key;
  std::string Expected;
};

// Joins the list entries with '|' so a whole list compares as one string; entries a, b, c give
// "a|b|c", and an empty list gives "".
std::string Keys(TStrings &S) {
  std::string out;
  for (int i = 0; i < S.Count(); ++i)
    out += (i ? "|" : "") + S[i];
  return out;
}

}  // namespace

TEST_F(IniFileTest, ReadsAsTheWindowsProfileFunctionsDo) {
  // Quotes are stripped only when the value starts and ends with the same kind. Caret pairs are
  // turned into control characters only inside such quotes: ^M becomes CR, ^J LF, ^@ NUL and ^^ a
  // caret, while an unknown pair such as ^x stays as it is. The expected string is built with
  // length 11 because it holds a NUL.
  const ReadRow rows[] = {
      {"plain", "[S]\nk=v\n", "S", "k", "v"},
      {"blanks around key and value", "[S]\n  k \t=  v w \t\n", "S", "k", "v w"},
      {"double quotes stripped", "[S]\nk=\" v \"\n", "S", "k", " v "},
      {"single quotes stripped", "[S]\nk=' v '\n", "S", "k", " v "},
      {"only one pair stripped", "[S]\nk=\"\"v\"\"\n", "S", "k", "\"v\""},
      {"unmatched quote kept", "[S]\nk=\"v\n", "S", "k", "\"v"},
      {"mixed quotes kept", "[S]\nk=\"v'\n", "S", "k", "\"v'"},
      {"names ignore case", "[sEcTiOn]\nKEY=v\n", "Section", "key", "v"},
      {"blanks in section header", "[ S ]\nk=v\n", "S", "k", "v"},
      {"first key wins", "[S]\nk=1\nK=2\n", "S", "k", "1"},
      {"first section wins", "[S]\na=1\n[s]\nb=2\n", "S", "b", "default"},
      {"missing key", "[S]\nk=v\n", "S", "x", "default"},
      {"missing section", "[S]\nk=v\n", "T", "k", "default"},
      {"key before any section", "k=v\n[S]\n", "S", "k", "default"},
      {"crlf lines", "[S]\r\nk=v\r\nj=w\r\n", "S", "k", "v"},
      {"no final line end", "[S]\nk=v", "S", "k", "v"},
      {"backslash in names", "[SiteDetailsLIB\\SHOP.TWL]\nSiteLIB\\SHOP.TWL=1\n", "SiteDetailsLib\\Shop.twl",
       "sitelib\\shop.twl", "1"},
      {"equals sign in value", "[S]\nk=a=b\n", "S", "k", "a=b"},
      {"comment is no key", "[S]\n;k=v\n", "S", ";k", "default"},
      {"line without equals sign", "[S]\nk\n", "S", "k", "default"},
      {"empty value", "[S]\nk=\n", "S", "k", ""},
      {"caret in a plain value", "[S]\nk=a^Mb^^\n", "S", "k", "a^Mb^^"},
      {"caret pairs in quotes", "[S]\nk=\"a^Mb^Jc^@d^^e^x\"\n", "S", "k", std::string("a\rb\nc\0d^e^x", 11)},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.Name);
    // The file is rewritten and a fresh TIniFile opened for each row, so no row depends on the one
    // before.
    kvtest::WriteFile(Path(), row.File);
    TIniFile ini(Path());
    EXPECT_EQ(ini.ReadString(row.Section, row.Key, "default"), row.Expected);
  }
}

// Values longer than 1023 characters are cut, quoted or not, and the default is cut the same way
// when the key is missing. 2000 x's, 1500 quoted y's and a 1100-character default all come back as
// 1023 characters.
TEST_F(IniFileTest, AReadStopsAt1023Characters) {
  kvtest::WriteFile(Path(), "[S]\nk=" + std::string(2000, 'x') + "\nq=\"" + std::string(1500, 'y') + "\"\n");
  TIniFile ini(Path());
  EXPECT_EQ(ini.ReadString("S", "k", ""), std::string(1023, 'x'));
  EXPECT_EQ(ini.ReadString("S", "q", ""), std::string(1023, 'y'));
  EXPECT_EQ(ini.ReadString("S", "none", std::string(1100, 'z')), std::string(1023, 'z'));
}

// A missing file is missing however it is reached, also through a link
// into a folder that is not there.
TEST_F(IniFileTest, AMissingFileGivesDefaultsAndIsNotCreatedByReads) {
  // Runs once against a plain missing file and once against a dangling symbolic link, so both
  // routes get the same reads and erases.
  for (const bool Linked : {false, true}) {
    SCOPED_TRACE(Linked ? "link into a missing folder" : "missing file");
    // std::filesystem::remove deletes a link itself, not its target, so the second pass also
    // starts with no entry at all.
    std::filesystem::remove(Path());
    if (Linked) {
      // The link target is relative to the link's folder, so it points at cwd/gone/test.ini, whose
      // folder is never made.
      ASSERT_EQ(symlink("gone/test.ini", Path().c_str()), 0);
    }
    TIniFile ini(Path());
    EXPECT_EQ(ini.ReadString("S", "k", "d"), "d");
    EXPECT_EQ(ini.ReadInteger("S", "k", 5), 5);
    TStringList l;
    // The stale entry shows that ReadSections clears the list rather than appending to it.
    l.Add("stale");
    ini.ReadSections(l);
    EXPECT_EQ(l.Count(), 0);
    // Erasing from a file that is not there raises nothing, and the checks that follow show that
    // neither the file nor the link's missing folder gets created.
    EXPECT_NO_THROW(ini.EraseSection("S"));
    EXPECT_NO_THROW(ini.DeleteKey("S", "k"));
    EXPECT_FALSE(kvtest::FileExists(Path()));
    EXPECT_FALSE(std::filesystem::exists(Env / "cwd/gone"));
  }
}

TEST_F(IniFileTest, NumbersAndFlags) {
  kvtest::WriteFile(Path(), "[S]\none=1\nzero=0\ntwo=2\nword=abc\nhex=0x10\nneg=-7\nblank=\n");
  TIniFile ini(Path());
  // Expected ReadBool and ReadInteger results per key. Any integer other than 0 reads as true.
  // Text that is not an integer ("abc", the empty value, a missing key) gives the default.
  // ReadInteger also accepts a 0x prefix, so hex=0x10 reads as 16.
  struct Row {
    const char *Key;
    bool Default, Bool;
    int Int;
  } rows[] = {
      {"one", false, true, 1},  {"zero", true, false, 0},   {"two", false, true, 2},
      {"word", true, true, 99}, {"word", false, false, 99}, {"hex", false, true, 16},
      {"neg", false, true, -7}, {"blank", true, true, 99},  {"missing", false, false, 99},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(std::string(row.Key) + (row.Default ? " default true" : " default false"));
    EXPECT_EQ(ini.ReadBool("S", row.Key, row.Default), row.Bool);
    EXPECT_EQ(ini.ReadInteger("S", row.Key, 99), row.Int);
  }
  // Booleans are written as 1 and 0; the CRLF-ended block being found shows that a new section and
  // its keys are appended in call order.
  ini.WriteBool("T", "on", true);
  ini.WriteBool("T", "off", false);
  ini.WriteInteger("T", "n", -12);
  EXPECT_NE(kvtest::ReadFile(Path()).find("[T]\r\non=1\r\noff=0\r\nn=-12\r\n"), std::string::npos);
}

TEST_F(IniFileTest, AwkwardValuesReadBackExactly) {
  // all holds every byte value from 1 to 255, so one value carries CR, LF, quotes, carets and high
  // bytes together.
  std::string all;
  for (int c = 1; c < 256; ++c)
    all += static_cast<char>(c);
  // Each value is one that a plain key=value line would change on reading: blanks at either end,
  // quotes, carets, line ends, a NUL and non-ASCII bytes. The writer has to quote and escape them
  // so that ReadString returns them byte for byte.
  const std::string rows[] = {
      " leading",   "trailing ",   "\tboth\t",   "\"quoted\"", "'single'",   "\"",      "'", "\"open",
      "close'",     "a\r\nb",      "line\n",     std::string("nul\0mid", 7), "^M",      "^", "a^^b",
      " ^J ",       all,           "\xE9t\xE9",  "x",          "",
  };
  TIniFile ini(Path());
  for (size_t i = 0; i < std::size(rows); ++i)
    ini.WriteString("Awkward", Format("k%zu", i), rows[i]);
  // Every value is one line of the file.
  TStringList keys;
  ini.ReadSection("Awkward", keys);
  // If a CR or LF inside a value split its line, the section would hold more key names than there
  // are rows.
  EXPECT_EQ(keys.Count(), static_cast<int>(std::size(rows)));
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ini.ReadString("Awkward", Format("k%zu", i), "?"), rows[i]);
  }
}

// Only values that would read back differently are quoted. Embedded quotes, carets and blanks
// leave CurrencyUSD and Scrambled plain, while the leading blank of " x" forces quotes.
TEST_F(IniFileTest, OrdinaryValuesAreWrittenPlainly) {
  TIniFile ini(Path());
  ini.WriteString("Currency", "CurrencyUSD", "0.00");
  ini.WriteString("Currency", "Scrambled", "a\"b^c 'd");
  ini.WriteString("Currency", "Blank", " x");
  EXPECT_EQ(kvtest::ReadFile(Path()), "[Currency]\r\nCurrencyUSD=0.00\r\nScrambled=a\"b^c 'd\r\nBlank=\" x\"\r\n");
}

// Existing lines, comments and unknown lines stay where they are. A new key goes after the
// section's last non-blank line. An existing key is rewritten in place with its stored name case
// and without the blanks around '='. A new section is appended after a blank line, and every line
// end comes out as CRLF.
TEST_F(IniFileTest, WritesKeepOrderCommentsAndUnknownLines) {
  kvtest::WriteFile(Path(),
                    "; installation file\n"
                    "[Sites]\n"
                    "SiteLIB\\A.TWL=1\n"
                    "odd line\n"
                    "\n"
                    "[Currency]\n"
                    "; rates\n"
                    "CurrencyUSD = 1.5\n");
  TIniFile ini(Path());
  // Section and key names match without regard to case, so these differently cased names reach
  // [Sites] and CurrencyUSD.
  ini.WriteString("sites", "SiteLIB\\B.TWL", "1");
  ini.WriteString("CURRENCY", "currencyusd", "2");
  ini.WriteString("NewSites", "SiteLIB\\C.TWL", "1");
  EXPECT_EQ(kvtest::ReadFile(Path()),
            "; installation file\r\n"
            "[Sites]\r\n"
            "SiteLIB\\A.TWL=1\r\n"
            "odd line\r\n"
            "SiteLIB\\B.TWL=1\r\n"
            "\r\n"
            "[Currency]\r\n"
            "; rates\r\n"
            "CurrencyUSD=2\r\n"
            "\r\n"
            "[NewSites]\r\n"
            "SiteLIB\\C.TWL=1\r\n");
  TStringList l;
  ini.ReadSection("Sites", l);
  // A line without '=' still counts as a key name for ReadSection, which is why "odd line"
  // appears. The same list object is reused, and each read replaces its contents.
  EXPECT_EQ(Keys(l), "SiteLIB\\A.TWL|odd line|SiteLIB\\B.TWL");
  ini.ReadSections(l);
  EXPECT_EQ(Keys(l), "Sites|Currency|NewSites");
  ini.ReadSectionValues("Currency", l);
  EXPECT_EQ(Keys(l), "CurrencyUSD=2");
  EXPECT_TRUE(ini.SectionExists("currency"));
  EXPECT_TRUE(ini.ValueExists("Sites", "sitelib\\b.twl"));
  EXPECT_FALSE(ini.ValueExists("Sites", "SiteLIB\\X.TWL"));
}

// With duplicate sections, EraseSection removes every section whose name matches without regard to
// case, so the stale key of the lowercase duplicate is gone too after the rewrite.
TEST_F(IniFileTest, EraseSectionAndDeleteKey) {
  kvtest::WriteFile(Path(),
                    "[SiteDetailsLIB\\SHOP.TWL]\nFileDate=1\nSiteCategory5=stale\n"
                    "[SiteSecurityDetailsLIB\\SHOP.TWL]\nSiteUserName=u\n"
                    "[sitedetailslib\\shop.twl]\nSiteCategory6=stale too\n");
  TIniFile ini(Path());
  ini.EraseSection("SiteDetailsLIB\\SHOP.TWL");
  ini.WriteString("SiteDetailsLIB\\SHOP.TWL", "FileDate", "2");
  EXPECT_EQ(ini.ReadString("SiteDetailsLIB\\SHOP.TWL", "SiteCategory5", ""), "");
  EXPECT_EQ(ini.ReadString("SiteDetailsLIB\\SHOP.TWL", "SiteCategory6", ""), "");
  EXPECT_EQ(ini.ReadString("SiteDetailsLIB\\SHOP.TWL", "FileDate", ""), "2");
  EXPECT_EQ(ini.ReadString("SiteSecurityDetailsLIB\\SHOP.TWL", "SiteUserName", ""), "u");
  // DeleteKey matches the key name without regard to case, so "siteusername" removes SiteUserName.
  ini.DeleteKey("SiteSecurityDetailsLIB\\SHOP.TWL", "siteusername");
  EXPECT_FALSE(ini.ValueExists("SiteSecurityDetailsLIB\\SHOP.TWL", "SiteUserName"));
  EXPECT_FALSE(ini.SectionExists("SiteSecurityDetailsLIB\\SHOP.TWL"));  // no keys left
}

// A name without a folder resolves into the environment's windows folder rather than the working
// folder, and that lookup ignores case, so other.cfg finds Other.CFG.
TEST_F(IniFileTest, ABareNameLivesInTheWindowsDirectory) {
  TIniFile ini("Korvandel.cfg");
  ini.WriteString("Currency", "CurrencyEUR", "1.1");
  EXPECT_TRUE(kvtest::FileExists(Env / "windows/Korvandel.cfg"));
  kvtest::WriteFile(Env / "windows/Other.CFG", "[A]\nb=c\n");
  EXPECT_EQ(TIniFile("other.cfg").ReadString("a", "B", ""), "c");
}

// Backslashes act as separators and each part is matched against existing names without regard to
// case, so Lib\SHOP.TWI lands in the existing LIB folder. FileName still returns the name as
// given.
TEST_F(IniFileTest, ARelativePathResolvesWithoutRegardToCase) {
  mkdir((Env / "cwd/LIB").c_str(), 0755);
  TIniFile ini("Lib\\SHOP.TWI");
  ini.WriteString("S", "k", "v");
  EXPECT_TRUE(kvtest::FileExists(Env / "cwd/LIB/SHOP.TWI"));
  EXPECT_EQ(ini.FileName(), "Lib\\SHOP.TWI");
}

// A write into a folder that does not exist raises EInOutError, with a message that names the file
// and gives the system error text.
TEST_F(IniFileTest, AWriteThatCannotBeDoneRaises) {
  TIniFile ini(Env / "cwd/no/such/folder/x.ini");
  try {
    ini.WriteString("S", "k", "v");
    ADD_FAILURE() << "no exception";
  } catch (const EInOutError &e) {
    EXPECT_EQ(e.Message(), "Unable to write to " + ini.FileName() + ": No such file or directory");
  }
}

// The profile is saved as every file is: it is found, locked and read by the
// writer's rule, so what a save refuses is neither opened, made nor changed
// first; a refused write raises.
TEST_F(IniFileTest, EveryProfileWriterHonoursWhatItWritesOver) {
  // Two writers: TIniFile writes at once, while TMemIniFile writes only at UpdateFile, so both
  // save paths are covered. The rows pair each writer with mode -1 or 0600.
  const std::function<void(const std::string &, int)> File = [](const std::string &F, int M) {
    TIniFile(F, M).WriteString("S", "k", "v");
  };
  const std::function<void(const std::string &, int)> Mem = [](const std::string &F, int M) {
    TMemIniFile Ini(F, M);
    Ini.WriteString("S", "k", "v");
    Ini.UpdateFile();
  };
  const struct {
    const char *Name;
    int Mode;
    // Write refers to File or Mem, both of which live until the end of the test.
    const std::function<void(const std::string &, int)> &Write;
  } Writers[] = {{"profile", -1, File},
                 {"private profile", 0600, File},
                 {"in-memory profile", -1, Mem},
                 {"private in-memory profile", 0600, Mem}};
  std::string Skipped;
  for (const auto &W : Writers) {
    SCOPED_TRACE(W.Name);
    // The lambda reports through its result whether the write went through, turning a refused
    // write's EInOutError into false. Cases the helper could not set up are collected in Skipped.
    kvtest::SaveOverEveryTarget(Env / W.Name, "test.ini", W.Mode, [&](const std::string &To) {
      try {
        W.Write(To, W.Mode);
        return true;
      } catch (const EInOutError &) {
        return false;
      }
    }, Skipped);
  }
  // The skip comes only after every writer has run, so the cases that could be set up are still
  // checked.
  if (!Skipped.empty())
    GTEST_SKIP() << "the other cases passed; not tested here: " << Skipped;
}

TEST_F(IniFileTest, ARewriteReplacesTheFileWhole) {
  kvtest::WriteFile(Path(), "[S]\nk=1\n");
  struct stat before, after;
  ASSERT_EQ(stat(Path().c_str(), &before), 0);
  TIniFile(Path()).WriteString("S", "k", "2");
  ASSERT_EQ(stat(Path().c_str(), &after), 0);
  // A new file took the old one's place; nothing was left beside it.
  EXPECT_NE(before.st_ino, after.st_ino);
  int entries = 0;
  DIR *d = opendir((Env / "cwd").c_str());
  // Names starting with '.' are skipped so that . and .. are not counted; exactly one entry means
  // no temporary file is left beside test.ini.
  while (struct dirent *e = readdir(d))
    entries += e->d_name[0] != '.';
  closedir(d);
  EXPECT_EQ(entries, 1);
}

// Hundreds of writes, each syncing the file and its folder: in memory.
class IniFileSharing : public ::testing::Test {
protected:
  // Members are built in declaration order: InMemory is set up before Env, and Path reads Env, so
  // reordering these members changes what each one sees at construction.
  const kvtest::InMemoryTemp InMemory;
  const kvtest::IsolatedEnv Env;
  const std::string Path = Env / "cwd/test.ini";
};

// Two processes write keys of their own into one profile, let go at once:
// into a file one of them makes, many times over, and many keys into a file
// that is there, each write replacing it.
TEST_F(IniFileSharing, TwoProcessesWritingAtOnceLoseNothing) {
  // The first row repeats a race to create the file 100 times, with one key per child. The second
  // races 300 rewrites per child on a file that already holds [First].
  const struct {
    const char *Name;
    bool FileThere;
    int Rounds, Each;
  } Rows[] = {{"a profile not there yet", false, 100, 1}, {"a profile that is there", true, 1, 300}};
  for (const auto &Row : Rows) {
    SCOPED_TRACE(Row.Name);
    for (int Round = 0; Round < Row.Rounds; ++Round) {
      SCOPED_TRACE(Format("round %d", Round));
      unlink(Path.c_str());
      if (Row.FileThere)
        kvtest::WriteFile(Path, "[First]\nk=1\n");
      // Both children block reading the gate pipe. Once every write end is closed they get
      // end-of-file together, which releases them at the same moment.
      int Gate[2];
      ASSERT_EQ(pipe(Gate), 0);
      pid_t Kids[2];
      for (int k = 0; k < 2; ++k)
        Kids[k] = kvtest::Spawn([&, k] {
          // The child closes its own copy of the write end; otherwise its descriptor would keep
          // the read from ever seeing end-of-file.
          close(Gate[1]);
          char c;
          (void)!read(Gate[0], &c, 1);
          // Any exception becomes exit status 1, which the parent reports as a failed write.
          try {
            TIniFile Ini(Path);
            for (int i = 0; i < Row.Each; ++i)
              Ini.WriteInteger(Format("S%d", k), Format("k%d", i), i);
            return 0;
          } catch (...) {
            return 1;
          }
        });
      close(Gate[0]);
      close(Gate[1]);
      for (const pid_t Kid : Kids)
        ASSERT_EQ(kvtest::ExitOf(Kid), 0) << "a write failed";
      // Every key each child wrote, and the [First] key when the file was there, must read back
      // afterwards. Missing ones are listed in Lost.
      TIniFile Ini(Path);
      std::string Lost;
      for (int k = 0; k < 2; ++k)
        for (int i = 0; i < Row.Each; ++i)
          if (Ini.ReadInteger(Format("S%d", k), Format("k%d", i), -1) != i)
            Lost += Format(" S%d/k%d", k, i);
      if (Row.FileThere && Ini.ReadInteger("First", "k", -1) != 1)
        Lost += " First/k";
      ASSERT_EQ(Lost, "");
    }
  }
}

// Where no turn can be had (the runtime folder is not usable), a write is
// refused rather than made out of turn.
TEST_F(IniFileTest, AWriteWithoutItsTurnIsRefused) {
  for (const bool FileThere : {true, false}) {
    SCOPED_TRACE(FileThere ? "a profile that is there" : "a profile not there yet");
    unlink(Path().c_str());
    if (FileThere)
      kvtest::WriteFile(Path(), "[S]\nk=1\n");
    // Replacing the runtime korvandel folder with an ordinary file makes it unusable, so no write
    // can get its turn.
    std::filesystem::remove_all(Env / "runtime/korvandel");
    kvtest::WriteFile(Env / "runtime/korvandel", "");
    TIniFile Ini(Path());
    // A write to an existing section and one that would add a new section are both refused. The
    // file keeps its original LF-ended bytes, showing it was not rewritten, or it is not created
    // at all.
    EXPECT_THROW(Ini.WriteString("S", "k", "2"), EInOutError);
    EXPECT_THROW(Ini.WriteString("T", "k", "2"), EInOutError);
    EXPECT_EQ(kvtest::FileExists(Path()), FileThere);
    if (FileThere) {
      EXPECT_EQ(kvtest::ReadFile(Path()), "[S]\nk=1\n");
    }
    EXPECT_EQ(Ini.ReadString("S", "k", "none"), FileThere ? "1" : "none");
  }
}

// The runtime folder gone while the program runs: a write that worked
// before is refused with the reason, the runtime folder named.
TEST_F(IniFileTest, AWriteWithoutItsTurnSaysWhy) {
  // Two ways of losing the runtime folder, each tried against three writers. Why is the exact
  // reason expected after "Unable to write to <path>: ".
  const std::string Runtime = Env / "runtime";
  const struct {
    const char *Name;
    bool RemoveBase;  // else its korvandel folder becomes a file
    std::string Why;
  } Losses[] = {{"runtime folder removed", true,
                 "The runtime folder " + Runtime + "/korvandel does not exist"},
                {"runtime folder a file", false,
                 "The runtime folder " + Runtime +
                     "/korvandel is not a private folder of this user: it is not a folder"}};
  const struct {
    const char *Name;
    std::function<void(const std::string &)> Write;
  } Writers[] = {{"WriteString", [](const std::string &F) { TIniFile(F).WriteString("S", "k", "2"); }},
                 {"EraseSection", [](const std::string &F) { TIniFile(F).EraseSection("S"); }},
                 {"UpdateFile", [](const std::string &F) {
                    TMemIniFile Ini(F);
                    Ini.WriteString("T", "k", "2");
                    Ini.UpdateFile();
                  }}};
  for (const auto &Loss : Losses)
    for (const auto &W : Writers) {
      SCOPED_TRACE(std::string(Loss.Name) + ", " + W.Name);
      // A fresh private runtime folder lets the first write succeed, so the later refusal comes
      // from the loss alone.
      std::filesystem::remove_all(Runtime);
      ASSERT_EQ(mkdir(Runtime.c_str(), 0700), 0);
      TIniFile(Path()).WriteString("S", "k", "1");
      if (Loss.RemoveBase) {
        std::filesystem::remove_all(Runtime);
      } else {
        std::filesystem::remove_all(Runtime + "/korvandel");
        kvtest::WriteFile(Runtime + "/korvandel", "");
      }
      try {
        W.Write(Path());
        ADD_FAILURE() << "written without its turn";
      } catch (const EInOutError &e) {
        EXPECT_EQ(e.Message(), "Unable to write to " + Path() + ": " + Loss.Why);
      }
      // The file still holds exactly what the successful write left.
      EXPECT_EQ(kvtest::ReadFile(Path()), "[S]\r\nk=1\r\n");
    }
}

// A profile whose kept copy is damaged is neither read past it nor written:
// the write says why, naming the copy.
TEST_F(IniFileTest, AWriteOverADamagedKeptCopySaysWhy) {
  TIniFile(Path()).WriteString("S", "k", "1");
  struct stat St {};
  ASSERT_EQ(stat(Path().c_str(), &St), 0);
  // The copy's path comes from the file's device and inode numbers in hex, inside the kept state
  // folder. The stat follows the first write, so these are the numbers of the file as it now is.
  const std::string Copy = OwnFolder(TOwnBase::State, "kept") + "/" +
                           Format("%llx-%llx", static_cast<unsigned long long>(St.st_dev),
                                  static_cast<unsigned long long>(St.st_ino));
  // The content starts with KVKEPT2 but does not hold a whole header.
  kvtest::WriteFile(Copy, "KVKEPT2\nnot a whole header");
  ASSERT_EQ(chmod(Copy.c_str(), 0600), 0);
  try {
    TIniFile(Path()).WriteString("S", "k", "2");
    ADD_FAILURE() << "written past a damaged copy";
  } catch (const EInOutError &e) {
    // rfind from position 0 matches only at the start, so this checks that the message begins with
    // the prefix and the copy's path, whatever detail follows.
    EXPECT_EQ(e.Message().rfind("Unable to write to " + Path() + ": The kept copy " + Copy, 0), 0u) << e.Message();
  }
  EXPECT_EQ(kvtest::ReadFile(Path()), "[S]\r\nk=1\r\n");
}

namespace {

// One change made the same way through either kind of profile.
struct TChange {
  // Erase changes leave Key and Value null.
  enum { Write, Erase } Kind;
  const char *Section, *Key, *Value;
};

struct TMemCase {
  const char *Name;
  const char *Before;  // nullptr: no file
  std::vector<TChange> Changes;
};

// A template, so the same change list drives TIniFile and TMemIniFile through the method names
// they share.
template <class TProfile>
void Apply(TProfile &Ini, const std::vector<TChange> &Changes) {
  for (const TChange &C : Changes)
    if (C.Kind == TChange::Write)
      Ini.WriteString(C.Section, C.Key, C.Value);
    else
      Ini.EraseSection(C.Section);
}

// Inherits IniFileTest for the isolated environment and takes one TMemCase per instance.
class MemIniFileCases : public IniFileTest, public ::testing::WithParamInterface<TMemCase> {};

}  // namespace

// The in-memory profile leaves the file as the same changes made one by one
// through the file-backed profile leave it.
TEST_P(MemIniFileCases, WritesTheFileAsTheFileBackedOneDoes) {
  const TMemCase &C = GetParam();
  // Two separate files with the same starting text, one for each profile kind, so their results
  // can be compared byte for byte.
  const std::string One = Env / "cwd/one.ini", Mem = Env / "cwd/mem.ini";
  if (C.Before) {
    kvtest::WriteFile(One, C.Before);
    kvtest::WriteFile(Mem, C.Before);
  }
  TIniFile ini(One);
  Apply(ini, C.Changes);
  TMemIniFile mem(Mem);
  Apply(mem, C.Changes);
  // Nothing reaches the file before UpdateFile.
  if (C.Before) {
    EXPECT_EQ(kvtest::ReadFile(Mem), C.Before);
  } else {
    EXPECT_FALSE(kvtest::FileExists(Mem));
  }
  mem.UpdateFile();
  // Whether the file exists must agree as well, which covers the erase of a missing file. In the
  // read-back below, a null key (an erase) is read as the empty key name on both sides.
  EXPECT_EQ(kvtest::FileExists(Mem), kvtest::FileExists(One));
  if (kvtest::FileExists(One)) {
    EXPECT_EQ(kvtest::ReadFile(Mem), kvtest::ReadFile(One));
  }
  // And reads of it agree with reads of the written file.
  for (const TChange &Ch : C.Changes)
    EXPECT_EQ(mem.ReadString(Ch.Section, Ch.Key ? Ch.Key : "", "-"),
              ini.ReadString(Ch.Section, Ch.Key ? Ch.Key : "", "-"));
}

// Test names come from each case's Name through the last argument. SameValueAgain writes k under a
// differently cased key with the same value.
INSTANTIATE_TEST_SUITE_P(
    IniFile, MemIniFileCases,
    ::testing::Values(
        TMemCase{"NewFile", nullptr, {{TChange::Write, "S", "k", "v"}, {TChange::Write, "T", "a", " padded "}}},
        TMemCase{"KeepsCommentsAndOrder", "; note\n[A]\nx=1\n\n[B]\ny=2\n",
                 {{TChange::Write, "b", "Z", "3"}, {TChange::Write, "A", "X", "4"}, {TChange::Write, "C", "w", "5"}}},
        TMemCase{"EraseThenWrite", "[SiteDetailsLIB\\A.TWL]\nFileDate=1\nSiteCategory5=stale\n[Other]\nk=v\n"
                                   "[sitedetailslib\\a.twl]\nSiteCategory6=stale\n",
                 {{TChange::Erase, "SiteDetailsLIB\\A.TWL", nullptr, nullptr},
                  {TChange::Write, "SiteDetailsLIB\\A.TWL", "FileDate", "2"},
                  {TChange::Write, "SiteDetailsLIB\\A.TWL", "SiteName", "\"quoted\""}}},
        TMemCase{"EraseOfAMissingFileCreatesNothing", nullptr, {{TChange::Erase, "S", nullptr, nullptr}}},
        TMemCase{"SameValueAgain", "[S]\nk=v\n", {{TChange::Write, "S", "K", "v"}}}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// Reads through the in-memory profile see its own writes, fall back to the loaded file for keys it
// has not touched, and find an erased section empty. Meanwhile the file on disk still holds k=1.
TEST_F(IniFileTest, MemIniFileReadsItsOwnChangesAndTheFileAsLoaded) {
  kvtest::WriteFile(Path(), "[S]\nk=1\nn=7\n");
  TMemIniFile mem(Path());
  mem.WriteInteger("S", "k", 2);
  mem.WriteBool("T", "b", true);
  EXPECT_EQ(mem.ReadInteger("S", "k", 0), 2);
  EXPECT_EQ(mem.ReadInteger("S", "n", 0), 7);
  EXPECT_TRUE(mem.ReadBool("T", "b", false));
  mem.EraseSection("S");
  EXPECT_EQ(mem.ReadString("S", "n", "gone"), "gone");
  EXPECT_EQ(TIniFile(Path()).ReadInteger("S", "k", 0), 1);
}

// An erase followed by writes that restore the same content leaves nothing to save; the unchanged
// inode shows UpdateFile did not replace the file. The starting file already uses CRLF, so its
// bytes equal what a rewrite would produce.
TEST_F(IniFileTest, MemIniFileChangesThatComeToNothingLeaveTheFileAlone) {
  kvtest::WriteFile(Path(), "[S]\r\nk=1\r\nj=2\r\n");
  struct stat before, after;
  ASSERT_EQ(stat(Path().c_str(), &before), 0);
  TMemIniFile mem(Path());
  mem.EraseSection("S");
  mem.WriteString("S", "k", "1");
  mem.WriteString("S", "j", "2");
  mem.UpdateFile();
  ASSERT_EQ(stat(Path().c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(kvtest::ReadFile(Path()), "[S]\r\nk=1\r\nj=2\r\n");
}

// Another writer changes [Theirs] after the load. UpdateFile applies only this profile's own
// change to the file as it now is, so both updates survive.
TEST_F(IniFileTest, MemIniFileKeepsWhatAnotherWroteSinceItLoaded) {
  kvtest::WriteFile(Path(), "[Mine]\nk=1\n[Theirs]\nt=1\n");
  TMemIniFile mem(Path());
  TIniFile(Path()).WriteString("Theirs", "t", "2");
  mem.WriteString("Mine", "k", "2");
  mem.UpdateFile();
  TIniFile ini(Path());
  EXPECT_EQ(ini.ReadString("Mine", "k", ""), "2");
  EXPECT_EQ(ini.ReadString("Theirs", "t", ""), "2");
}

// WriteString only records the change in memory and raises nothing. The failure appears at
// UpdateFile, with the same message form as TIniFile's.
TEST_F(IniFileTest, MemIniFileUpdateThatCannotBeDoneRaises) {
  TMemIniFile mem(Env / "cwd/no/such/folder/x.ini");
  mem.WriteString("S", "k", "v");
  try {
    mem.UpdateFile();
    ADD_FAILURE() << "no exception";
  } catch (const EInOutError &e) {
    EXPECT_EQ(e.Message(),
              "Unable to write to " + Env / "cwd/no/such/folder/x.ini: No such file or directory");
  }
}
