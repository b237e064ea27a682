/*
 * Rotates advertising banners in two GIF images, fetching each picture through a download callback
 * and driving the rotation with a timer. LoadAdverts builds the list: entry 0 asks the server for
 * a banner at a numbered position, and the rest are adverts of the catalogue sites the settings
 * allow. Each timer tick stops the timer and starts a chain: a page fetch yields a GIF name, an
 * image fetch fills banner 1, then the server's position-2 banner fills banner 2. Every end of the
 * chain, good or failed, starts the timer again. Tickets in a process-wide map match each callback
 * to its TAdverts and advert, so a callback that arrives after the owner is gone finds nothing.
 */
#include "client/server/uAdverts.h"

#include <QEvent>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QToolTip>
#include <QWidget>

#include <map>
#include <random>

#include "client/server/uServer.h"
#include "client/uCatalogue.h"
#include "common/Common.h"
#include "components/GIFImage.h"
#include "platform/Paths.h"
#include "platform/AtomicFile.h"
#include "platform/SavedFile.h"
#include "platform/SysUtils.h"
#include "platform/gui/PlainText.h"
#include "platform/qt/Codepage.h"

using namespace kv;

namespace {

// Every page fetch writes to this fixed file name in the program folder, and ReadAdvertPage
// deletes the file after reading it.
const char *const AdvertPageFile = "Ad.AdH";

// Owner is a plain pointer, valid only while its entry exists, because the destructor erases its
// entries. Advert is shared so that it outlives a LoadAdverts that clears the list while a chain
// is running.
struct TPendingFetch {
  TAdverts *Owner;
  std::shared_ptr<TAdObject> Advert;
};

// Every fetch under way by its ticket, the user data the library hands back.
std::map<intptr_t, TPendingFetch> &PendingFetches() {
  static std::map<intptr_t, TPendingFetch> Pending;
  return Pending;
}
// It is incremented before use, so tickets start at 1 and 0 is never issued.
intptr_t NextTicket = 0;

// CR, LF and CRLF each end a line; blank lines between breaks are kept and a trailing break adds
// none. For example, "a\r\n\nb\n" gives a, an empty line, and b.
std::vector<std::string> SplitLines(const std::string &Text) {
  std::vector<std::string> Lines;
  size_t Start = 0;
  while (Start < Text.size()) {
    size_t End = Text.find_first_of("\r\n", Start);
    if (End == std::string::npos) {
      Lines.push_back(Text.substr(Start));
      break;
    }
    Lines.push_back(Text.substr(Start, End - Start));
    Start = End + (Text[End] == '\r' && End + 1 < Text.size() && Text[End + 1] == '\n' ? 2 : 1);
  }
  return Lines;
}

std::string PositionDigit(int Position) { return IntToStr(Position); }

}  // namespace

// Takes the quoted value around the first .GIF, matched case-insensitively: the nearest quote of
// either kind before it and the same quote after it, so src='ads/x.gif' gives ads/x.gif. No .GIF,
// or a quote with no match, gives an empty name; a non-empty result always holds .GIF.
std::string ExtractGifName(const std::string &Line) {
  const size_t P = UpperCase(Line).find(".GIF");
  if (P == std::string::npos)
    return "";
  const size_t Open = Line.find_last_of("\"'", P);
  if (Open == std::string::npos)
    return "";
  const size_t Close = Line.find(Line[Open], P);
  if (Close == std::string::npos)
    return "";
  return Line.substr(Open + 1, Close - Open - 1);
}

std::string ReadAdvertText(const std::string &Page, std::string &ClickURL) {
  std::string Joined, Picture;
  bool Found = false;
  // Lines are joined without separators so that a link split over lines is still found. The
  // picture comes only from the first line naming .GIF, even when no name can be taken from that
  // line.
  for (const std::string &Line : SplitLines(Page)) {
    Joined += Line;
    if (!Found && UpperCase(Line).find(".GIF") != std::string::npos) {
      Picture = ExtractGifName(Line);
      Found = true;
    }
  }
  ClickURL = ChopLineOut(Joined, "href='", "'>");
  return Picture;
}

// Adapts the global Catalogue's entry points to TAdvertSites. Each call checks its entry point
// first, so a missing one gives 0 sites, no advert, empty text or false.
TAdvertSites CatalogueAdvertSites() {
  auto Text = [](primary::TGetSiteText TCatalogue::*Entry) {
    return [Entry](int Site) {
      std::string Result;
      if (Catalogue.*Entry)
        (Catalogue.*Entry)(Result, Site);
      return Result;
    };
  };
  TAdvertSites S;
  S.NumberSites = [] { return Catalogue.GetNumberSites ? int(Catalogue.GetNumberSites()) : 0; };
  S.HasAdvert = [](int Site) { return Catalogue.SiteHasAdvert && Catalogue.SiteHasAdvert(Site); };
  S.Advert = Text(&TCatalogue::GetSiteAdvert);
  S.URL = Text(&TCatalogue::GetSiteURL);
  S.Location = Text(&TCatalogue::GetSiteLocation);
  S.SecuredBasic = [](int Site) { return Catalogue.GetSiteSecurity && Catalogue.GetSiteSecurity(Site) == secBasic; };
  S.HasCategory = [](int Site, const std::string &Category) {
    return Catalogue.SiteHasCategory && Catalogue.SiteHasCategory(Site, Category);
  };
  return S;
}

TAdverts::TAdverts(const TWorkingSettings &Settings, TAdvertSites Sites, TAdvertEvents Events, QWidget *Panel1,
                   QWidget *Panel2, QObject *Owner)
    : QObject(Owner), FSettings(Settings), FSites(std::move(Sites)), FEvents(std::move(Events)) {
  gifBanner1 = new TPellGifImage(Panel1);
  gifBanner1->setObjectName("gifBanner1");
  gifBanner2 = new TPellGifImage(Panel2);
  gifBanner2->setObjectName("gifBanner2");
  // Both banners route their tooltips and clicks through eventFilter.
  for (TPellGifImage *G : {gifBanner1, gifBanner2})
    G->installEventFilter(this);
  timBanner = new QTimer(this);
  timBanner->setObjectName("timBanner");
  // The timer is not started here; the first tick comes only after EnableTimer, or a finished
  // chain, starts it.
  timBanner->setInterval(15000);
  connect(timBanner, &QTimer::timeout, this, [this] { timBannerTimer(); });
}

TAdverts::~TAdverts() {
  timBanner->stop();
  // Late callbacks of this owner's fetches find nothing.
  auto &Pending = PendingFetches();
  // Erasing this owner's entries makes TakeTicket report no owner, so a callback that arrives
  // after destruction is dropped.
  for (auto It = Pending.begin(); It != Pending.end();)
    It = It->second.Owner == this ? Pending.erase(It) : std::next(It);
}

size_t TAdverts::FetchesRunning() const {
  size_t N = 0;
  for (const auto &[Ticket, F] : PendingFetches())
    N += F.Owner == this;
  return N;
}

void TAdverts::LoadAdverts() {
  // Adverts of a chain still running stay alive in its pending fetch.
  FAdverts.clear();
  auto Server = std::make_shared<TAdObject>();
  // The URL ends at banner_position=, and each fetch appends the position digit: 1 for banner 1, 2
  // for banner 2.
  Server->URL = ServerHost() + "/kv_client/kvbanners.asp?customer_id=" +
                HTTPEncode(FEvents.CustomerID ? FEvents.CustomerID() : std::string()) + "&banner_position=";
  Server->ClickURL = MakerHostName;
  Server->Secured = true;
  Server->User = ClientUser;
  Server->Password = ClientPassword;
  Server->DisplayTime = 15000;
  FAdverts.push_back(Server);
  // With merchant messages off, only the server entry is kept, so a tick never finds a site to
  // pick.
  if (!FSettings.MerchantMessages)
    return;
  const int Count = FSites.NumberSites ? FSites.NumberSites() : 0;
  for (int Site = 0; Site < Count; ++Site) {
    if (!SiteAdvertAllowed(Site))
      continue;
    std::string Picture, ClickURL;
    // This is the default display time handed to ParseAdvert, the same 15 s as the server entry.
    int Time = 15000;
    ParseAdvert(FSites.Advert ? FSites.Advert(Site) : std::string(), Picture, ClickURL, Time);
    auto Ad = std::make_shared<TAdObject>();
    Ad->URL = Picture;
    Ad->ClickURL = !ClickURL.empty() ? ClickURL : (FSites.URL ? FSites.URL(Site) : std::string());
    Ad->Secured = FSites.SecuredBasic && FSites.SecuredBasic(Site);
    Ad->DisplayTime = Time;
    FAdverts.push_back(Ad);
  }
}

bool TAdverts::SiteAdvertAllowed(int Site) const {
  if (!FSites.HasAdvert || !FSites.HasAdvert(Site))
    return false;
  if (FSettings.FindLocalSites && (!FSites.Location || FSites.Location(Site) != FSettings.LocalCountryCode))
    return false;
  // Only an enabled value of exactly 1 passes, and a site beyond the SiteEnabled list is excluded.
  if (Site < 0 || Site >= static_cast<int>(FSettings.SiteEnabled.size()) || FSettings.SiteEnabled[Site] != 1)
    return false;
  // Category 0 means no category filter; any higher index requires the site to carry that
  // category's text.
  const int Category = FEvents.CategoryIndex ? FEvents.CategoryIndex() : 0;
  if (Category > 0)
    return FSites.HasCategory && FSites.HasCategory(Site, FEvents.CategoryText ? FEvents.CategoryText() : "");
  return true;
}

// Returns a value from 0 to Range - 1. FEvents.Random replaces the generator when it is set, and a
// range of zero or less gives 0.
int TAdverts::Random(int Range) const {
  if (Range <= 0)
    return 0;
  if (FEvents.Random)
    return FEvents.Random(Range);
  static std::mt19937 Generator{std::random_device{}()};
  return std::uniform_int_distribution<int>(0, Range - 1)(Generator);
}

void TAdverts::timBannerTimer() {
  if (FEvents.Stopping && FEvents.Stopping()) {
    timBanner->stop();
    return;
  }
  const int N = static_cast<int>(FAdverts.size());
  if (N == 0)
    return;
  int Index;
  // With BannerTips on, ticks alternate between the server entry and a random site; without it,
  // every tick picks a site.
  if (!FSettings.BannerTips || BannerRotating) {
    // With only the server banner there is no site advert to find.
    Index = N > 1 ? 1 + Random(N - 1) : N;
    BannerRotating = false;
  } else {
    BannerRotating = true;
    Index = 0;
  }
  // With N == 1 the pick is 1, past the end, so that tick fetches nothing and the timer keeps
  // running. With N == 4, a site pick is 1 + (0 to 2), that is 1 to 3.
  if (Index >= N)
    return;
  // Each chain begins with banner 1.
  FPosition = 1;
  // Off before the fetch: a fetch that fails at once switches it on again.
  timBanner->stop();
  const std::shared_ptr<TAdObject> Advert = FAdverts[Index];
  // The server entry gets position digit 1; a site advert's URL is used as it was parsed.
  FetchAdvert(Advert, Index == 0 ? Advert->URL + PositionDigit(1) : Advert->URL);
}

void TAdverts::EnableTimer() { timBanner->start(); }

void TAdverts::FetchAdvert(const std::shared_ptr<TAdObject> &Advert, const std::string &URL) {
  // An advert with an empty URL ends the chain at once and restarts the timer.
  if (!Advert || Advert->URL.empty()) {
    EnableTimer();
    return;
  }
  // A URL naming .GIF is downloaded as the picture for the current position, into Addwn1.sys or
  // Addwn2.sys. Anything else is fetched as a page that names the picture.
  if (UpperCase(URL).find(".GIF") != std::string::npos)
    Fetch(Advert, URL, FEvents.ProgramDir + "Addwn" + PositionDigit(FPosition) + ".sys", ImageDone,
          kv::limits::AdvertPicture);
  else
    Fetch(Advert, URL, FEvents.ProgramDir + AdvertPageFile, PageDone, kv::limits::AdvertPage);
}

void TAdverts::Fetch(const std::shared_ptr<TAdObject> &Advert, const std::string &URL, const std::string &File,
                     TGetFileDoneProc Done, const kv::TConversationLimits &Limits) {
  // Without a download callback the chain ends here and the timer restarts.
  if (!FEvents.GetFile) {
    EnableTimer();
    return;
  }
  const intptr_t Ticket = ++NextTicket;
  // The ticket is registered before GetFile is called, so a callback made from inside GetFile
  // already finds it.
  PendingFetches()[Ticket] = TPendingFetch{this, Advert};
  const TProxySettings P = FEvents.Proxy ? FEvents.Proxy() : TProxySettings{};
  const std::string Target = ResolvePath(File);
  // A fetch takes its group's limits when it starts.
  SetFetchLimits(FEvents.SetFileGroupLimits, fgAdverts, Limits);
  FEvents.GetFile(URL.c_str(), Target.c_str(), "", "", Advert->User.c_str(), Advert->Password.c_str(),
                  P.ProxyServer.c_str(), P.ProxyPort.c_str(), P.ProxyUserName.c_str(), P.ProxyPassword.c_str(), Done,
                  P.UseProxy, Ticket, fgAdverts);
}

// Removes the entry, so each ticket is answered only once; an unknown or already-used ticket
// yields a null owner and a null advert.
std::shared_ptr<TAdObject> TAdverts::TakeTicket(intptr_t Ticket, TAdverts *&Owner) {
  auto &Pending = PendingFetches();
  auto It = Pending.find(Ticket);
  if (It == Pending.end()) {
    Owner = nullptr;
    return nullptr;
  }
  Owner = It->second.Owner;
  std::shared_ptr<TAdObject> Advert = std::move(It->second.Advert);
  Pending.erase(It);
  return Advert;
}

// This completion callback is handed to GetFile; the ticket is its only link back to the object.
void TAdverts::PageDone(int32_t Success, intptr_t Ticket) {
  TAdverts *Owner = nullptr;
  const std::shared_ptr<TAdObject> Advert = TakeTicket(Ticket, Owner);
  if (Owner)
    Owner->AdvertPageFetched(Success != 0, Advert);
}

void TAdverts::ImageDone(int32_t Success, intptr_t Ticket) {
  TAdverts *Owner = nullptr;
  const std::shared_ptr<TAdObject> Advert = TakeTicket(Ticket, Owner);
  if (Owner)
    Owner->AdvertImageFetched(Success != 0, Advert);
}

void TAdverts::AdvertPageFetched(bool Success, const std::shared_ptr<TAdObject> &Advert) {
  if (!Success) {
    EnableTimer();
    return;
  }
  // A non-empty picture name always holds .GIF, so the next fetch is an image for the same advert.
  const std::string Picture = ReadAdvertPage();
  if (!Picture.empty())
    FetchAdvert(Advert, Picture);
  else
    EnableTimer();
}

std::string TAdverts::ReadAdvertPage() {
  const std::string Path = ResolvePath(FEvents.ProgramDir + AdvertPageFile);
  std::string Page, ClickURL;
  const bool Read = ReadFileToString(Path, Page);
  const std::string Picture = Read ? ReadAdvertText(Page, ClickURL) : std::string();
  // The click address found in the page is stored on entry 0, the server's. The page file is
  // removed whether or not it could be read.
  if (Read && !FAdverts.empty())
    FAdverts[0]->ClickURL = ClickURL;
  if (FileExists(Path))
    DeleteFile(Path);
  return Picture;
}

void TAdverts::AdvertImageFetched(bool Success, const std::shared_ptr<TAdObject> &Advert) {
  if (!Success) {
    // The rotation goes on with the next turn instead of stopping until the
    // next search.
    EnableTimer();
    return;
  }
  const std::string Digit = PositionDigit(FPosition);
  const std::string Downloaded = ResolvePath(FEvents.ProgramDir + "Addwn" + Digit + ".sys");
  const std::string Shown = ResolvePath(FEvents.ProgramDir + "Ad" + Digit + ".sys");
  // If the download left no file, whatever Ad file already exists for this position is loaded
  // instead.
  if (FileExists(Downloaded))
    CopyFile(Downloaded, Shown, false);
  // A picture that will not load is passed over, so the chain still moves on.
  try {
    TPellGifImage *Banner = FPosition == 1 ? gifBanner1 : gifBanner2;
    Banner->LoadFromFile(Shown);
    Banner->SetAnimate(true);
    Banner->setToolTip(FromAnsi(Advert->ClickURL));
    // The address is saved per position, as ClickURL1 or ClickURL2 under Banner.
    WriteSettingString("Banner", "ClickURL" + Digit, Advert->ClickURL);
  } catch (...) {
  }
  // After banner 1, the server's position-2 banner always follows, whether banner 1 came from the
  // server or from a site.
  if (FPosition == 1) {
    FPosition = 2;
    if (FAdverts.empty()) {
      EnableTimer();
      return;
    }
    const std::shared_ptr<TAdObject> Server = FAdverts[0];
    FetchAdvert(Server, Server->URL + PositionDigit(2));
    return;
  }
  // The chain's last advert sets the wait before the next tick, at least 1 ms; stopping and
  // starting restarts the countdown from now.
  timBanner->setInterval(std::max(Advert->DisplayTime, 1));
  timBanner->stop();
  timBanner->start();
}

void TAdverts::Click(TPellGifImage *Banner) {
  const std::string Hint = ToAnsi(Banner->toolTip());
  if (!Hint.empty() && FEvents.OpenURL)
    FEvents.OpenURL("http://" + Hint);
}

void TAdverts::gifBanner1Click() { Click(gifBanner1); }
void TAdverts::gifBanner2Click() { Click(gifBanner2); }

void TAdverts::LoadClickURLs() {
  gifBanner1->setToolTip(FromAnsi(FSettings.ClickURL1));
  gifBanner2->setToolTip(FromAnsi(FSettings.ClickURL2));
}

bool TAdverts::eventFilter(QObject *Watched, QEvent *Event) {
  // A banner's hint is its click address, from outside: shown as it is.
  if (Event->type() == QEvent::ToolTip && (Watched == gifBanner1 || Watched == gifBanner2)) {
    auto *Banner = static_cast<QWidget *>(Watched);
    if (Banner->toolTip().isEmpty())
      QToolTip::hideText();
    else
      QToolTip::showText(static_cast<QHelpEvent *>(Event)->globalPos(), PlainHint(Banner->toolTip()), Banner);
    // Returning true consumes the tooltip event, so Qt does not show the tooltip a second time.
    return true;
  }
  // A left-button release on a banner counts as a click, and the event still goes on to the base
  // filter.
  if (Event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent *>(Event)->button() == Qt::LeftButton) {
    if (Watched == gifBanner1)
      gifBanner1Click();
    else if (Watched == gifBanner2)
      gifBanner2Click();
  }
  return QObject::eventFilter(Watched, Event);
}
