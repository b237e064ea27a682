// One shop reply with many Set-Cookie lines into an empty cookie file, from
// 1,250 to 20,000 lines. Storing is linear in the reply: time per line stays
// flat while the file stays within its bounds (50 cookies of one domain).
//
// And a request's cookie work (the file pruned and its host's cookies used,
// the Cookie line built, a reply's cookie stored) with 0 to 50,000 other
// files in the Windows directory beside the cookie file: its cost does not
// grow with the folder.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "net/CookieFile.h"

namespace {

void BM_ParseManySetCookies(benchmark::State &State) {
  const std::filesystem::path Folder =
      std::filesystem::temp_directory_path() / ("cookie_bench." + std::to_string(getpid()));
  std::filesystem::create_directories(Folder);
  setenv("KORVANDEL_WINDIR", Folder.c_str(), 1);
  std::string Reply = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n";
  for (int I = 0; I < State.range(0); ++I)
    Reply += "Set-Cookie: c" + std::to_string(I) + "=" + std::to_string(I) + "\r\n";
  Reply += "\r\n";
  for (auto _ : State) {
    State.PauseTiming();
    std::filesystem::remove(Folder / "COOKIE.TXT");
    State.ResumeTiming();
    kv::ParseSetCookies(Reply, "www.shop.test");
  }
  State.SetComplexityN(State.range(0));
  std::filesystem::remove_all(Folder);
}
void BM_RequestInABigFolder(benchmark::State &State) {
  const std::filesystem::path Folder =
      std::filesystem::temp_directory_path() / ("cookie_bench_folder." + std::to_string(getpid()));
  std::filesystem::create_directories(Folder);
  setenv("KORVANDEL_WINDIR", Folder.c_str(), 1);
  for (int I = 0; I < State.range(0); ++I)
    std::ofstream(Folder / ("other" + std::to_string(I) + ".ini")) << "x";
  for (int I = 0; I < 20; ++I)
    kv::StoreCookie("c" + std::to_string(I), "v", "", ".shop.test", "/", "FALSE");
  const std::string Reply = "HTTP/1.0 200 OK\r\nSet-Cookie: sid=1\r\n\r\n";
  for (auto _ : State) {
    benchmark::DoNotOptimize(kv::CookieHostKnown("www.shop.test"));
    benchmark::DoNotOptimize(kv::GetCookieLine("www.shop.test"));
    kv::ParseSetCookies(Reply, "www.shop.test");
  }
  State.SetComplexityN(State.range(0));
  std::filesystem::remove_all(Folder);
}
BENCHMARK(BM_RequestInABigFolder)->Arg(0)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_ParseManySetCookies)->RangeMultiplier(2)->Range(1250, 20000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
