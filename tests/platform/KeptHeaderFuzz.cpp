// Any bytes at a copy's name either read as a copy's header or do not; one
// that reads writes back (this release's) to a header that reads the same,
// and one that does not never asks for bytes it already has, so the reader
// of a copy cannot go round for good.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/SavedFile.h"

using kv::TKeptCopy;

static bool SameHeader(const TKeptCopy::THeader &A, const TKeptCopy::THeader &B) {
  return A.Version == B.Version && A.Path == B.Path && A.Dev == B.Dev && A.Ino == B.Ino && A.HasBirth == B.HasBirth &&
         A.HasGeneration == B.HasGeneration && A.BirthSec == B.BirthSec && A.BirthNsec == B.BirthNsec &&
         A.Generation == B.Generation && A.Old == B.Old && A.New == B.New && A.Salt[0] == B.Salt[0] &&
         A.Salt[1] == B.Salt[1] && A.Digests == B.Digests;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  const std::string In(reinterpret_cast<const char *>(Data), Size);
  TKeptCopy::THeader H;
  size_t Length = 0, Need = 0;
  if (!TKeptCopy::DecodeHeader(In, H, Length, Need)) {
    if (Need != 0 && Need <= Size)
      std::abort();
    return 0;
  }
  if (Length > Size || H.Old < 0 || H.New < 0 || (H.Version != 1 && H.Version != 2))
    std::abort();
  if (H.Version == 2) {
    const std::string Again = TKeptCopy::EncodeHeader(H);
    TKeptCopy::THeader Back;
    size_t BackLength = 0;
    if (!TKeptCopy::DecodeHeader(Again, Back, BackLength, Need) || BackLength != Again.size() || !SameHeader(H, Back))
      std::abort();
  }
  return 0;
}
