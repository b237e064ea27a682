// One file saved by several processes at once: writers in place never
// interleave, and no reader sees a write half done.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/AtomicFile.h"
#include "platform/SavedFile.h"
#include "tests/support/ChildTest.h"
#include "tests/support/TestEnv.h"

namespace {

TEST(SharedSave, WritersInPlaceNeverInterleaveAndReadersSeeWholeContents) {
  kvtest::IsolatedEnv Env;
  const std::string File = Env / "shared/f.txt", Second = Env / "shared/second";
  // Different lengths and bytes, so that any mix of two shows.
  const std::string Old(100 * 1024, 'o'), A(200 * 1024, 'a'), B(130 * 1024, 'b');
  kvtest::WriteFile(File, Old);
  // A second name: every save goes in place.
  ASSERT_EQ(link(File.c_str(), Second.c_str()), 0);
  const int Rounds = 60;
  auto Writer = [&](const std::string &Content) {
    return [&, Content] {
      for (int I = 0; I < Rounds; ++I)
        if (!kv::WriteFileAtomic(File, Content))
          return 1;
      return 0;
    };
  };
  auto Reader = [&](const std::string &Name) {
    return [&, Name] {
      for (int I = 0; I < 4 * Rounds; ++I) {
        std::string Data;
        if (!kv::ReadFileToString(Name, Data))
          return 1;
        if (Data != Old && Data != A && Data != B)
          return 2;
      }
      return 0;
    };
  };
  const pid_t Pids[] = {kvtest::Spawn(Writer(A)), kvtest::Spawn(Writer(B)), kvtest::Spawn(Reader(File)), kvtest::Spawn(Reader(Second))};
  const char *Names[] = {"first writer", "second writer", "reader of the first name",
                         "reader of the second name"};
  for (size_t I = 0; I < std::size(Pids); ++I)
    EXPECT_EQ(kvtest::ExitOf(Pids[I]), 0) << Names[I] << " (2: read a mix)";
  std::string Data;
  ASSERT_TRUE(kv::ReadFileToString(File, Data));
  EXPECT_TRUE(Data == A || Data == B);
  struct stat St;
  ASSERT_EQ(stat(File.c_str(), &St), 0);
  EXPECT_EQ(St.st_nlink, 2u) << "still one file";
  for (const auto &E : std::filesystem::directory_iterator(Env / "shared"))
    EXPECT_TRUE(E.path() == File || E.path() == Second) << "left: " << E.path();
}

}  // namespace
