// The cookie file: Set-Cookie headers to file lines, file lines back to the
// request's "Cookie: " line, expiry pruning, the domain rule and the bounds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "common/Common.h"
#include "net/CookieFile.h"
#include "platform/DateTime.h"
#include "platform/SysUtils.h"
#include "tests/support/FileMode.h"
#include "tests/support/SaveTargets.h"
#include "tests/support/TestEnv.h"

namespace {

// Every reply and request below comes from or goes to this host unless a case names another. It is
// also Line's default domain, so a default Line is a cookie of exactly this host.
const std::string Host = "www.shop.test";
// A status line and one header, each ended by CRLF but without the blank line that closes the
// headers; tests append their Set-Cookie lines and then "\r\n" to close them.
const std::string Status = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n";

std::string Line(const std::string &Name, const std::string &Value, const std::string &Expires = "/",
                 const std::string &Path = "/", const std::string &Domain = Host) {
  return "<NAME>" + Name + "</NAME><VALUE>" + Value + "</VALUE><EXPIRES>" + Expires + "</EXPIRES><PATH>" + Path +
         "</PATH><DOMAIN>" + Domain + "</DOMAIN><SECURE></SECURE>\r\n";
}

// Removes a <CREATED>digits</CREATED> field only where it ends a line, before CRLF or at the end
// of the text, and puts the line end back through $1. A stamp that sits elsewhere in a line or
// holds non-digits is left in place, so a test would still see it.
// "..</SECURE><CREATED>12</CREATED>\r\n" becomes "..</SECURE>\r\n".
std::string WithoutStamps(const std::string &Text) {
  // Static, so the pattern is compiled once for all calls.
  static const std::regex Stamp("<CREATED>[0-9]+</CREATED>(\r\n|$)");
  return std::regex_replace(Text, Stamp, "$1");
}

// Each test gets a fresh fixture, and so its own IsolatedEnv, which gives it its own cookie file.
// The file lives at windows/COOKIE.TXT under that environment.
class Cookies : public ::testing::Test {
protected:
  // Built from Env on every call, so it names this test's file only.
  std::string FilePath() const { return Env / "windows/COOKIE.TXT"; }
  // The file's lines without the creation stamps that end them: the order
  // of the Cookie line shows those.
  std::string File() const { return WithoutStamps(kvtest::ReadFile(FilePath())); }
  // Stamps kept, for the tests that check the stamps themselves.
  std::string RawFile() const { return kvtest::ReadFile(FilePath()); }
  // Only says whether the file exists. GetCookieLine and PruneExpiredCookies must not create it,
  // and a reply without cookies must not either.
  bool HasFile() const { return kvtest::FileExists(FilePath()); }
  // Replaces the file's bytes directly and never passes through the store, so a test can plant
  // text the store would refuse to write.
  void WriteCookies(const std::string &Text) const { kvtest::WriteFile(FilePath(), Text); }
  kvtest::IsolatedEnv Env;
};

// One reply and the file it must leave behind when the file starts missing.
struct TSetCookieCase {
  const char *Name;
  // The whole reply, status line and headers, sometimes with a body, exactly as ParseSetCookies
  // receives it.
  std::string Response;
  std::string Expected;  // the file; "" for no file
};

// Lets gtest print a case by its name instead of dumping its long strings.
void PrintTo(const TSetCookieCase &C, std::ostream *Out) { *Out << C.Name; }

// Combines the fixture with the parameter, so every case starts from a missing file in its own
// environment.
class SetCookieHeaders : public Cookies, public ::testing::WithParamInterface<TSetCookieCase> {};

TEST_P(SetCookieHeaders, BecomeFileLines) {
  // The host is the reply's origin. A cookie whose header names no domain is stored under it, as
  // the expected Line defaults show.
  kv::ParseSetCookies(GetParam().Response, Host);
  // An empty Expected demands that no file exist at all: storing nothing must not leave an empty
  // file behind.
  if (GetParam().Expected.empty())
    EXPECT_FALSE(HasFile());
  else
    EXPECT_EQ(File(), GetParam().Expected);
}

// Rules these cases hold. The EXPIRES field keeps the header's text from the date to the end of
// the line, later attributes included, with trailing blanks trimmed. An empty expires is stored as
// "/". Attribute names match in any case. Max-Age that is not a number, HttpOnly, SameSite,
// Secure, Version and Comment add nothing. "a=1; b=2" makes two cookies that share the attributes.
// A value keeps every '=' after the first. A header counts only at a line start, only before the
// blank line, only once its line end has arrived, and only with a name. Bare LF line ends are
// read.
INSTANTIATE_TEST_SUITE_P(
    Cookies, SetCookieHeaders,
    ::testing::Values(
        TSetCookieCase{"NoSetCookie", Status + "\r\n<html>cookies</html>", ""},
        TSetCookieCase{"PathAndExpiry",
                       Status + "Set-Cookie: id=42; path=/shop; expires=Wed, 09-Jun-2027 10:18:14 GMT\r\n\r\n",
                       Line("id", "42", "Wed, 09-Jun-2027 10:18:14 GMT", "/shop")},
        TSetCookieCase{"AttributesAfterExpiry",
                       Status + "Set-Cookie: id=42; expires=Wed, 09-Jun-2027 10:18:14 GMT; path=/shop; "
                                "domain=.shop.test; secure; HttpOnly\r\n\r\n",
                       Line("id", "42", "Wed, 09-Jun-2027 10:18:14 GMT; path=/shop; domain=.shop.test; secure; HttpOnly",
                            "/shop", ".shop.test")},
        TSetCookieCase{"BlanksAfterTheLastAttributeTrimmed",
                       Status + "Set-Cookie: id=42; expires=Wed, 09-Jun-2027 10:18:14 GMT ;  path=/  \r\n\r\n",
                       Line("id", "42", "Wed, 09-Jun-2027 10:18:14 GMT ;  path=/", "/")},
        TSetCookieCase{"EmptyExpiryBeforeAttributes", Status + "Set-Cookie: a=b; expires= ; path=/x\r\n\r\n",
                       Line("a", "b", "/", "/x")},
        TSetCookieCase{"OnlyNameAndValue", Status + "Set-Cookie: a=b\r\n\r\n", Line("a", "b")},
        TSetCookieCase{"DomainGiven", Status + "Set-Cookie: a=b; Domain=.shop.test\r\n\r\n",
                       Line("a", "b", "/", "/", ".shop.test")},
        TSetCookieCase{"LowerCaseNames", Status + "set-cookie: A=B; PATH=/x; DOMAIN=shop.test; EXPIRES=\r\n\r\n",
                       Line("A", "B", "/", "/x", "shop.test")},
        TSetCookieCase{"FlagsAndIgnoredAttributes",
                       Status + "Set-Cookie: sid=abc; Max-Age=soon; HttpOnly; SameSite=Lax; Secure; Version=1; "
                                "Comment=hi\r\n\r\n",
                       Line("sid", "abc")},
        TSetCookieCase{"TwoCookiesShareTheAttributes", Status + "Set-Cookie: a=1; b=2; path=/p\r\n\r\n",
                       Line("a", "1", "/", "/p") + Line("b", "2", "/", "/p")},
        TSetCookieCase{"TwoHeaders", Status + "Set-Cookie: a=1\r\nX-Other: y\r\nSet-Cookie: b=2; path=/q\r\n\r\n",
                       Line("a", "1") + Line("b", "2", "/", "/q")},
        TSetCookieCase{"ValueHoldsEquals", Status + "Set-Cookie: t=a=b==\r\n\r\n", Line("t", "a=b==")},
        TSetCookieCase{"LineStillArriving", Status + "Set-Cookie: a=1; pa", ""},
        TSetCookieCase{"CompleteLineBeforeOneArriving", Status + "Set-Cookie: a=1\r\nSet-Cookie: b=", Line("a", "1")},
        TSetCookieCase{"BodyIsNotHeaders", Status + "\r\nSet-Cookie: x=1\r\n", ""},
        TSetCookieCase{"NotAtTheStartOfALine", Status + "X-Note: Set-Cookie: x=1\r\n\r\n", ""},
        TSetCookieCase{"NoName", Status + "Set-Cookie: =1; path=/\r\n\r\n", ""},
        TSetCookieCase{"LineFeedsOnly", "HTTP/1.0 200 OK\nSet-Cookie: a=1\n\n", Line("a", "1")}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// A replaced cookie goes last in the file, as the one used most recently,
// and keeps its place in the Cookie line, which is the order of creation.
TEST_F(Cookies, SameIdentityReplacesAndAnotherPathAdds) {
  // The second line has a NAME but no VALUE or DOMAIN, and it carries an unknown tag. It must stay
  // where it is, untouched, and it is never sent.
  WriteCookies(Line("keep", "1") + "<NAME>odd</NAME><EXTRA>x</EXTRA>\r\n");
  // The arguments are name, value, expiry, domain, path and a last field; HostileCookieTexts reads
  // the first five back in this order.
  kv::StoreCookie("id", "old", "/", Host, "/", "");
  // Same name and domain but another path, so this is a second cookie: the path is part of a
  // cookie's identity.
  kv::StoreCookie("id", "other", "/", Host, "/shop", "");
  // Same name, domain and path as the first store, so it replaces "old", and its line moves to the
  // end of the file.
  kv::StoreCookie("id", "new", "/", Host, "/", "");
  // Names compare with their letter case, so "ID" is a fourth cookie, not a replacement of "id".
  kv::StoreCookie("ID", "case", "/", Host, "/", "");
  // id=new now follows id=other: the file is kept in order of use, and a replacement counts as the
  // latest use.
  EXPECT_EQ(File(), Line("keep", "1") + "<NAME>odd</NAME><EXTRA>x</EXTRA>\r\n" + Line("id", "other", "/", "/shop") +
                        Line("id", "new") + Line("ID", "case"));
  // The Cookie line follows creation order instead: id=new takes old's place ahead of id=other.
  // The tagless "odd" line adds nothing, and pairs are joined with "; ".
  EXPECT_EQ(kv::GetCookieLine(Host), "Cookie: keep=1; id=new; id=other; ID=case");
}

TEST_F(Cookies, FirstCookieCreatesTheFile) {
  // Starts missing, so StoreCookie must create the file, not just append to one.
  EXPECT_FALSE(HasFile());
  kv::StoreCookie("a", "1", "/", Host, "/", "");
  EXPECT_EQ(File(), Line("a", "1"));
}

// The last line has no CRLF. The store must end it before appending, or the two lines would merge
// into one line with two NAME tags.
TEST_F(Cookies, LastLineWithoutItsEndGetsOneBeforeTheNewLine) {
  WriteCookies("<NAME>x</NAME><VALUE>1</VALUE><DOMAIN>a.test</DOMAIN>");
  kv::StoreCookie("a", "1", "/", Host, "/", "");
  EXPECT_EQ(File(), "<NAME>x</NAME><VALUE>1</VALUE><DOMAIN>a.test</DOMAIN>\r\n" + Line("a", "1"));
}

TEST_F(Cookies, UnwritableFileRaisesTheInputOutputError) {
  // A file where the Windows directory should be: no write gets through.
  kvtest::WriteFile(Env / "notadir", "x");
  // The Windows folder now resolves to a plain file, so any path beneath it cannot be opened, for
  // reading or for writing.
  setenv("KORVANDEL_WINDIR", (Env / "notadir").c_str(), 1);
  // The failure is thrown as EInOutError, not ignored. This holds for a direct store and for one
  // made through a parsed reply.
  EXPECT_THROW(kv::StoreCookie("a", "1", "/", Host, "/", ""), kv::EInOutError);
  EXPECT_THROW(kv::ParseSetCookies(Status + "Set-Cookie: a=1\r\n\r\n", Host), kv::EInOutError);
}

// Domain is a cookie's stored domain field and Host is the host of a request. Matches is what
// CookieDomainMatches must return.
struct TDomainCase {
  const char *Name;
  const char *Domain;
  const char *Host;
  bool Matches;
};

void PrintTo(const TDomainCase &C, std::ostream *Out) { *Out << C.Name; }

class CookieDomains : public ::testing::TestWithParam<TDomainCase> {};

TEST_P(CookieDomains, MatchOnLabelBoundaries) {
  // Only the function is called here; no file is involved.
  EXPECT_EQ(kv::CookieDomainMatches(GetParam().Domain, GetParam().Host), GetParam().Matches);
}

INSTANTIATE_TEST_SUITE_P(Cookies, CookieDomains,
                         ::testing::Values(TDomainCase{"ParentDomain", "shop.test", "www.shop.test", true},
                                           TDomainCase{"LeadingDot", ".shop.test", "www.shop.test", true},
                                           TDomainCase{"LeadingDotSameHost", ".shop.test", "shop.test", true},
                                           TDomainCase{"SameHost", "www.shop.test", "www.shop.test", true},
                                           TDomainCase{"LetterCase", "SHOP.Test", "www.shop.TEST", true},
                                           TDomainCase{"FullHostToShorterName", "www.shop.test", "shop.test", false},
                                           TDomainCase{"TextInsideALabel", "shop.test", "myshop.test", false},
                                           TDomainCase{"TextInsideTheName", "shop.test", "www.shop.test.evil", false},
                                           TDomainCase{"PartOfALabel", "hop.test", "www.shop.test", false},
                                           TDomainCase{"Empty", "", "www.shop.test", false},
                                           TDomainCase{"DotOnly", ".", "www.shop.test", false},
                                           TDomainCase{"PublicSuffix", "co.uk", "www.bank.co.uk", false},
                                           TDomainCase{"PublicSuffixWithADot", ".CO.UK", "www.bank.co.uk", false},
                                           TDomainCase{"PrivateSuffix", "github.io", "victim.github.io", false},
                                           TDomainCase{"PublicSuffixIsItsOwnHost", "co.uk", "co.uk", true},
                                           TDomainCase{"RegistrableDomain", "bank.co.uk", "www.bank.co.uk", true},
                                           TDomainCase{"AddressLabels", "0.1", "10.0.0.1", false},
                                           TDomainCase{"AddressAboveAnAddress", "127.0.0.1", "1.127.0.0.1", false},
                                           TDomainCase{"HexAddress", "0.0x1", "10.0.0x1", false},
                                           TDomainCase{"AddressItself", "127.0.0.1", "127.0.0.1", true},
                                           TDomainCase{"NumbersInsideAName", "1.shop.test", "www.1.shop.test", true}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// Reads says whether ParseCookieExpiry accepts Text. The six ints are the UTC fields it must
// produce, and they are zero where it must refuse.
struct TExpiryCase {
  const char *Name;
  const char *Text;
  bool Reads;
  int Year, Month, Day, Hour, Min, Sec;
};

class CookieExpiries : public ::testing::TestWithParam<TExpiryCase> {};

TEST_P(CookieExpiries, ReadTheFormsShopsSend) {
  const TExpiryCase &C = GetParam();
  // Preset so that a parse which claims success but writes nothing would still show as a wrong
  // date.
  kv::TDateTime T = -1;
  // ASSERT, so a refused parse never reaches the decoding below.
  ASSERT_EQ(kv::ParseCookieExpiry(C.Text, T), C.Reads);
  if (!C.Reads)
    return;
  // Ms is decoded only because DecodeTime needs a place for it; cookie dates carry whole seconds.
  int Y, M, D, H, N, S, Ms;
  kv::DecodeDate(T, Y, M, D);
  kv::DecodeTime(T, H, N, S, Ms);
  // Comparing vectors checks all six fields at once and prints them side by side on a mismatch.
  EXPECT_EQ(std::vector<int>({Y, M, D, H, N, S}), std::vector<int>({C.Year, C.Month, C.Day, C.Hour, C.Min, C.Sec}));
}

// Two-digit years 70 to 99 read as 19xx and 00 to 69 as 20xx, so "69" is 2069 and "70" is 1970.
// The day is checked against its month, so 30 February is refused. A time needs seconds. Text
// after the date, such as "; path=/", is passed over. The four header date forms and lower case
// all read, while ISO dates, a bare number and any year before 1601 do not.
INSTANTIATE_TEST_SUITE_P(
    Cookies, CookieExpiries,
    ::testing::Values(TExpiryCase{"Netscape", "Wed, 09-Jun-2027 10:18:14 GMT", true, 2027, 6, 9, 10, 18, 14},
                      TExpiryCase{"Rfc1123", "Wed, 09 Jun 2027 10:18:14 GMT", true, 2027, 6, 9, 10, 18, 14},
                      TExpiryCase{"Rfc850", "Wednesday, 09-Jun-27 10:18:14 GMT", true, 2027, 6, 9, 10, 18, 14},
                      TExpiryCase{"Asctime", "Wed Jun  9 10:18:14 2027", true, 2027, 6, 9, 10, 18, 14},
                      TExpiryCase{"TwoDigit99", "Tue, 09-Nov-99 01:02:03 GMT", true, 1999, 11, 9, 1, 2, 3},
                      TExpiryCase{"TwoDigit70", "Thu, 01-Jan-70 00:00:00 GMT", true, 1970, 1, 1, 0, 0, 0},
                      TExpiryCase{"TwoDigit69", "Tue, 31-Dec-69 23:59:59 GMT", true, 2069, 12, 31, 23, 59, 59},
                      TExpiryCase{"LowerCaseMonth", "wed, 09-jun-2027 10:18:14 gmt", true, 2027, 6, 9, 10, 18, 14},
                      TExpiryCase{"AttributesAfter", "Wed, 09-Jun-2027 10:18:14 GMT; path=/", true, 2027, 6, 9, 10,
                                  18, 14},
                      TExpiryCase{"Word", "tomorrow", false, 0, 0, 0, 0, 0, 0},
                      TExpiryCase{"Empty", "", false, 0, 0, 0, 0, 0, 0},
                      TExpiryCase{"NoTime", "Wed, 09-Jun-2027", false, 0, 0, 0, 0, 0, 0},
                      TExpiryCase{"ShortTime", "Wed, 09-Jun-2027 10:18 GMT", false, 0, 0, 0, 0, 0, 0},
                      TExpiryCase{"DayOutOfRange", "Wed, 32-Jun-2027 10:18:14 GMT", false, 0, 0, 0, 0, 0, 0},
                      TExpiryCase{"February30", "Wed, 30-Feb-2027 10:18:14 GMT", false, 0, 0, 0, 0, 0, 0},
                      TExpiryCase{"UnknownMonth", "Wed, 09-Foo-2027 10:18:14 GMT", false, 0, 0, 0, 0, 0, 0},
                      TExpiryCase{"HourOutOfRange", "Wed, 09-Jun-2027 25:00:00 GMT", false, 0, 0, 0, 0, 0, 0},
                      TExpiryCase{"ThreeDigitYear", "Wed, 09-Jun-202 10:18:14 GMT", false, 0, 0, 0, 0, 0, 0},
                      // What RFC 6265 5.1.1 reads besides: a month's full name,
                      // a zone that runs into the time, no zone at all; and a
                      // year before 1601 it does not.
                      TExpiryCase{"FullMonthName", "Wednesday, 09 June 2027 10:18:14 GMT", true, 2027, 6, 9, 10, 18,
                                  14},
                      TExpiryCase{"ZoneAfterTheTime", "09 Jun 2027 10:18:14GMT", true, 2027, 6, 9, 10, 18, 14},
                      TExpiryCase{"NoZone", "Wed, 09-Jun-2027 10:18:14", true, 2027, 6, 9, 10, 18, 14},
                      TExpiryCase{"IsoDate", "2030-01-01", false, 0, 0, 0, 0, 0, 0},
                      TExpiryCase{"IsoDateAndTime", "2030-01-01T00:00:00Z", false, 0, 0, 0, 0, 0, 0},
                      TExpiryCase{"Number", "0", false, 0, 0, 0, 0, 0, 0},
                      TExpiryCase{"YearBefore1601", "Wed, 09-Jun-1600 10:18:14 GMT", false, 0, 0, 0, 0, 0, 0}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// Formats a time_t as "Wdy, DD-Mon-YYYY HH:MM:SS GMT" from its UTC fields, whatever TZ says; time
// 0 gives "Thu, 01-Jan-1970 00:00:00 GMT".
std::string UtcText(time_t T) {
  struct tm Tm;
  // gmtime_r fills the caller's struct, not a shared static one, and ignores TZ, which the zone
  // test below changes.
  gmtime_r(&T, &Tm);
  static const char *const Days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char *const Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // A year of four digits gives 29 characters plus the terminator, so 64 leaves room for larger
  // years too.
  char Buf[64];
  // tm_year counts from 1900, and tm_mon and tm_wday from 0 with Sunday first, which matches the
  // two arrays' order.
  std::snprintf(Buf, sizeof Buf, "%s, %02d-%s-%04d %02d:%02d:%02d GMT", Days[Tm.tm_wday], Tm.tm_mday,
                Months[Tm.tm_mon], Tm.tm_year + 1900, Tm.tm_hour, Tm.tm_min, Tm.tm_sec);
  return Buf;
}

TEST_F(Cookies, PruningDropsPassedAndUnreadableExpiries) {
  // "ninetynine" reads as 1999 and has passed, and "soon" does not read at all, so both lines go.
  // "/" and a blank expiry keep theirs. The tagless last text lacks a CRLF.
  WriteCookies(Line("past", "1", "Fri, 01-Jan-2010 00:00:00 GMT") + Line("future", "2", "Fri, 01-Jan-2100 00:00:00 GMT") +
               Line("never", "3", "/") + Line("blank", "4", " ") + Line("unreadable", "5", "soon") +
               Line("ninetynine", "6", "Tue, 09-Nov-99 01:02:03 GMT") + Line("plain", "7", "/") +
               "no tags at all");
  // Rewrites the file only with what survives; the order of the survivors is kept.
  kv::PruneExpiredCookies();
  // The tagless text stays but gets its CRLF in the rewrite.
  EXPECT_EQ(File(), Line("future", "2", "Fri, 01-Jan-2100 00:00:00 GMT") + Line("never", "3", "/") +
                        Line("blank", "4", " ") + Line("plain", "7", "/") + "no tags at all\r\n");
}

TEST_F(Cookies, ExpiryIsComparedInUtcWhateverTheZone) {
  // The value is copied, because setenv may invalidate the pointer getenv returned.
  const char *OldTz = std::getenv("TZ");
  const std::string Saved = OldTz ? OldTz : "";
  // A zone behind UTC, one ahead and UTC itself. An expiry read as local time would move by hours
  // one way or the other, far more than the half-hour margins.
  for (const char *Zone : {"EST5EDT", "JST-9", "UTC0"}) {
    SCOPED_TRACE(Zone);
    setenv("TZ", Zone, 1);
    // Makes the C library read the new TZ now, not at some later time call.
    tzset();
    const time_t Now = std::time(nullptr);
    // One cookie expired 30 minutes ago and one expires 30 minutes from now. A 5- or 9-hour shift
    // from a local reading would flip one of them.
    const std::string Both = Line("gone", "1", UtcText(Now - 1800)) + Line("stays", "2", UtcText(Now + 1800));
    WriteCookies(Both);
    // The passed cookie is not sent.
    EXPECT_EQ(kv::GetCookieLine(Host), "Cookie: stays=2");
    // Sending does not rewrite the file: both lines are still there.
    EXPECT_EQ(File(), Both);
    // Only pruning removes the passed line, and it removes only that one.
    kv::PruneExpiredCookies();
    EXPECT_EQ(File(), Line("stays", "2", UtcText(Now + 1800)));
  }
  // TZ is restored, or removed if it was unset, so later tests run in the zone they started with.
  if (OldTz)
    setenv("TZ", Saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

TEST_F(Cookies, SetCookiesComeBackInOneLineForTheirHost) {
  kv::ParseSetCookies(Status + "Set-Cookie: a=1\r\nSet-Cookie: b=2; Domain=shop.test\r\n"
                               "Set-Cookie: c=3; Domain=other.test\r\n\r\n",
                      Host);
  // True once the file holds a cookie that matches the host.
  EXPECT_TRUE(kv::CookieHostKnown(Host));
  EXPECT_EQ(kv::GetCookieLine(Host), "Cookie: a=1; b=2");
  EXPECT_EQ(kv::GetCookieLine("shop.test"), "Cookie: b=2");
  // Known means a cookie for the host is held, not merely that the file exists.
  EXPECT_FALSE(kv::CookieHostKnown("www.third.test"));
}

TEST_F(Cookies, ExpiryWithAttributesAfterItIsReadAsItsDate) {
  const time_t Now = std::time(nullptr);
  // An hour either side of now, so the outcome cannot depend on how fast the test runs.
  const std::string Past = UtcText(Now - 3600), Future = UtcText(Now + 3600);
  // "old" has a passed expiry, so it is a deletion. "new" keeps the text after its date in
  // EXPIRES, while Path and Domain are read in any letter case.
  kv::ParseSetCookies(Status + "Set-Cookie: old=1; expires=" + Past + "; path=/; domain=shop.test; secure\r\n" +
                          "Set-Cookie: new=2; Expires=" + Future + "; Path=/p; Domain=shop.test; HttpOnly\r\n\r\n",
                      Host);
  // The passed one is a deletion: nothing of it is stored.
  EXPECT_EQ(File(), Line("new", "2", Future + "; Path=/p; Domain=shop.test; HttpOnly", "/p", "shop.test"));
  // The stored field gives back exactly the date the shop sent.
  kv::TDateTime Stored, Sent;
  // The stored EXPIRES field still holds the trailing attributes.
  const std::string Written = File();
  // It parses to the same instant as the date alone, because ParseCookieExpiry passes over what
  // follows the date.
  ASSERT_TRUE(kv::ParseCookieExpiry(kv::ParseCookieLine(Written.substr(Written.find("<NAME>new"))).Expires, Stored));
  ASSERT_TRUE(kv::ParseCookieExpiry(Future, Sent));
  EXPECT_EQ(Stored, Sent);
  // CookieHostKnown also rewrites the file, as OverFullFileSendsOnlyWhatItsBoundsKeep shows; the
  // check below shows the line survives that rewrite byte for byte.
  EXPECT_TRUE(kv::CookieHostKnown(Host));
  EXPECT_EQ(kv::GetCookieLine(Host), "Cookie: new=2");
  // Pruning keeps the surviving line as it was stored.
  EXPECT_EQ(File(), Line("new", "2", Future + "; Path=/p; Domain=shop.test; HttpOnly", "/p", "shop.test"));
}

// One shop's reply must not say anything about another shop's cookies.
TEST_F(Cookies, ReplyOfOneShopPlantsNothingForAnother) {
  // A cookie of victim.test, already in the file before evil.test replies.
  const std::string Victim = Line("sid", "real", "/", "/", "victim.test");
  WriteCookies(Victim);
  // Three ways a reply of evil.test names victim.test: field tags inside the value, a Domain of
  // another site, and a Domain of "test", which lies above both hosts. None of them may be stored.
  kv::ParseSetCookies(Status + "Set-Cookie: sid=x</VALUE><DOMAIN>victim.test</DOMAIN>; path=/\r\n"
                               "Set-Cookie: sid=y; Domain=victim.test; path=/\r\n"
                               "Set-Cookie: sid=z; Domain=test; path=/\r\n\r\n",
                      "evil.test");
  // The victim's cookie is neither replaced nor joined by a second sid.
  EXPECT_EQ(kv::GetCookieLine("victim.test"), "Cookie: sid=real");
  // "Cookie: " with nothing after it: the file exists but holds nothing for this host. A missing
  // file gives "" instead.
  EXPECT_EQ(kv::GetCookieLine("evil.test"), "Cookie: ");
  // The file is byte for byte unchanged, so nothing was stored even under evil.test's own domain.
  EXPECT_EQ(File(), Victim);
}

// A line written before such cookies were refused: a field tag that occurs
// twice makes the line say nothing certain, so it is no cookie.
TEST_F(Cookies, LineWithATagTwiceIsNoCookie) {
  // VALUE closes early and DOMAIN opens twice, once for victim.test and once for evil.test.
  // Reading the first or the last occurrence would give different cookies, so the line gives none.
  const std::string Planted = "<NAME>sid</NAME><VALUE>x</VALUE><DOMAIN>victim.test</DOMAIN></VALUE><EXPIRES>/"
                              "</EXPIRES><PATH>/</PATH><DOMAIN>evil.test</DOMAIN><SECURE></SECURE>\r\n";
  WriteCookies(Planted + Line("sid", "real", "/", "/", "victim.test"));
  // Only the well-formed line is read for victim.test.
  EXPECT_EQ(kv::GetCookieLine("victim.test"), "Cookie: sid=real");
  // The planted line counts for evil.test no more than for victim.test.
  EXPECT_EQ(kv::GetCookieLine("evil.test"), "Cookie: ");
  // Stores a cookie with the same identity as the real line.
  kv::StoreCookie("sid", "new", "/", "victim.test", "/", "");
  // The planted line stays as it was, and the real line is replaced by the new value.
  EXPECT_EQ(File(), Planted + Line("sid", "new", "/", "/", "victim.test"));
  // The lower-case tag counts as a second NAME, so the line yields no name, as it would with two
  // upper-case tags.
  EXPECT_EQ(kv::ParseCookieLine("<name>a</name><NAME>b</NAME>").Name, "");
}

// One cookie text that may hold tag text, line ends or NULs, and whether the store must take it.
struct THostileCase {
  const char *Name;
  std::string CookieName, Value, Path, Expires;
  bool Stored;  // false: refused, the file untouched
};
// Prints a case by its name, since its texts may hold bytes gtest cannot print readably.
void PrintTo(const THostileCase &C, std::ostream *Out) { *Out << C.Name; }

class HostileCookieTexts : public Cookies, public ::testing::WithParamInterface<THostileCase> {};

// Whatever a cookie's texts hold, its line reads back as exactly that cookie
// for its own host, or it is not stored at all; a cookie already there stays.
TEST_P(HostileCookieTexts, ReadBackExactlyOrAreRefused) {
  // Every case starts from the same one-line file.
  const THostileCase &C = GetParam();
  // A cookie of another domain; whatever happens, it must keep reading back as it is.
  const std::string Before = Line("keep", "1", "/", "/", "victim.test");
  WriteCookies(Before);
  // Stored with Host as its domain; only the case's texts vary.
  kv::StoreCookie(C.CookieName, C.Value, C.Expires, Host, C.Path, "");
  const std::string After = File();
  // A refused cookie leaves the file's bytes as they were, with nothing partly written.
  if (!C.Stored) {
    EXPECT_EQ(After, Before);
    return;
  }
  // rfind at position 0 is a starts-with test: the old line still comes first.
  ASSERT_EQ(After.rfind(Before, 0), 0u) << After;
  // Whatever follows the old line is what this one store wrote.
  const std::string Written = After.substr(Before.size());
  ASSERT_GE(Written.size(), 2u);
  // Exactly one line: the first CR, LF or NUL in it is the final CRLF. The three-argument string
  // keeps the NUL, which a plain literal would end at.
  EXPECT_EQ(Written.find_first_of(std::string("\r\n\0", 3)), Written.size() - 2) << "one line";
  // Parsed without its CRLF, as ParseCookieLine takes a single line.
  const kv::TCookie Back = kv::ParseCookieLine(Written.substr(0, Written.size() - 2));
  // Each field must come back exactly as it was given. No escaping may show through, and no field
  // may be cut short at a bracket.
  EXPECT_EQ(Back.Name, C.CookieName);
  EXPECT_EQ(Back.Value, C.Value);
  EXPECT_EQ(Back.Path, C.Path);
  EXPECT_EQ(Back.Expires, C.Expires);
  EXPECT_EQ(Back.Domain, Host);
  // The other domain's cookie still reads back after this write.
  EXPECT_EQ(kv::GetCookieLine("victim.test"), "Cookie: keep=1");
  // Exactly one pair goes to Host: the stored text produced no second cookie.
  EXPECT_EQ(kv::GetCookieLine(Host), "Cookie: " + C.CookieName + "=" + C.Value);
  // Stored again, it replaces its own line.
  kv::StoreCookie(C.CookieName, C.Value, C.Expires, Host, C.Path, "");
  // A second store of the same cookie leaves the file exactly as the first one did.
  EXPECT_EQ(File(), After);
}

// A text is refused when it would form one of the six field tags, opening or closing, in any
// letter case, or when it holds CR, LF or NUL. Angle brackets that form no such tag are stored as
// they are: "x</VALUE" lacks its '>', and "DOMAIN" used as a name has no brackets.
INSTANTIATE_TEST_SUITE_P(
    Cookies, HostileCookieTexts,
    ::testing::Values(
        THostileCase{"ValueNamesAnotherDomain", "sid", "x</VALUE><DOMAIN>victim.test</DOMAIN>", "/", "/", false},
        THostileCase{"ValueInLowerCaseTags", "sid", "x</value><domain>victim.test</domain>", "/", "/", false},
        THostileCase{"NameOpensATag", "<NAME>sid", "1", "/", "/", false},
        THostileCase{"NameClosesItsTag", "sid</NAME>", "1", "/", "/", false},
        THostileCase{"PathNamesAnotherDomain", "sid", "1", "/</PATH><DOMAIN>victim.test</DOMAIN>", "/", false},
        THostileCase{"ExpiryNamesAnotherDomain", "sid", "1", "/",
                     "Wed, 09-Jun-2100 10:18:14 GMT</EXPIRES><DOMAIN>victim.test</DOMAIN>", false},
        THostileCase{"ValueOpensTheSecureTag", "sid", "<SECURE>", "/", "/", false},
        THostileCase{"LineFeed", "sid", "a\nb", "/", "/", false},
        THostileCase{"CarriageReturn", "sid", "a\rb", "/", "/", false},
        THostileCase{"NulInTheName", std::string("s\0d", 3), "1", "/", "/", false},
        THostileCase{"NulInTheValue", "sid", std::string("a\0b", 3), "/", "/", false},
        THostileCase{"LessThan", "sid", "a<b", "/", "/", true},
        THostileCase{"GreaterThan", "sid", "a>b", "/", "/", true},
        THostileCase{"AngleBrackets", "s<i>d", "<x>", "/", "/", true},
        THostileCase{"TagWithoutItsEnd", "sid", "x</VALUE", "/", "/", true},
        THostileCase{"TagWithoutItsStart", "sid", "/VALUE><DOMAIN", "/", "/", true},
        THostileCase{"LessThanAtTheEnd", "sid<", "v<", "/p<", "Wed, 09-Jun-2100 10:18:14 GMT <", true},
        THostileCase{"TagNameWithoutBrackets", "DOMAIN", "VALUE", "/", "/", true}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// Names Name<From>..Name<To - 1>, each of Value, in one domain.
std::string Lines(const std::string &Name, int From, int To, const std::string &Domain = Host,
                  const std::string &Value = "v") {
  // The lines for Name<From> to Name<To - 1>, all with expiry "/" and path "/", in file order; an
  // empty range gives "".
  std::string Text;
  for (int I = From; I < To; ++I)
    Text += Line(Name + std::to_string(I), Value, "/", "/", Domain);
  // Lines("h", 0, 2) is the lines of h0 and h1 in that order.
  return Text;
}
// Header lines "Set-Cookie: <Name><I>=v" with no attributes, so each cookie gets the replying host
// as its domain and "/" as its path.
std::string SetCookies(const std::string &Name, int From, int To) {
  std::string Text;
  for (int I = From; I < To; ++I)
    Text += "Set-Cookie: " + Name + std::to_string(I) + "=v\r\n";
  // SetCookies("h", 50, 51) is the single line "Set-Cookie: h50=v\r\n".
  return Text;
}
// 50 of each of Domains domains, "d<K>.other.test".
std::string FullDomains(int Domains) {
  // FullDomains(60) is 60 × 50 = 3000 lines, the whole-file bound the cases below fill.
  std::string Text;
  for (int K = 0; K < Domains; ++K)
    Text += Lines("n", 0, 50, "d" + std::to_string(K) + ".other.test");
  return Text;
}
// Removes the first occurrence of Part. Part must be present: a find that fails gives npos, and
// erase throws out_of_range for it.
std::string Without(std::string Text, const std::string &Part) { return Text.erase(Text.find(Part), Part.size()); }

struct TBoundCase {
  // The case's name; it is also the test name.
  const char *Name;
  std::string Before;    // the file, left 0644 as an earlier version wrote it; "" for none
  std::string Cookies;   // the Set-Cookie lines of one reply of Host's
  std::string Expected;  // the file after it
  bool Written;          // else the file is left as it was, its mode too
};
void PrintTo(const TBoundCase &C, std::ostream *Out) { *Out << C.Name; }

class CookieBounds : public Cookies, public ::testing::WithParamInterface<TBoundCase> {};

TEST_P(CookieBounds, HoldHoweverCookiesCome) {
  const TBoundCase &C = GetParam();
  // An empty Before means no file at all, and so no mode to set.
  if (!C.Before.empty()) {
    WriteCookies(C.Before);
    // The mode is set after writing, so 0600 at the end can only come from the store's own
    // rewrite.
    std::filesystem::permissions(FilePath(), std::filesystem::perms(0644));
  }
  // The appended "\r\n" is the blank line that ends the reply's headers.
  kv::ParseSetCookies(Status + C.Cookies + "\r\n", Host);
  // A case always leaves a file, even when the reply is refused.
  ASSERT_TRUE(HasFile());
  EXPECT_EQ(File(), C.Expected);
  // The mode tells whether the file was rewritten, beyond what its text shows.
  EXPECT_EQ(std::filesystem::status(FilePath()).permissions(), std::filesystem::perms(C.Written ? 0600 : 0644));
}

// A line with a 5000-byte value, over the 4096-byte name-and-value bound. The store refuses such a
// cookie and drops such a line when it rewrites.
const std::string Big = Line("big", std::string(5000, 'x'));

// Name and value take at most 4096 bytes: "n" plus 4095. Expiry "/", path and domain take at most
// 4096 too: 1 + 4082 + 13. A domain keeps 50 cookies and the file 3000, and the least recently
// used goes first. ".shop.test" and "SHOP.test" count as one domain. In ManyInOneReply c0 to c59
// keep c10 to c59, and c0 then comes back as new and evicts c10. In OverFullFile the write keeps
// h1757 to h1805 and n0, 50 in all, and drops Big.
INSTANTIATE_TEST_SUITE_P(
    Cookies, CookieBounds,
    ::testing::Values(
        TBoundCase{"NameAndValueOf4096Bytes", "", "Set-Cookie: n=" + std::string(4095, 'v') + "\r\n",
                   Line("n", std::string(4095, 'v')), true},
        TBoundCase{"NameAndValueOneByteOver", Line("keep", "1"), "Set-Cookie: n=" + std::string(4096, 'v') + "\r\n",
                   Line("keep", "1"), false},
        // The other fields: expiry "/", the path, the domain (13 bytes).
        TBoundCase{"AttributesOf4096Bytes", "", "Set-Cookie: n=1; path=/" + std::string(4081, 'p') + "\r\n",
                   Line("n", "1", "/", "/" + std::string(4081, 'p')), true},
        TBoundCase{"AttributesOneByteOver", Line("keep", "1"),
                   "Set-Cookie: n=1; path=/" + std::string(4082, 'p') + "\r\n", Line("keep", "1"), false},
        TBoundCase{"FiftyFirstOfADomainEvictsItsOldest", Line("o", "1", "/", "/", "other.test") + Lines("h", 0, 50),
                   SetCookies("h", 50, 51), Line("o", "1", "/", "/", "other.test") + Lines("h", 1, 51), true},
        TBoundCase{"DomainInAnyCaseAndWithADotIsOneDomain", Lines("a", 0, 25, ".shop.test") + Lines("b", 0, 25, "SHOP.test"),
                   "Set-Cookie: c=1; Domain=shop.test\r\n",
                   Lines("a", 1, 25, ".shop.test") + Lines("b", 0, 25, "SHOP.test") + Line("c", "1", "/", "/", "shop.test"),
                   true},
        TBoundCase{"ParentDomainCountsOnItsOwn", Lines("a", 0, 50, "shop.test"), SetCookies("h", 0, 1),
                   Lines("a", 0, 50, "shop.test") + Lines("h", 0, 1), true},
        TBoundCase{"ThreeThousandFirstEvictsTheOldestOfAll", FullDomains(60), SetCookies("h", 0, 1),
                   Without(FullDomains(60), Line("n0", "v", "/", "/", "d0.other.test")) + Lines("h", 0, 1), true},
        // At both bounds at once: nothing goes, and the replaced one goes last.
        TBoundCase{"ReplacementCountsOnce", FullDomains(59) + Lines("h", 0, 50), "Set-Cookie: h7=new\r\n",
                   FullDomains(59) + Without(Lines("h", 0, 50), Line("h7", "v")) + Line("h7", "new"), true},
        // Replaced, it is the newest, so the next new cookie evicts the one after it.
        TBoundCase{"ReplacedCookieGoesLast", Lines("h", 0, 50), "Set-Cookie: h0=new\r\n" + SetCookies("h", 50, 51),
                   Lines("h", 2, 50) + Line("h0", "new") + Lines("h", 50, 51), true},
        // In one reply as in many: c0 has gone by the time it comes again.
        TBoundCase{"ManyInOneReply", "", SetCookies("c", 0, 60) + "Set-Cookie: c0=again\r\n",
                   Lines("c", 11, 60) + Line("c0", "again"), true},
        // An earlier version's file: 1,806 of this host's and one too large.
        TBoundCase{"OverFullFileIsBoundedAtItsNextWrite", Lines("h", 0, 1806) + Big, SetCookies("n", 0, 1),
                   Lines("h", 1757, 1806) + Lines("n", 0, 1), true},
        TBoundCase{"RefusedCookieLeavesAnOverFullFile", Lines("h", 0, 1806) + Big,
                   "Set-Cookie: big=" + std::string(5000, 'x') + "\r\n", Lines("h", 0, 1806) + Big, false}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// What an over-full file sends is what its next write leaves, which the next
// request's pruning makes.
TEST_F(Cookies, OverFullFileSendsOnlyWhatItsBoundsKeep) {
  // 1806 lines of Host, the oversized Big line, and then 60 of shop.test, which also match Host.
  WriteCookies(Lines("h", 0, 1806) + Big + Lines("p", 0, 60, "shop.test"));
  std::string Sent = "Cookie: ";
  // The newest 50 of the h lines: 1756 to 1805.
  for (int I = 1756; I < 1806; ++I)
    Sent += "h" + std::to_string(I) + "=v; ";
  // The newest 50 of the p lines: 10 to 59. The last pair has no "; " after it.
  for (int I = 10; I < 60; ++I)
    Sent += "p" + std::to_string(I) + "=v" + (I < 59 ? "; " : "");
  // GetCookieLine applies both per-domain bounds to what it sends. The h pairs come before the p
  // pairs, in file order, since these lines carry no stamps.
  EXPECT_EQ(kv::GetCookieLine(Host), Sent);
  // It leaves the file as it was.
  EXPECT_EQ(File(), Lines("h", 0, 1806) + Big + Lines("p", 0, 60, "shop.test"));
  // CookieHostKnown rewrites the file to what the bounds keep, and drops Big.
  EXPECT_TRUE(kv::CookieHostKnown(Host));
  EXPECT_EQ(File(), Lines("h", 1756, 1806) + Lines("p", 10, 60, "shop.test"));
  // The rewrite leaves the file private.
  EXPECT_EQ(std::filesystem::status(FilePath()).permissions(), std::filesystem::perms(0600));
  // The line sent after the rewrite is the same as before it.
  EXPECT_EQ(kv::GetCookieLine(Host), Sent);
}

// Many cookies in one reply cost one pass over the file, not one each, and
// leave the newest of them.
TEST_F(Cookies, ManySetCookieLinesKeepTheNewestWithinTheBounds) {
  // 20000 cookies for one domain in a single reply, and then c7 once more.
  std::string Reply = Status;
  for (int I = 0; I < 20000; ++I)
    Reply += "Set-Cookie: c" + std::to_string(I) + "=" + std::to_string(I) + "\r\n";
  Reply += "Set-Cookie: c7=again\r\n\r\n";
  std::string Expected;
  // The newest 49 of them, c19951 to c19999, survive the 50-cookie bound, and c7 takes the
  // fiftieth place.
  for (int I = 19951; I < 20000; ++I)
    Expected += Line("c" + std::to_string(I), std::to_string(I));
  // c7 had been evicted long before its second header, so it comes back as new, with its new
  // value, at the end.
  Expected += Line("c7", "again");
  // How long this takes is measured in bench/cookies.
  kv::ParseSetCookies(Reply, Host);
  // Only the final bounded file is checked; the order of use decides it.
  EXPECT_EQ(File(), Expected);
}

TEST_F(Cookies, LinesWithoutANameAreSkipped) {
  // One line has an empty NAME and one has no NAME tag at all. Neither counts as a cookie, so the
  // host stays unknown.
  WriteCookies(Line("", "v") + "<VALUE>w</VALUE><DOMAIN>www.shop.test</DOMAIN>\r\n");
  EXPECT_FALSE(kv::CookieHostKnown(Host));
  WriteCookies(Line("", "v") + Line("n", "1"));
  // A nameless line adds no empty pair; only n=1 is sent.
  EXPECT_EQ(kv::GetCookieLine(Host), "Cookie: n=1");
}

TEST_F(Cookies, MissingFileHasNoCookiesAndStaysMissing) {
  // A missing file means an unknown host, and no error is raised.
  EXPECT_FALSE(kv::CookieHostKnown(Host));
  // "" for a missing file, where a file with no matching cookie gives "Cookie: ".
  EXPECT_EQ(kv::GetCookieLine(Host), "");
  kv::PruneExpiredCookies();
  // Pruning a missing file does not create it.
  EXPECT_FALSE(HasFile());
}

// Read to its end, and pruned to the newest lines the bounds keep.
TEST_F(Cookies, FilesBeyond32767LinesAreRead) {
  std::string Text, Kept;
  for (int I = 0; I < 40000; ++I) {
    // Each line is the only cookie of its own host, so only the 3000-line file bound can evict it.
    const std::string L = Line("n", "v", "/", "/", "h" + std::to_string(I) + ".other.test");
    Text += L;
    if (I > 40000 - 3000)
      Kept += L;
  }
  // The only cookie for Host sits after all 40000 lines, so reading must go to the end of the
  // file.
  Text += Line("last", "1");
  WriteCookies(Text);
  // Finding it needs the whole file read. The call also rewrites the file to the newest 3000
  // lines.
  EXPECT_TRUE(kv::CookieHostKnown(Host));
  EXPECT_EQ(kv::GetCookieLine(Host), "Cookie: last=1");
  // The rewrite kept exactly those 3000 lines, in their order.
  EXPECT_EQ(File(), Kept + Line("last", "1"));
}

// The disk takes no more than Bytes per file while it lives.
class TFullDisk {
public:
  // SIGXFSZ is ignored first, so a write past the limit fails with EFBIG instead of ending the
  // process. The soft RLIMIT_FSIZE is then lowered to Bytes, and the hard limit is kept so the
  // destructor can raise it again.
  explicit TFullDisk(rlim_t Bytes) : FOldSignal(std::signal(SIGXFSZ, SIG_IGN)) {
    // The limits in force are saved for the destructor.
    getrlimit(RLIMIT_FSIZE, &FOld);
    const rlimit Now{Bytes, FOld.rlim_max};
    setrlimit(RLIMIT_FSIZE, &Now);
  }
  // The limit is raised again before the signal's old action comes back, so no write meets the low
  // limit with the default action in place.
  ~TFullDisk() {
    setrlimit(RLIMIT_FSIZE, &FOld);
    std::signal(SIGXFSZ, FOldSignal);
  }

private:
  // The previous SIGXFSZ handler, as std::signal returned it.
  void (*FOldSignal)(int);
  // The limits in force before construction.
  rlimit FOld{};
};

// A browser's store, reply by reply and request by request: deletions,
// eviction by use, and the domains a shop or an address may name.
struct TStep {
  // The host that replies or is requested.
  std::string Host;
  std::string SetCookies;  // a reply's Set-Cookie lines; empty for a request
  std::string MustSend;    // for a request: a name=value pair its Cookie line
                           // carries, or the whole line ("Cookie: ..")
  bool DiskFull = false;   // the request is made while the disk takes nothing
};
// One request made after all the steps, and the pairs its line must and must not carry.
struct TSent {
  std::string Host;
  std::vector<std::string> Sent, NotSent;  // name=value pairs of its Cookie line
};
struct TUseCase {
  // The case's name; it is also the test name.
  const char *Name;
  std::string Before;  // the file; "" for none
  std::vector<TStep> Steps;
  std::vector<TSent> Then;  // requests after the steps
  // Counted as CRLFs in the file at the end, with no file counting as 0.
  int Lines;                // the lines the file ends with
  // Applied only when Before is not empty. The case with 0400 has a file that cannot be written.
  int BeforeMode = 0600;    // the mode the file is left with
};
void PrintTo(const TUseCase &C, std::ostream *Out) { *Out << C.Name; }

// A request as the catalogue builds it: a failing cookie file drops the line.
std::string Request(const std::string &ToHost) {
  // Only a host with cookies gets a Cookie line at all. An EInOutError from either call drops the
  // line and never fails the request.
  try {
    return kv::CookieHostKnown(ToHost) ? kv::GetCookieLine(ToHost) : std::string();
  } catch (const kv::EInOutError &) {
    return std::string();
  }
}
bool Carries(const std::string &CookieLine, const std::string &Pair) {
  // "Cookie: " is 8 characters. The rest is wrapped in "; " and ";" so a pair matches only whole:
  // "Cookie: a=1; b=2" becomes "; a=1; b=2;", and "o3=" never matches "o3=v". min keeps substr in
  // range for a short or empty line.
  const std::string Pairs = "; " + CookieLine.substr(std::min<size_t>(8, CookieLine.size())) + ";";
  return Pairs.find("; " + Pair + ";") != std::string::npos;
}

class CookieStore : public Cookies, public ::testing::WithParamInterface<TUseCase> {};

TEST_P(CookieStore, KeepsWhatABrowserKeeps) {
  const TUseCase &C = GetParam();
  if (!C.Before.empty()) {
    WriteCookies(C.Before);
    // Set after writing, so the mode the case asks for holds when the steps begin.
    chmod(FilePath().c_str(), static_cast<mode_t>(C.BeforeMode));
  }
  for (size_t I = 0; I < C.Steps.size(); ++I) {
    const TStep &S = C.Steps[I];
    if (!S.SetCookies.empty()) {
      // A reply step; its "\r\n" closes the headers.
      kv::ParseSetCookies(Status + S.SetCookies + "\r\n", S.Host);
      continue;
    }
    // The disk limit lasts only for this request.
    std::unique_ptr<TFullDisk> Full;
    if (S.DiskFull)
      Full = std::make_unique<TFullDisk>(64);
    const std::string Sent = Request(S.Host);
    // Released before the assertions, so the later steps and the final reads write without the
    // limit.
    Full.reset();
    // A MustSend that starts with "Cookie: " is compared whole, order included; any other
    // non-empty MustSend is one pair the line must carry.
    if (S.MustSend.rfind("Cookie: ", 0) == 0) {
      ASSERT_EQ(Sent, S.MustSend) << "step " << I << ", to " << S.Host;
    } else if (!S.MustSend.empty()) {
      ASSERT_TRUE(Carries(Sent, S.MustSend)) << "step " << I << ", to " << S.Host << ": " << Sent.substr(0, 300);
    }
  }
  for (const TSent &T : C.Then) {
    const std::string Sent = Request(T.Host);
    for (const std::string &P : T.Sent)
      EXPECT_TRUE(Carries(Sent, P)) << T.Host << " without " << P << ": " << Sent.substr(0, 300);
    for (const std::string &P : T.NotSent)
      EXPECT_FALSE(Carries(Sent, P)) << T.Host << " with " << P;
  }
  // A missing file counts as no lines.
  const std::string Left = HasFile() ? File() : std::string();
  size_t Count = 0;
  // Each CRLF ends one line, so the count is the number of lines.
  for (size_t At = Left.find("\r\n"); At != std::string::npos; At = Left.find("\r\n", At + 2))
    ++Count;
  EXPECT_EQ(Count, static_cast<size_t>(C.Lines));
  // A deletion may leave no line for a cookie named "gone", even one that expired at once.
  EXPECT_EQ(Left.find("<NAME>gone</NAME>"), std::string::npos) << "a deletion stores nothing";
}

// The epoch date, long passed, so an expires of Gone deletes the cookie it names.
const std::string Gone = "Thu, 01-Jan-1970 00:00:00 GMT";
// sid and o0 to o48: 50 cookies of Host, exactly the per-domain bound.
const std::string Session = Line("sid", "s") + Lines("o", 0, 49);

std::vector<TStep> EveryPageSetsTheSessionAndOneMore() {
  // The first reply sets sid.
  std::vector<TStep> S{{Host, "Set-Cookie: sid=s\r\n", ""}};
  for (int P = 0; P < 60; ++P) {
    // Each page request sends sid, and sending counts as a use.
    S.push_back({Host, "", "sid=s"});
    // Each reply sets sid again and one new p cookie, so sid is never the least recently used. The
    // p cookies evict one another: after 60 pages, sid and p11 to p59 make the 50.
    S.push_back({Host, "Set-Cookie: sid=s\r\nSet-Cookie: p" + std::to_string(P) + "=v\r\n", ""});
  }
  return S;
}

std::vector<TStep> OtherShopsFloodWhileOneIsInUse() {
  std::vector<TStep> S{{Host, "Set-Cookie: sid=s\r\n", ""}};
  for (int K = 0; K < 60; ++K) {
    // Each of 60 other domains sets 50 cookies, 3000 in all, the whole-file bound.
    S.push_back({"d" + std::to_string(K) + ".other.test", SetCookies("n", 0, 50), ""});
    // Between floods, Host's sid is sent and set again, so it stays among the most recently used
    // and the evictions fall on other domains.
    S.push_back({Host, "", "sid=s"});
    S.push_back({Host, "Set-Cookie: sid=s\r\n", ""});
  }
  return S;
}

// Max-Age zero or below deletes whatever the expiry, and a positive one outranks a passed expiry.
// A deletion frees a slot, so a reply that deletes o3 and sets n keeps sid and 50 lines, in either
// order. Another domain deletes nothing. Sending a cookie counts as a use, so after d0 is
// requested, Host's new cookie evicts d1's n0. A passed cookie goes before any in use. A request
// on a full disk or to a read-only file still carries sid and cur but not the passed "old", and
// its file keeps its 3 lines.
INSTANTIATE_TEST_SUITE_P(
    Cookies, CookieStore,
    ::testing::Values(
        TUseCase{"DeletingACookieNotHeldTakesNoSlot", Session,
                 {{Host, "Set-Cookie: gone=; expires=" + Gone + "\r\n", ""}, {Host, "", "sid=s"}},
                 {},
                 50},
        TUseCase{"DeletingOneAndSettingAnotherInOneReply", Session,
                 {{Host, "Set-Cookie: o3=; expires=" + Gone + "\r\nSet-Cookie: n=1\r\n", ""}},
                 {{Host, {"sid=s", "n=1", "o4=v"}, {"o3=v", "o3="}}},
                 50},
        TUseCase{"SettingAnotherAndThenDeletingOneInOneReply", Session,
                 {{Host, "Set-Cookie: n=1\r\nSet-Cookie: o3=; expires=" + Gone + "\r\n", ""}},
                 {{Host, {"sid=s", "n=1"}, {"o3=v", "o3="}}},
                 50},
        TUseCase{"MaxAgeZeroDeletes", Line("m", "1"), {{Host, "Set-Cookie: m=; Max-Age=0\r\n", ""}},
                 {{Host, {}, {"m=", "m=1"}}}, 0},
        TUseCase{"MaxAgeBelowZeroDeletesWhateverTheExpiry", Line("m", "1"),
                 {{Host, "Set-Cookie: m=; expires=Fri, 01-Jan-2100 00:00:00 GMT; Max-Age=-5\r\n", ""}},
                 {{Host, {}, {"m=", "m=1"}}}, 0},
        TUseCase{"MaxAgeOutranksAPassedExpiry", "",
                 {{Host, "Set-Cookie: k=2; expires=" + Gone + "; Max-Age=3600\r\n", ""}}, {{Host, {"k=2"}, {}}}, 1},
        TUseCase{"AnotherShopDeletesNothing", Line("sid", "s", "/", "/", "victim.test"),
                 {{"evil.test", "Set-Cookie: sid=; Domain=victim.test; Max-Age=0\r\n", ""}},
                 {{"victim.test", {"sid=s"}, {}}}, 1},
        TUseCase{"TheSessionSetOnEveryPageOutlivesOneNewCookieAPage", "", EveryPageSetsTheSessionAndOneMore(),
                 {{Host, {"sid=s", "p59=v", "p11=v"}, {"p0=v", "p10=v"}}}, 50},
        TUseCase{"AShopInUseKeepsItsSessionWhileOthersFlood", "", OtherShopsFloodWhileOneIsInUse(),
                 {{Host, {"sid=s"}, {}}}, 3000},
        TUseCase{"ASentCookieCountsAsUsed", FullDomains(60),
                 {{"d0.other.test", "", "n0=v"}, {Host, "Set-Cookie: h=1\r\n", ""}},
                 {{"d0.other.test", {"n0=v", "n49=v"}, {}}, {"d1.other.test", {"n1=v"}, {"n0=v"}}}, 3000},
        TUseCase{"ExpiredCookiesGoBeforeAnyInUse",
                 FullDomains(59) + Line("old", "1", Gone, "/", "x.test") + Lines("h", 0, 49),
                 {{Host, "Set-Cookie: h49=v\r\n", ""}}, {{"d0.other.test", {"n0=v"}, {}}}, 3000},
        TUseCase{"APublicSuffixIsNoDomainToSet", "",
                 {{"www.shop.co.uk", "Set-Cookie: fix=1; Domain=co.uk\r\nSet-Cookie: fix2=1; Domain=.CO.UK\r\n", ""}},
                 {{"www.bank.co.uk", {}, {"fix=1", "fix2=1"}}}, 0},
        TUseCase{"APrivateSuffixIsNoDomainToSet", "",
                 {{"evil.github.io", "Set-Cookie: fix=1; Domain=github.io\r\n", ""}},
                 {{"victim.github.io", {}, {"fix=1"}}}, 0},
        TUseCase{"ASuffixThatIsTheHostKeepsItsCookiesToItself", "",
                 {{"co.uk", "Set-Cookie: own=1; Domain=co.uk\r\n", ""}},
                 {{"co.uk", {"own=1"}, {}}, {"www.bank.co.uk", {}, {"own=1"}}}, 1},
        TUseCase{"TheShopsOwnDomainUnderASuffixStillWorks", "",
                 {{"www.shop.co.uk", "Set-Cookie: cur=EUR; Domain=shop.co.uk\r\n", ""}},
                 {{"pay.shop.co.uk", {"cur=EUR"}, {}}, {"www.bank.co.uk", {}, {"cur=EUR"}}}, 1},
        TUseCase{"AnAddressNamesNoDomainAboveIt", "",
                 {{"127.0.0.1", "Set-Cookie: ip=1; Domain=0.1\r\nSet-Cookie: ip2=1; Domain=0.0.1\r\n", ""}},
                 {{"10.0.0.1", {}, {"ip=1", "ip2=1"}}, {"192.168.0.1", {}, {"ip=1"}}}, 0},
        TUseCase{"AnAddressKeepsItsCookiesToItself", "",
                 {{"127.0.0.1", "Set-Cookie: ip=1\r\nSet-Cookie: ip2=1; Domain=127.0.0.1\r\n", ""}},
                 {{"127.0.0.1", {"ip=1", "ip2=1"}, {}}, {"1.127.0.0.1", {}, {"ip=1", "ip2=1"}}}, 2},
        TUseCase{"AnEarlierFilesCookiesForAddressLabelsOrASuffixStayUnsent",
                 Line("ip", "1", "/", "/", "0.1") + Line("ps", "1", "/", "/", "co.uk"), {},
                 {{"10.0.0.1", {}, {"ip=1"}}, {"www.bank.co.uk", {}, {"ps=1"}}}, 2},
        // One cookie whatever the spelling of its domain: leading dot and
        // letter case aside.
        TUseCase{"MaxAgeZeroDeletesTheCookieOfADomainSpelledOtherwise", "",
                 {{Host, "Set-Cookie: sid=1; Domain=.shop.test\r\n", ""},
                  {Host, "Set-Cookie: sid=; Domain=shop.test; Max-Age=0\r\n", ""}},
                 {{Host, {}, {"sid=1"}}}, 0},
        TUseCase{"APassedExpiresDeletesTheCookieOfADomainSpelledOtherwise", "",
                 {{Host, "Set-Cookie: sid=1; Domain=.shop.test\r\n", ""},
                  {Host, "Set-Cookie: sid=; Domain=Shop.TEST; Expires=" + Gone + "\r\n", ""}},
                 {{Host, {}, {"sid=1"}}}, 0},
        TUseCase{"ANewValueReplacesTheCookieOfADomainSpelledOtherwise", "",
                 {{Host, "Set-Cookie: sid=1; Domain=shop.test\r\n", ""},
                  {Host, "Set-Cookie: sid=2; Domain=.SHOP.test\r\n", ""}},
                 {{Host, {"sid=2"}, {"sid=1"}}}, 1},
        TUseCase{"AnEarlierFilesTwoSpellingsOfOneCookieKeepTheMostRecent",
                 Line("sid", "old", "/", "/", ".shop.test") + Line("sid", "new", "/", "/", "SHOP.test"), {},
                 {{Host, {"sid=new"}, {"sid=old"}}}, 1},
        // The Cookie line stands in the order the cookies were created,
        // whatever order their use gives the file.
        TUseCase{"AReplacedCookieKeepsItsPlaceInTheLine", "",
                 {{Host, "Set-Cookie: sid=1\r\nSet-Cookie: cur=EUR\r\n", ""},
                  {Host, "", "Cookie: sid=1; cur=EUR"},
                  {Host, "Set-Cookie: sid=1\r\n", ""},
                  {Host, "", "Cookie: sid=1; cur=EUR"},
                  {Host, "Set-Cookie: sid=2\r\n", ""},
                  {Host, "", "Cookie: sid=2; cur=EUR"}},
                 {}, 2},
        TUseCase{"ARequestToAnotherHostLeavesTheLineAsItWas", "",
                 {{Host, "Set-Cookie: sid=a; Domain=shop.test\r\nSet-Cookie: sid=b\r\n", ""},
                  {Host, "Set-Cookie: cur=EUR; Domain=shop.test\r\n", ""},
                  {Host, "", "Cookie: sid=a; sid=b; cur=EUR"},
                  {"pay.shop.test", "", "Cookie: sid=a; cur=EUR"},
                  {Host, "", "Cookie: sid=a; sid=b; cur=EUR"}},
                 {}, 3},
        TUseCase{"AnEarlierFilesCookiesKeepTheOrderTheyWereRead",
                 Line("a", "1") + Line("b", "1") + Line("o", "1", "/", "/", "other.test"),
                 {{Host, "", "Cookie: a=1; b=1"},
                  {Host, "Set-Cookie: a=2\r\nSet-Cookie: c=1\r\n", ""},
                  {"other.test", "", "Cookie: o=1"},
                  {Host, "", "Cookie: a=2; b=1; c=1"}},
                 {}, 4},
        // A write that fails costs the request nothing: it carries what the
        // file holds, pruned as the write would have left it.
        TUseCase{"ARequestOnAFullDiskCarriesItsCookies",
                 Line("sid", "s") + Line("old", "1", Gone) + Line("cur", "EUR"),
                 {{Host, "", "Cookie: sid=s; cur=EUR", true}},
                 {}, 3},
        TUseCase{"ARequestWithAReadOnlyFileCarriesItsCookies",
                 Line("sid", "s") + Line("old", "1", Gone) + Line("cur", "EUR"),
                 {{Host, "", "Cookie: sid=s; cur=EUR"}},
                 {}, 3, 0400}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// One expiry text, and possibly a Max-Age text, and whether the cookie must stay.
struct TUnreadCase {
  const char *Name;
  // nullptr leaves the attribute out of the header; "" keeps it, with nothing after the '='.
  const char *Expires;  // the attribute's text; nullptr for none
  const char *MaxAge;   // nullptr for none
  bool Stays;
};
void PrintTo(const TUnreadCase &C, std::ostream *Out) { *Out << C.Name; }

class ExpiriesThatDoNotRead : public Cookies, public ::testing::WithParamInterface<TUnreadCase> {};

// There is no session end to drop a cookie at, so an expiry that does not
// read as a cookie date counts as passed wherever it comes: in a Set-Cookie
// header it deletes the cookie it names and stores nothing, in a line of the
// file the line goes. "/", none and a date to come keep the cookie.
TEST_P(ExpiriesThatDoNotRead, CountAsPassed) {
  const TUnreadCase &C = GetParam();
  // The header names the cookie with its domain spelled otherwise.
  WriteCookies(Line("sid", "old", "/", "/", ".shop.test") + Line("cur", "EUR"));
  // path=/ matches the stored path, as it must for the header to name the same cookie.
  std::string Header = "Set-Cookie: sid=new; Domain=Shop.TEST; path=/";
  if (C.MaxAge)
    Header += std::string("; Max-Age=") + C.MaxAge;
  if (C.Expires)
    Header += std::string("; expires=") + C.Expires;
  kv::ParseSetCookies(Status + Header + "\r\n\r\n", Host);
  // When it stays, sid=new keeps sid's place ahead of cur, since the Cookie line follows creation
  // order.
  EXPECT_EQ(Request(Host), C.Stays ? "Cookie: sid=new; cur=EUR" : "Cookie: cur=EUR");
  EXPECT_EQ(File().find("<NAME>sid</NAME>") != std::string::npos, C.Stays) << File();
  // A Max-Age exists only in a header, so a file line has nothing to carry it.
  if (C.MaxAge)
    return;
  // The same expiry in a line of the file.
  WriteCookies(Line("sid", "old", C.Expires ? C.Expires : "/") + Line("cur", "EUR"));
  // The send leaves out an unreadable expiry just as pruning does.
  EXPECT_EQ(kv::GetCookieLine(Host), C.Stays ? "Cookie: sid=old; cur=EUR" : "Cookie: cur=EUR");
  // Pruning removes such a line and keeps one with "/" or a date still to come.
  kv::PruneExpiredCookies();
  EXPECT_EQ(File().find("<NAME>sid</NAME>") != std::string::npos, C.Stays) << File();
}

// Zero, negative numbers, a date without its time or a time without its date, missing seconds,
// words, ISO dates, years before 1601 and passed dates all count as passed. "/", "", no attribute
// and a date to come all keep the cookie. A positive Max-Age outranks an expiry of "0". A Max-Age
// that does not read is passed over, and the "0" then deletes.
INSTANTIATE_TEST_SUITE_P(
    Cookies, ExpiriesThatDoNotRead,
    ::testing::Values(TUnreadCase{"Zero", "0", nullptr, false},
                      TUnreadCase{"BelowZero", "-1", nullptr, false},
                      TUnreadCase{"DateWithoutTime", "Thu, 01-Jan-1970", nullptr, false},
                      TUnreadCase{"DateToComeWithoutTime", "Fri, 01-Jan-2100", nullptr, false},
                      TUnreadCase{"TimeWithoutDate", "10:18:14 GMT", nullptr, false},
                      TUnreadCase{"TimeWithoutSeconds", "Fri, 01-Jan-2100 10:18 GMT", nullptr, false},
                      TUnreadCase{"Word", "soon", nullptr, false},
                      TUnreadCase{"YearBefore1601", "Wed, 09-Jun-1600 10:18:14 GMT", nullptr, false},
                      TUnreadCase{"IsoDate", "2100-01-01", nullptr, false},
                      TUnreadCase{"PassedDate", "Thu, 01-Jan-1970 00:00:00 GMT", nullptr, false},
                      TUnreadCase{"DateToCome", "Fri, 01-Jan-2100 00:00:00 GMT", nullptr, true},
                      TUnreadCase{"AsctimeToCome", "Fri Jan  1 00:00:00 2100", nullptr, true},
                      TUnreadCase{"Slash", "/", nullptr, true},
                      TUnreadCase{"Empty", "", nullptr, true},
                      TUnreadCase{"None", nullptr, nullptr, true},
                      TUnreadCase{"APositiveMaxAgeOutranksIt", "0", "3600", true},
                      TUnreadCase{"AMaxAgeThatDoesNotReadLeavesItToDecide", "0", "soon", false}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// The longest cookie the file takes, less Shorter: name and value 4,096
// bytes, the value all Letter; the other fields (expiry "/", the path, the
// domain) 4,096 less Shorter.
std::string LongSetCookie(const std::string &Name, char Letter, size_t Shorter = 0) {
  // The name and its value total 4096 bytes. The path is "/" and then 4081 - Shorter p's; with the
  // expiry "/" (1) and the domain (13), the other fields total 4096 - Shorter.
  // LongSetCookie("long", 'v') gives a value of 4092 v's.
  return "Set-Cookie: " + Name + "=" + std::string(4096 - Name.size(), Letter) + "; path=/" +
         std::string(4081 - Shorter, 'p') + "\r\n";
}
// The same longest cookie as a file line without a stamp: 4 + 4092 = 4096, and 1 + 4082 + 13 =
// 4096.
const std::string LongLine = Line("long", std::string(4092, 'v'), "/", "/" + std::string(4081, 'p'));
// The Cookie line of Lines("x", 0, 10).
const std::string TenX = "x0=v; x1=v; x2=v; x3=v; x4=v; x5=v; x6=v; x7=v; x8=v; x9=v";

// Line with Field after its six fields.
std::string WithField(const std::string &Line, const std::string &Field) {
  // Line must end in CRLF. The CRLF is taken off, Field added, and the CRLF put back, so the field
  // follows SECURE just as a stamp would.
  return Line.substr(0, Line.size() - 2) + Field + "\r\n";
}

// A Cookie line with each long value given as its letter and length.
std::string Brief(const std::string &CookieLine) {
  // Rest is consumed pair by pair, and the abbreviated pairs are collected in Out.
  std::string Out, Rest = CookieLine;
  // Past the last "; ", At is npos and the whole remainder goes; otherwise the pair and its "; "
  // go.
  for (size_t At; !Rest.empty(); Rest.erase(0, At == std::string::npos ? Rest.size() : At + 2)) {
    At = Rest.find("; ");
    const std::string Pair = Rest.substr(0, At);
    // The first pair, "Cookie: a=1", keeps the prefix inside it. It is short and is copied
    // unchanged.
    const size_t Eq = Pair.find('=');
    // A value of more than 16 characters becomes its first character, '*' and its length: "long="
    // with 4092 v's gives "long=v*4092". Shorter pairs are copied as they are.
    Out += (Out.empty() ? "" : "; ") +
           (Eq != std::string::npos && Pair.size() - Eq > 17
                ? Pair.substr(0, Eq + 2) + "*" + std::to_string(Pair.size() - Eq - 1)
                : Pair);
  }
  return Out;
}

struct TStampStep {
  // The host that replies or is requested.
  std::string Host;
  std::string SetCookies;  // a reply's Set-Cookie lines; empty for a request
  // Compared with the Brief of the Cookie line, and only for requests to Host.
  std::string Sent;        // for a request to Host: its Cookie line, Brief; "" for one elsewhere
};
struct TStampCase {
  const char *Name;
  std::string Before;  // the file; "" for none
  std::vector<TStampStep> Steps;
};
void PrintTo(const TStampCase &C, std::ostream *Out) { *Out << C.Name; }

class CreationStamps : public Cookies, public ::testing::WithParamInterface<TStampCase> {};

// Every cookie line carries one stamp, no two alike, and Host's cookies in
// the order of their stamps make the Cookie line: the order of creation holds
// for the longest lines too, in memory and read back.
TEST_P(CreationStamps, OrderTheCookieLineWhateverTheLinesLength) {
  const TStampCase &C = GetParam();
  // An empty Before means no file when the steps begin.
  if (!C.Before.empty())
    WriteCookies(C.Before);
  for (size_t I = 0; I < C.Steps.size(); ++I) {
    const TStampStep &S = C.Steps[I];
    SCOPED_TRACE("step " + std::to_string(I));
    if (!S.SetCookies.empty()) {
      // A reply step; its "\r\n" closes the headers.
      kv::ParseSetCookies(Status + S.SetCookies + "\r\n", S.Host);
      continue;
    }
    // A request to Host or elsewhere; each writes the file back, which the checks below read.
    const std::string Sent = Request(S.Host);
    // Only a request to Host has a line to check; one elsewhere only rewrites the file.
    if (S.Host == Host) {
      EXPECT_EQ(Brief(Sent), S.Sent);
    }
    // The request wrote the file back, every line stamped.
    const std::string Written = RawFile();
    // Ordered by the stamp's numeric value, so walking it gives creation order. Stamps holds every
    // line's stamp, whatever its domain, so a repeat anywhere is caught.
    std::map<unsigned long long, std::string> ByStamp;
    std::set<std::string> Stamps;
    // Lines are split at CRLF; text after the last CRLF is not checked.
    for (size_t Start = 0, End; (End = Written.find("\r\n", Start)) != std::string::npos; Start = End + 2) {
      const std::string L = Written.substr(Start, End - Start);
      const kv::TCookie Cookie = kv::ParseCookieLine(L);
      // A nameless line is no cookie and needs no stamp.
      if (Cookie.Name.empty())
        continue;
      size_t Fields = 0;
      // Counts every CREATED tag in the line: a stamp left beside a new one would show up here as
      // two.
      for (size_t At = L.find("<CREATED>"); At != std::string::npos; At = L.find("<CREATED>", At + 1))
        ++Fields;
      // The message shows the line from SECURE on, where the stamps sit, and leaves out a value
      // that may be 4 KB long.
      EXPECT_EQ(Fields, 1u) << Cookie.Name << ": " << L.substr(L.rfind("</SECURE>"));
      // ASSERT, since stoull below would throw on an empty stamp.
      ASSERT_FALSE(Cookie.Created.empty()) << Cookie.Name << " has no stamp";
      // insert's second member is false when the stamp is already in the set.
      EXPECT_TRUE(Stamps.insert(Cookie.Created).second) << "stamp " << Cookie.Created << " twice";
      // Only the cookies Host would be sent join the expected line.
      if (kv::CookieDomainMatches(Cookie.Domain, Host))
        ByStamp.emplace(std::stoull(Cookie.Created), Cookie.Name + "=" + Cookie.Value);
    }
    std::string ByCreation;
    for (const auto &[Stamp, Pair] : ByStamp)
      ByCreation += (ByCreation.empty() ? "" : "; ") + Pair;
    // The Cookie line must equal Host's cookies taken in stamp order, long values abbreviated on
    // both sides.
    EXPECT_EQ(Brief(kv::GetCookieLine(Host)), "Cookie: " + Brief(ByCreation));
  }
}

// Long cookies at both bounds are stamped and ordered like short ones, whether new, replaced or
// replacing a short one. Unstamped lines of an earlier file are numbered in their file order,
// before the long line. A counter at its largest forces renumbering before n=1 is stamped. Stamps
// 0, x, two fields and "0013" are each replaced by a single fresh one, and a, b, c, d keep their
// file order.
INSTANTIATE_TEST_SUITE_P(
    Cookies, CreationStamps,
    ::testing::Values(
        TStampCase{"ANewLongCookieComesAfterOlderOnes", "",
                   {{Host, "Set-Cookie: a=1\r\nSet-Cookie: b=1\r\n", ""},
                    {Host, LongSetCookie("long", 'v'), ""},
                    {Host, "", "Cookie: a=1; b=1; long=v*4092"}}},
        TStampCase{"AReplacedLongCookieKeepsItsPlace", "",
                   {{Host, "Set-Cookie: a=1\r\n", ""},
                    {Host, LongSetCookie("long", 'v'), ""},
                    {Host, "Set-Cookie: b=1\r\n", ""},
                    {Host, "", "Cookie: a=1; long=v*4092; b=1"},
                    {Host, LongSetCookie("long", 'w'), ""},
                    {Host, "", "Cookie: a=1; long=w*4092; b=1"}}},
        TStampCase{"ACookieReplacedByALongOneKeepsItsPlace", "",
                   {{Host,
                     "Set-Cookie: a=1\r\nSet-Cookie: b=1; path=/" + std::string(4081, 'p') +
                         "\r\nSet-Cookie: c=1\r\n",
                     ""},
                    {Host, LongSetCookie("b", 'v'), ""},
                    {Host, "", "Cookie: a=1; b=v*4095; c=1"}}},
        // The long line is stamped 1 beside an earlier version's lines; they
        // are stamped before it when the file is renumbered.
        TStampCase{"StampsRenumberedWithALongLinePresent", Lines("x", 0, 10),
                   {{Host, LongSetCookie("long", 'v', 20), ""},
                    {Host, "", "Cookie: " + TenX + "; long=v*4092"},
                    {Host, "", "Cookie: " + TenX + "; long=v*4092"}}},
        // The same when the counter has run out as a new cookie comes.
        TStampCase{"StampsRenumberedAtTheirLargestWithALongLinePresent",
                   Lines("x", 0, 10) +
                       WithField(Line("long", std::string(4092, 'v'), "/", "/" + std::string(4081 - 20, 'p')),
                                 "<CREATED>5</CREATED>") +
                       WithField(Line("z", "1"), "<CREATED>999999999999999999</CREATED>"),
                   {{Host, "Set-Cookie: n=1\r\n", ""},
                    {Host, "", "Cookie: " + TenX + "; long=v*4092; z=1; n=1"}}},
        TStampCase{"ALongCookieKeepsItsPlaceWhenTheFileIsRewritten", "",
                   {{Host, "Set-Cookie: a=1\r\n", ""},
                    {Host, LongSetCookie("long", 'v'), ""},
                    {"other.test", "Set-Cookie: o=1\r\n", ""},
                    {Host, "Set-Cookie: b=1\r\n", ""},
                    {Host, "", "Cookie: a=1; long=v*4092; b=1"},
                    {"other.test", "", ""},
                    {Host, "", "Cookie: a=1; long=v*4092; b=1"}}},
        TStampCase{"AnEarlierFilesLongLineIsStampedInItsPlace", Line("a", "1") + LongLine + Line("b", "1"),
                   {{Host, "", "Cookie: a=1; long=v*4092; b=1"},
                    {Host, "", "Cookie: a=1; long=v*4092; b=1"}}},
        // Stamp fields that do not read, or read otherwise than written, are
        // not left beside the stamp a line gets.
        TStampCase{"StampsThatDoNotReadAreWrittenAnew",
                   WithField(Line("a", "1"), "<CREATED>0</CREATED>") +
                       WithField(Line("b", "1"), "<CREATED>x</CREATED>") +
                       WithField(Line("c", "1"), "<CREATED>7</CREATED><CREATED>12</CREATED>") +
                       WithField(Line("d", "1"), "<CREATED>0013</CREATED>"),
                   {{Host, "", "Cookie: a=1; b=1; c=1; d=1"}, {Host, "", "Cookie: a=1; b=1; c=1; d=1"}}}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// The previous release's reader: a line longer than its six tags and two
// full halves goes; a tag of the six that opens twice makes no cookie;
// otherwise it takes the six fields and nothing else.
std::vector<kv::TCookie> ReadAsThePreviousRelease(const std::string &File) {
  // The longest line ReadAsThePreviousRelease takes: an empty cookie's tags plus MaxCookieText and
  // MaxCookieAttributes. Any longer line is skipped whole.
  const size_t Longest = kv::CookieLine(kv::TCookie{}).size() + kv::MaxCookieText + kv::MaxCookieAttributes;
  std::vector<kv::TCookie> Read;
  for (size_t Start = 0, End; (End = File.find("\r\n", Start)) != std::string::npos; Start = End + 2) {
    // Lines are split at CRLF; text after the last CRLF is not read.
    const std::string L = File.substr(Start, End - Start);
    if (L.size() > Longest)
      continue;
    bool Twice = false;
    // Each of the six opening tags is searched for once more after its first place, in its exact
    // letter case. CREATED is not among them, so a stamp does not count here.
    for (const std::string Tag : {"<NAME>", "<VALUE>", "<EXPIRES>", "<PATH>", "<DOMAIN>", "<SECURE>"})
      Twice = Twice || (L.find(Tag) != std::string::npos && L.find(Tag, L.find(Tag) + 1) != std::string::npos);
    if (Twice)
      continue;
    // The six fields between their tags, in TCookie's order. Anything after SECURE, such as a
    // stamp, is passed over, and Created stays empty.
    Read.push_back(kv::TCookie{::GetTextBetween(L, "<NAME>", "</NAME>"), ::GetTextBetween(L, "<VALUE>", "</VALUE>"),
                               ::GetTextBetween(L, "<EXPIRES>", "</EXPIRES>"), ::GetTextBetween(L, "<PATH>", "</PATH>"),
                               ::GetTextBetween(L, "<DOMAIN>", "</DOMAIN>"), ::GetTextBetween(L, "<SECURE>", "</SECURE>")});
  }
  return Read;
}

// What a file of this version holds reads the same with the previous
// release's rules: the creation stamps are passed over, and a long cookie is
// kept whole. That release takes no line longer than the six fields can be,
// so this is the longest whose stamp (<CREATED>5</CREATED>) still fits.
TEST_F(Cookies, TheFileReadsAsThePreviousReleaseReadsIt) {
  // Name and value take 4096 bytes and the other fields 4076. That is 20 short of the bound,
  // exactly the length of "<CREATED>5</CREATED>", so the stamped line still fits within Longest.
  const std::string Largest =
      "Set-Cookie: n=" + std::string(4095, 'v') + "; path=/" + std::string(4081 - 20, 'p') + "\r\n";
  // Two unstamped lines, one of another domain, as a file from before stamps would hold them.
  WriteCookies(Line("old", "1") + Line("o", "1", "/", "/", "other.test"));
  kv::ParseSetCookies(Status + "Set-Cookie: a=1\r\nSet-Cookie: b=1; Domain=shop.test\r\n\r\n", Host);
  // Also rewrites the file, so every line gets its stamp.
  EXPECT_TRUE(kv::CookieHostKnown(Host));
  // a=2 replaces a, and the longest stampable cookie joins them.
  kv::ParseSetCookies(Status + "Set-Cookie: a=2\r\n" + Largest + "\r\n", Host);
  // A second rewrite, made for the other host.
  EXPECT_TRUE(kv::CookieHostKnown("other.test"));
  const std::string Stored = RawFile();
  // Without stamps, the comparison below would prove nothing about them.
  ASSERT_NE(Stored.find("<CREATED>"), std::string::npos) << "the file holds stamps";
  std::vector<std::string> Old, New;
  for (const kv::TCookie &C : ReadAsThePreviousRelease(Stored))
    Old.push_back(C.Name + "=" + C.Value + " " + C.Expires + " " + C.Path + " " + C.Domain + " " + C.Secure);
  // The same lines read by this version's parser.
  for (size_t Start = 0, End; (End = Stored.find("\r\n", Start)) != std::string::npos; Start = End + 2) {
    const kv::TCookie C = kv::ParseCookieLine(Stored.substr(Start, End - Start));
    New.push_back(C.Name + "=" + C.Value + " " + C.Expires + " " + C.Path + " " + C.Domain + " " + C.Secure);
  }
  // Both readers give the same cookies, in the same order, field for field.
  EXPECT_EQ(Old, New);
  // old, o, a, b and n: no line was skipped by either reader.
  EXPECT_EQ(New.size(), 5u);
}

// A Max-Age is kept as the date it gives, in the form the file's readers take.
TEST_F(Cookies, MaxAgeIsStoredAsTheDateItGives) {
  const struct {
    const char *Name;
    std::string Reply;
    double FromNow;  // days; the stored date within a minute of it
  } Rows[] = {{"a minute", "Set-Cookie: a=1; Max-Age=60; expires=Fri, 01-Jan-2100 00:00:00 GMT\r\n", 60.0 / 86400},
              {"leading zeros", "Set-Cookie: a=1; Max-Age=000120\r\n", 120.0 / 86400},
              {"beyond any clock", "Set-Cookie: a=1; Max-Age=99999999999999999999999\r\n", 100.0 * 366},
              {"not a number: the expiry holds", "Set-Cookie: a=1; Max-Age=1e3; expires=Fri, 01-Jan-2100 00:00:00 GMT\r\n",
               -1}};
  for (const auto &Row : Rows) {
    SCOPED_TRACE(Row.Name);
    // Each row starts without a file, so the stored line is the first one.
    std::filesystem::remove(FilePath());
    kv::ParseSetCookies(Status + Row.Reply + "\r\n", Host);
    const std::string Stored = File();
    kv::TDateTime At = 0;
    // The first line's EXPIRES must read as a cookie date, so a Max-Age is never stored as a bare
    // count of seconds.
    ASSERT_TRUE(kv::ParseCookieExpiry(kv::ParseCookieLine(Stored.substr(0, Stored.find("\r\n"))).Expires, At))
        << Stored;
    kv::TDateTime Expected;
    if (Row.FromNow < 0)
      ASSERT_TRUE(kv::TryEncodeDate(2100, 1, 1, Expected));
    else
      Expected = kv::NowUTC() + Row.FromNow;
    // 1/1440 of a day is one minute.
    EXPECT_NEAR(At, Expected, 1.0 / 1440) << Stored;
    // A stored date still to come is sent.
    EXPECT_EQ(kv::GetCookieLine(Host), "Cookie: a=1");
  }
}

// The file is private whatever becomes of a write: one that fails leaves it
// 0600 all the same (0400 where it is read-only) with its lines, and one that
// root makes for a user's folder leaves it the user's.
TEST_F(Cookies, TheFileStaysPrivateAndItsOwnersWhateverBecomesOfTheWrite) {
  // An owner id other than the test's, used only when running as root.
  const uid_t User = 4343;
  const struct {
    const char *Name;
    int Mode;
    bool ReadOnlyFolder, DiskFull, OtherOwner;
    int ModeAfter;
  } Rows[] = {{"a read-only file", 0444, false, false, false, 0400},
              {"a full disk", 0644, false, true, false, 0600},
              {"a folder that takes no new name, on a full disk", 0644, true, true, false, 0600},
              {"another user's file, written by root", 0644, false, false, true, 0600}};
  std::string Skipped;
  for (const auto &Row : Rows) {
    SCOPED_TRACE(Row.Name);
    // Only root can chown to another user, so without root this row is skipped and named.
    if (Row.OtherOwner && geteuid() != 0) {
      Skipped += std::string(Row.Name) + " (only root writes another user's file); ";
      continue;
    }
    std::filesystem::remove(FilePath());
    WriteCookies(Line("sid", "s"));
    // Set after writing, so the file starts with the case's mode, not the one WriteFile gave it.
    chmod(FilePath().c_str(), static_cast<mode_t>(Row.Mode));
    if (Row.OtherOwner) {
      ASSERT_EQ(chown(FilePath().c_str(), User, User), 0);
    }
    // A read-only file or a full disk makes the write fail. As root, another user's file is
    // written.
    const bool Fails = Row.Mode == 0444 || Row.DiskFull;
    {
      // Lock and Full are released at the end of the block, before the checks read the file.
      std::unique_ptr<kvtest::TUnwritableFolder> Lock;
      if (Row.ReadOnlyFolder) {
        Lock = std::make_unique<kvtest::TUnwritableFolder>(Env / "windows");
        // Where Holds is false the folder does not keep this user out, so the row cannot show what
        // it means to.
        if (!Lock->Holds()) {
          Skipped += std::string(Row.Name) + " (folder permissions do not bind this user); ";
          continue;
        }
      }
      std::unique_ptr<TFullDisk> Full;
      if (Row.DiskFull)
        Full = std::make_unique<TFullDisk>(64);
      // A 200-byte value, so the new line exceeds the 64-byte limit even alone.
      const std::string Reply = Status + "Set-Cookie: n=" + std::string(200, 'v') + "\r\n\r\n";
      if (Fails)
        EXPECT_THROW(kv::ParseSetCookies(Reply, Host), kv::EInOutError);
      else
        EXPECT_NO_THROW(kv::ParseSetCookies(Reply, Host));
    }
    // The mode is checked even after a failed write.
    EXPECT_EQ(kvtest::ModeOf(FilePath()), Row.ModeAfter);
    // n is in the file exactly when the write did not fail.
    EXPECT_EQ(File().find("<NAME>n</NAME>") != std::string::npos, !Fails);
    // In every row the old sid line is still first: a failed write leaves the old contents in
    // place.
    EXPECT_EQ(File().rfind(Line("sid", "s"), 0), 0u) << "the old lines stay";
    struct stat St;
    ASSERT_EQ(stat(FilePath().c_str(), &St), 0);
    // Owner and group stay those of the file before the write: the user's after root's write, and
    // the test's own otherwise.
    EXPECT_EQ(St.st_uid, Row.OtherOwner ? User : geteuid());
    EXPECT_EQ(St.st_gid, Row.OtherOwner ? User : getegid());
  }
  // Reports the rows that could not run in this environment, after the others passed.
  if (!Skipped.empty())
    GTEST_SKIP() << "the other rows passed; not tested here: " << Skipped;
}

}  // namespace
