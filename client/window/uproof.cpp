/*
 * Builds the client's main window and connects it to the helper objects that do the work. The
 * constructor lays out the menus, the toolbar, the search row, the banners, the status area, the
 * result list, the debug memo, the status bar and the timers. It then creates the command, export,
 * print and advert objects, each given an event struct of callbacks into the window. FormCreate
 * binds the catalogue and, only if that succeeds, creates the update check, the server session and
 * the search engine, then starts the timers and sets Created. The first show posts WM_STARTUP,
 * which checks the connection and logs on; closing sets Closing and waits for open sessions, and
 * FormDestroy then releases the helpers in a fixed order.
 */
#include "client/window/uproof.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <thread>

#include "client/window/FAbout.h"
#include "client/window/FGoSite.h"
#include "client/options/FAddit.h"
#include "client/options/uoptions.h"
#include "client/window/FStat.h"
#include "client/window/uBrowser.h"
#include "client/output/uExport.h"
#include "client/output/uPrintCommands.h"
#include "client/window/uCommands.h"
#include "client/window/uFindDialog.h"
#include "client/window/uFontFit.h"
#include "client/window/uSortColumns.h"
#include "client/window/uWindowFit.h"
#include "client/uApplication.h"
#include "client/uCatalogue.h"
#include "client/server/UDown.h"
#include "client/server/uAdverts.h"
#include "client/server/uErrorConnecting.h"
#include "client/window/uHints.h"
#include "client/window/uHoverHint.h"
#include "client/window/uListPictures.h"
#include "client/search/uSearch.h"
#include "client/server/FSugSite.h"
#include "client/server/uServer.h"
#include "client/server/uServerTimeOuts.h"
#include "client/search/uTimeOuts.h"
#include "client/settings/uUserDetails.h"
#include "client/window/usplash.h"
#include "common/Common.h"
#include "components/GIFImage.h"
#include "components/replistv.h"
#include "net/MsgSocket.h"
#include "net/cTambSoc.h"
#include "platform/DateTime.h"
#include "platform/Dialogs.h"
#include "platform/FileSearch.h"
#include "platform/gui/Cursor.h"
#include "platform/gui/EditControls.h"
#include "platform/gui/ForeignWindow.h"
#include "platform/gui/PlainText.h"
#include "platform/Paths.h"
#include "platform/gui/Shell.h"
#include "platform/office/OfficeStandIns.h"
#include "platform/qt/Codepage.h"
#include "platform/qt/WindowSearch.h"

using namespace kv;

// The one main window. It is set in the constructor before FormCreate runs, so code reached from
// FormCreate can already see it. The destructor clears it only if it still points at that window.
TfrmMain *frmMain = nullptr;
// The class name and title the beacon in CreateHandle registers under. The title is also the fixed
// prefix SetStatus puts before each status text.
const char *const MainWindowClass = "TfrmMain";
const char *const MainWindowTitle = "Korvandel(tm)";

namespace {

// A text-only toolbar button. An empty Caption or Hint leaves that property unset rather than
// setting it to an empty string.
QToolButton *MakeButton(QWidget *Parent, const char *Name, const char *Caption, const char *Hint) {
  auto *B = new TToolbarButton(Parent, 56);
  B->setObjectName(Name);
  if (*Caption)
    B->setText(Caption);
  if (*Hint)
    B->setToolTip(Hint);
  B->setToolButtonStyle(Qt::ToolButtonTextOnly);
  return B;
}

// Adds a named action to Menu. The default empty ShortCut means the action gets no key sequence.
QAction *MakeItem(QMenu *Menu, const char *Name, const char *Caption, const char *ShortCut = "") {
  QAction *A = Menu->addAction(Caption);
  A->setObjectName(Name);
  if (*ShortCut)
    A->setShortcut(QKeySequence(ShortCut));
  return A;
}

}  // namespace

// A frameless tool-tip window holding one label. The owner supplies OnHintMouseMove to react when
// the mouse moves over the text.
TfrmHint::TfrmHint(QWidget *Owner) : QWidget(Owner, Qt::ToolTip | Qt::FramelessWindowHint) {
  setObjectName("frmHint");
  lblHint = PlainLabel(this);
  lblHint->setObjectName("lblHint");
  // The filter lets eventFilter see the label's mouse moves. Mouse tracking makes those moves
  // arrive even when no button is held.
  lblHint->installEventFilter(this);
  lblHint->setMouseTracking(true);
}

// Calls OnHintMouseMove only when it has been set. The event is never consumed: it always goes on
// to the base filter.
bool TfrmHint::eventFilter(QObject *Watched, QEvent *Event) {
  if (Watched == lblHint && Event->type() == QEvent::MouseMove && OnHintMouseMove)
    OnHintMouseMove();
  return QWidget::eventFilter(Watched, Event);
}

// The order of steps matters. FWindow must exist before BuildComponents, because CreateCommands
// asks for Handle(). BuildComponents creates Commands and Adverts, which CreateOutputCommands and
// FormCreate both use.
TfrmMain::TfrmMain(QWidget *Owner) : QMainWindow(Owner) {
  setObjectName("frmMain");
  setWindowTitle(MainWindowTitle);
  FWindow = std::make_unique<TMessageTarget>([this](TMessage &M) { WndProc(M); });
  // Used through the session's ShowErrorDialog callback. In a scripted run it shows a message box
  // and returns false; otherwise it returns the result of the connection-error form.
  ErrorConnectingDialog = [](bool AllowRetry) {
    // A scripted run has nobody to fill in the proxy form: report and give up.
    if (ScriptedDialogs()) {
      MessageBox("Unable to connect to the Korvandel server.", ApplicationTitle(), MB_OK | MB_ICONERROR);
      return false;
    }
    return RunErrorConnecting(AllowRetry);
  };
  BuildComponents();
  CreateOutputCommands();
  frmMain = this;
  FormCreate();
}

// FormDestroy runs first, while every member it releases still exists.
TfrmMain::~TfrmMain() {
  FormDestroy();
  if (frmMain == this)
    frmMain = nullptr;
}

void TfrmMain::BuildComponents() {
  mnuFile = menuBar()->addMenu("&File");
  mnuFileLoadPartNos = MakeItem(mnuFile, "mnuFileLoadPartNos", "&Import Part Numbers");
  mnuFileSaveResultsAs = MakeItem(mnuFile, "mnuFileSaveResultsAs", "&Export Search Results...");
  mnuExportItem = MakeItem(mnuFile, "mnuExportItem", "Export Item...");
  mnuExportLowestPrice = MakeItem(mnuFile, "mnuExportLowestPrice", "Export Lowest Price List...");
  mnuFile->addSeparator();
  mnuSuggestSite = MakeItem(mnuFile, "mnuSuggestSite", "&Submit a Shopping Site...");
  // Hidden until CreateServerSession connects it and shows it. The separator after it stays hidden
  // throughout.
  mnuSuggestSite->setVisible(false);
  mnuFile->addSeparator()->setVisible(false);
  mnuPrint = MakeItem(mnuFile, "mnuPrint", "&Print", "Ctrl+P");
  // mnuFileClick enables Print whenever the list has rows.
  mnuPrint->setEnabled(false);
  mnuPrinterSetup = MakeItem(mnuFile, "mnuPrinterSetup", "Printer Setup...");
  mnuFile->addSeparator();
  mnuExit = MakeItem(mnuFile, "mnuExit", "E&xit", "Ctrl+X");
  // close() leads to closeEvent and from there to FormClose.
  connect(mnuExit, &QAction::triggered, this, [this] { close(); });
  // Refreshes the enabled state of the File items each time the menu opens.
  connect(mnuFile, &QMenu::aboutToShow, this, [this] { mnuFileClick(); });

  mnuEdit = menuBar()->addMenu("&Edit");
  mnuCopy = MakeItem(mnuEdit, "mnuCopy", "&Copy");
  mnuFind = MakeItem(mnuEdit, "mnuFind", "&Find...", "Ctrl+F");
  mnuView = menuBar()->addMenu("&View");
  mnuLoadPart = MakeItem(mnuView, "mnuLoadPart", "Load &Part");
  mnuEditDatasheet = MakeItem(mnuView, "mnuEditDatasheet", "Load &Datasheet");
  mnuView->addSeparator()->setVisible(false);
  mnuList = MakeItem(mnuView, "mnuList", "&List");
  // List and Details are a checkable pair, kept exclusive by the handlers in CreateCommands.
  // Details starts checked.
  mnuList->setVisible(false);
  mnuList->setCheckable(true);
  mnuDetails = MakeItem(mnuView, "mnuDetails", "&Details");
  mnuDetails->setVisible(false);
  mnuDetails->setCheckable(true);
  mnuDetails->setChecked(true);
  mnuView->addSeparator();
  mnuFilter = mnuView->addMenu("&Filter");
  mnuFilter->menuAction()->setVisible(false);
  mnuKeywordsOnly = MakeItem(mnuFilter, "mnuKeywordsOnly", "&Keywords Only");
  mnuKeywordsOnly->setCheckable(true);
  connect(mnuKeywordsOnly, &QAction::triggered, this, [this] { mnuKeywordsOnlyClick(); });
  mnuAdvanced = MakeItem(mnuFilter, "mnuAdvanced", "&Advanced...");
  connect(mnuAdvanced, &QAction::triggered, this, [this] { mnuAdvancedClick(); });
  mnuView->addSeparator()->setVisible(false);
  mnuOptions = MakeItem(mnuView, "mnuOptions", "&Options...", "Ctrl+O");
  connect(mnuOptions, &QAction::triggered, this, [this] { mnuOptionsClick(); });
  mnuStatistics = MakeItem(mnuView, "mnuStatistics", "&Statistics...", "Ctrl+S");
  mnuStatistics->setCheckable(true);
  connect(mnuStatistics, &QAction::triggered, this, [this] { mnuStatisticsClick(); });
  // Copy, Load Part and Load Datasheet are enabled by popProductsPopup when a row is selected.
  // Find is enabled by SearchStarting and disabled by SearchCleared.
  for (QAction *A : {mnuCopy, mnuFind, mnuLoadPart, mnuEditDatasheet})
    A->setEnabled(false);
  // Both menus reuse the context menu's refresh, so their items follow the list's selection in the
  // same way.
  connect(mnuEdit, &QMenu::aboutToShow, this, [this] { popProductsPopup(); });
  connect(mnuView, &QMenu::aboutToShow, this, [this] { popProductsPopup(); });

  mnuHelp = menuBar()->addMenu("&Help");
  mnuHelpGeneral = MakeItem(mnuHelp, "mnuHelpGeneral", "&Quick Help");
  mnuHelp->addSeparator();
  mnuHelpSupport = MakeItem(mnuHelp, "mnuHelpSupport", "&Support...");
  mnuAbout = MakeItem(mnuHelp, "mnuAbout", "&About...");
  connect(mnuHelpSupport, &QAction::triggered, this, [this] { mnuHelpSupportClick(); });
  connect(mnuAbout, &QAction::triggered, this, [this] { mnuAboutClick(); });

  // The list's context menu. The customContextMenuRequested handler in CreateCommands pops it up.
  popProducts = new QMenu(this);
  popProducts->setObjectName("popProducts");
  popLoadPart = MakeItem(popProducts, "popLoadPart", "Load &Part");
  popLoadDatasheet = MakeItem(popProducts, "popLoadDatasheet", "Load &Datasheet");
  popProducts->addSeparator();
  popCopy = MakeItem(popProducts, "popCopy", "&Copy");
  popFind = MakeItem(popProducts, "popFind", "&Find", "Ctrl+F");
  for (QAction *A : {popLoadPart, popLoadDatasheet, popCopy, popFind})
    A->setEnabled(false);
  connect(popProducts, &QMenu::aboutToShow, this, [this] { popProductsPopup(); });

  auto *Central = new QWidget(this);
  auto *Column = new QVBoxLayout(Central);
  Column->setContentsMargins(2, 2, 2, 2);
  Column->setSpacing(2);

  // A window narrower than the toolbar cuts it off at the right.
  auto *pnlToolsRoom = new TOverflowPanel(Central);
  pnlToolsRoom->setObjectName("pnlToolsRoom");
  QWidget *pnlTools = pnlToolsRoom->Content();
  pnlTools->setObjectName("pnlTools");
  auto *Tools = new QHBoxLayout(pnlTools);
  Tools->setContentsMargins(0, 0, 0, 0);
  // Buttons side by side, as a toolbar has them: the whole bar fits 800 pixels.
  Tools->setSpacing(2);
  btnLoad = MakeButton(pnlTools, "btnLoad", "Import", "");
  btnSave = MakeButton(pnlTools, "btnSave", "Export", "");
  btnPrint = MakeButton(pnlTools, "btnPrint", "Print", "");
  btnOptions = MakeButton(pnlTools, "btnOptions", "Options", "");
  btnFindNow = MakeButton(pnlTools, "btnFindNow", "Find", "Start Search");
  btnStop = MakeButton(pnlTools, "btnStop", "Stop", "");
  btnNewSearch = MakeButton(pnlTools, "btnNewSearch", "Clear", "");
  btnShortages = MakeButton(pnlTools, "btnShortages", "Shortages", "Do you have Shortages?");
  // The order here is the visible order on the bar. The indexes that Button() maps are a separate
  // mapping, and Options has no index there.
  for (QToolButton *B : {btnLoad, btnSave, btnPrint, btnOptions, btnFindNow, btnStop, btnNewSearch, btnShortages})
    Tools->addWidget(B);
  // Options runs the same handler as the menu item, which does nothing until Created is set.
  connect(btnOptions, &QToolButton::clicked, this, [this] { mnuOptionsClick(); });
  // The tip takes the room the buttons leave, and shows what fits there.
  lblTip = new TElidedLabel(pnlTools);
  lblTip->setObjectName("lblTip");
  // With an Ignored horizontal policy, a long tip cannot widen the bar.
  lblTip->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  Tools->addWidget(lblTip, 1);
  pnlCart = new QWidget(pnlTools);
  pnlCart->setObjectName("pnlCart");
  // The panel is 68 x 44 so that the 64 x 40 picture placed at (2, 2) keeps a 2-pixel border on
  // every side: 2 + 64 + 2 = 68 and 2 + 40 + 2 = 44. FormCreate also lends this panel to the
  // animator.
  pnlCart->setFixedSize(68, 44);
  gifCart = new TPellGifImage(pnlCart);
  gifCart->setObjectName("gifCart");
  gifCart->setGeometry(2, 2, 64, 40);
  Tools->addWidget(pnlCart);
  pnlKVLogo = new QWidget(pnlTools);
  pnlKVLogo->setObjectName("pnlKVLogo");
  // The same 2-pixel border is kept here: 2 + 193 + 2 = 197 and 2 + 44 + 2 = 48.
  pnlKVLogo->setFixedSize(197, 48);
  imgLogo = new QLabel(pnlKVLogo);
  imgLogo->setObjectName("imgLogo");
  imgLogo->setGeometry(2, 2, 193, 44);
  imgLogo->setPixmap(QPixmap(":/client/logo.gif"));
  // The window's eventFilter turns a left-button release on the logo into imgLogoClick.
  imgLogo->installEventFilter(this);
  Tools->addWidget(pnlKVLogo);
  Column->addWidget(pnlToolsRoom);

  pnlSearch = new QWidget(Central);
  pnlSearch->setObjectName("pnlSearch");
  auto *Search = new QHBoxLayout(pnlSearch);
  Search->setContentsMargins(0, 0, 0, 0);
  lblSearchFor = new QLabel("&Search For:", pnlSearch);
  lblSearchFor->setObjectName("lblSearchFor");
  editSearch = new QComboBox(pnlSearch);
  editSearch->setObjectName("editSearch");
  editSearch->setEditable(true);
  // With NoInsert, text typed into the box is never added to the list by the combo box itself.
  editSearch->setInsertPolicy(QComboBox::NoInsert);
  // The buddy lets the label's Alt+S shortcut move focus to the search box.
  lblSearchFor->setBuddy(editSearch);
  cboSearchType = new QComboBox(pnlSearch);
  cboSearchType->setObjectName("cboSearchType");
  // Index 0, Part Number, is the only search type under which SearchControlsBack re-enables the
  // filter box.
  cboSearchType->addItems({"Part Number", "Description"});
  cboFilter = new QComboBox(pnlSearch);
  cboFilter->setObjectName("cboFilter");
  // FormCreate selects index 2, Contains, as the starting filter.
  cboFilter->addItems({"Any Part Number", "Exact Match", "Contains", "Begins With"});
  cboCategory = new QComboBox(pnlSearch);
  cboCategory->setObjectName("cboCategory");
  // The search box and the category box share the room the row leaves.
  SizeByRoomNotText(*editSearch);
  SizeByRoomNotText(*cboCategory);
  Search->addWidget(lblSearchFor);
  Search->addWidget(editSearch, 2);
  Search->addWidget(cboSearchType);
  Search->addWidget(cboFilter);
  Search->addWidget(cboCategory, 1);
  Column->addWidget(pnlSearch);

  // Each banner panel shows "Banner Disabled" under its hider, which holds
  // the picture; only the second banner's hider is ever hidden.
  auto *pnlBanners = new QWidget(Central);
  pnlBanners->setObjectName("pnlBanners");
  auto *Banners = new QHBoxLayout(pnlBanners);
  Banners->setContentsMargins(0, 0, 0, 0);
  // Each hider is a child of its panel with its background filled. Wherever it is shown, it covers
  // the "Banner Disabled" text beneath it.
  const auto BannerPanel = [pnlBanners](const char *Name, const char *HiderName, QWidget *&Hider) {
    QLabel *Panel = PlainLabel(pnlBanners, "Banner Disabled");
    Panel->setObjectName(Name);
    Panel->setAlignment(Qt::AlignCenter);
    Hider = new QWidget(Panel);
    Hider->setObjectName(HiderName);
    Hider->setAutoFillBackground(true);
    return Panel;
  };
  pnlBanner = BannerPanel("pnlBanner", "pnlHider", pnlHider);
  pnlBanner2 = BannerPanel("pnlBanner2", "pnlHider2", pnlHider2);
  // CreateAdverts must run after both hiders exist, because it hands them to TAdverts.
  CreateAdverts();
  // The stretches on both sides keep the two banners centred, with 40 pixels between them.
  Banners->addStretch(1);
  Banners->addWidget(pnlBanner);
  Banners->addSpacing(40);
  Banners->addWidget(pnlBanner2);
  Banners->addStretch(1);
  Column->addWidget(pnlBanners);

  auto *pnlInfo = new QWidget(Central);
  auto *Info = new QHBoxLayout(pnlInfo);
  Info->setContentsMargins(0, 0, 0, 0);
  lblSearchInfo = new TElidedLabel(pnlInfo);
  lblSearchInfo->setObjectName("lblSearchInfo");
  // Ignored width keeps a long search status from pushing the status panel and the count aside.
  lblSearchInfo->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  pnlStatus = new QWidget(pnlInfo);
  pnlStatus->setObjectName("pnlStatus");
  // The animation server's status panel, lent into this one, is 367 x 34:
  // room for all of it, so its text is never cut.
  pnlStatus->setFixedSize(367, 34);
  // The status text of our own, under the server's panel: what shows when
  // there is no server, or when it has gone.
  lblStatus = PlainLabel(pnlStatus);
  lblStatus->setObjectName("lblStatus");
  lblStatus->setGeometry(0, 0, 367, 34);
  lblStatus->setAlignment(Qt::AlignCenter);
  lblSearchCount = new TElidedLabel(pnlInfo);
  lblSearchCount->setObjectName("lblSearchCount");
  Info->addWidget(lblSearchInfo, 1);
  Info->addWidget(pnlStatus);
  Info->addWidget(lblSearchCount);
  Column->addWidget(pnlInfo);

  lstProducts = new TReportListView(Central);
  lstProducts->setObjectName("lstProducts");
  // The list stays hidden until FormCreate shows it, after the catalogue has been bound.
  lstProducts->setVisible(false);
  struct TColumn {
    const char *Caption;
    int Width;
    TAlignment Alignment;
  };
  // Eight columns. Column 3, Datasheet, gets the header picture below, and FormCreate turns off
  // its automatic hint.
  for (const TColumn &C : {TColumn{"Part Number", 114, taLeftJustify}, TColumn{"Description", 160, taLeftJustify},
                           TColumn{"Manufacturer", 80, taLeftJustify}, TColumn{"Datasheet", 61, taCenter},
                           TColumn{"Price", 60, taRightJustify}, TColumn{"In Stock", 55, taCenter},
                           TColumn{"Quantity", 55, taRightJustify}, TColumn{"Supplier", 84, taLeftJustify}})
    lstProducts->AddColumn(C.Caption, C.Width, C.Alignment);
  lstProducts->SetOwnerDraw(true);
  lstProducts->SetSubImages(true);
  lstProducts->SetItemHeight(15);
  lstProducts->SetSortDirection(sdDescending);
  lstProducts->SetSortShow(true);
  lstProducts->SetSortIndicator(siLeft);
  lstProducts->SetHeaderHotTrack(true);
  lstProducts->SetSaveHeader(true);
  lstProducts->SetHoverTime(-1);
  lstProducts->SetURLShow(true);
  lstProducts->SetURLColor(clBlue);
  lstProducts->SetAutoHint(true);
  lstProducts->SetVAlignment(vtaCenter);
  lstProducts->SetSelectionColor(clHighlight);
  lstProducts->SetSelectionTextColor(clHighlightText);
  // ListPictures must exist before ApplyTo and SetSmallImages. It is also handed to Commands and
  // used for the browser icon in the options dialog.
  ListPictures = std::make_unique<TListPictures>();
  ListPictures->ApplyTo(*lstProducts);
  lstProducts->SetHeaderImage(3, HeaderImage::Datasheet);
  // The fit measures cells beside their pictures; the layout sets them again.
  lstProducts->SetSmallImages(&ListPictures->ilstSmallIcons);
  FitListFonts(*lstProducts, ColumnWidths(0, 0));
  // The list's own coordinates go to the hover-hint logic, but only while frmHint exists.
  lstProducts->OnMouseMove = [this](TReportListView *, int X, int Y) { lstProducts1MouseMove(X, Y); };
  // The filter sees the list's resizes, so the columns are laid out again after the layouts
  // settle.
  lstProducts->installEventFilter(this);
  Column->addWidget(lstProducts, 1);

  // Holds the search's debug text. FormCreate shows it only in debug mode, and SaveDebugMemo
  // writes it out.
  Memo1 = new TMemo(Central);
  Memo1->setObjectName("Memo1");
  Memo1->setVisible(false);
  Memo1->setMaximumHeight(120);
  Column->addWidget(Memo1);
  setCentralWidget(Central);

  sb = statusBar();
  sb->setObjectName("sb");
  // Panel 0 shows whichever of SetStatus or SetSearchStatus was called last. Panel 1 shows the
  // count from SetSearchCount.
  sbPanel0 = PlainLabel(sb);
  sbPanel0->setFixedWidth(290);
  sbPanel1 = PlainLabel(sb);
  sbPanel1->setFixedWidth(150);
  sbPanel1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // The longest status text the window gives (when rows have come) shows whole.
  FitLabelFont(*sbPanel0, "Clicking on the Column Headings will sort your results!");
  sb->addWidget(sbPanel0);
  sb->addPermanentWidget(sbPanel1);

  // The timers are created stopped, with intervals in milliseconds. FormCreate starts the status
  // and hint timers; the search engine and the session start and stop the time-out timer.
  auto MakeTimer = [this](const char *Name, int Interval) {
    auto *T = new QTimer(this);
    T->setObjectName(Name);
    T->setInterval(Interval);
    return T;
  };
  // Ticks every 500 ms, so timStatusTimer changes the tip on every 30th tick (30 x 500 = 15000).
  timStatus = MakeTimer("timStatus", 500);
  connect(timStatus, &QTimer::timeout, this, [this] { timStatusTimer(); });
  timTimeOut = MakeTimer("timTimeOut", 1000);
  // On each tick, a fresh snapshot of the session's time-outs is taken. When there is no session,
  // null is passed instead. The callbacks let TimeOutTick stop this timer, close the window, read
  // the debug flag and post a search status.
  connect(timTimeOut, &QTimer::timeout, this, [this] {
    // Constructed once, on the first tick, and shared by every later tick.
    static const TSystemClock Clock;
    const TServerTimeOuts ServerSide = this->Server ? ServerTimeOuts(*this->Server) : TServerTimeOuts{};
    TimeOutTick(this->Server ? &ServerSide : nullptr, this->Search.get(), Clock,
                {[this] { timTimeOut->stop(); }, [this] { close(); },
                 [this] { return Settings.MessageDebugMode; }, [this](const std::string &T) { SetSearchStatus(T); }});
  });
  // Their timeouts are connected to Commands in CreateCommands.
  timHint = MakeTimer("timHint", 3000);
  timHintShow = MakeTimer("timHintShow", 1500);
  // Runs last, because it captures the widgets and timers made above.
  CreateCommands();
}

void TfrmMain::CreateCommands() {
  TCommandEvents E;
  E.OpenURL = [this](const std::string &Address) { OpenURL(Address); };
  E.ConfirmGotoSite = [this](const std::string &SiteName) { return ConfirmGotoSite(SiteName); };
  E.GetBrowserCommand = [] { return ::GetBrowserCommand(); };
  E.ButtonEnabled = [this](int Index) { return ButtonEnabled(Index); };
  E.StartSearch = [this] { btnFindNowClick(); };
  E.Closing = [this] { return Closing; };
  // Forwarded only when the catalogue provides a SetSearchType function; otherwise the call does
  // nothing.
  E.SetSearchType = [](int SearchType) {
    if (Catalogue.SetSearchType)
      Catalogue.SetSearchType(static_cast<TSearchType>(SearchType));
  };
  TCommandControls C;
  C.Window = this;
  C.Handle = Handle();
  C.List = lstProducts;
  C.editSearch = editSearch;
  C.cboSearchType = cboSearchType;
  C.cboFilter = cboFilter;
  C.lblSearchFor = lblSearchFor;
  C.timHint = timHint;
  C.timHintShow = timHintShow;
  C.Pictures = ListPictures.get();
  // Every wiring below goes through K. The Qt connections use K as their context, so they are
  // dropped once Commands is destroyed.
  Commands = std::make_unique<TCommands>(C, std::move(E), this);
  TCommands *K = Commands.get();

  lstProducts->OnColumnClick = [K](TReportListView *, int Column) { K->lstProducts1ColumnClick(Column); };
  lstProducts->OnDblClick = [K](TReportListView *) { K->lstProducts1DblClick(); };
  lstProducts->OnDrawItemProp = [K](TReportListView *, int Item, int SubItem, TOwnerDrawState State, TBrush &Brush,
                                    TFont &Font, const std::string &Text) {
    K->lstProducts2DrawItemProp(Item, SubItem, State, Brush, Font, Text);
  };
  lstProducts->OnColumnSized = [K](TReportListView *, int Column) { K->lstProducts2ColumnSized(Column); };
  lstProducts->OnClickURL = [K](TReportListView *) { K->lstProducts2ClickURL(); };
  lstProducts->setContextMenuPolicy(Qt::CustomContextMenu);
  // The request's position is in viewport coordinates, so it is mapped from the viewport to place
  // the menu under the cursor.
  connect(lstProducts, &QWidget::customContextMenuRequested, this,
          [this](const QPoint &At) { popProducts->popup(lstProducts->viewport()->mapToGlobal(At)); });

  connect(mnuFileLoadPartNos, &QAction::triggered, K, [K] { K->mnuFileLoadPartNosClick(); });
  // The Import button and the Import menu item run the same handler.
  connect(btnLoad, &QToolButton::clicked, K, [K] { K->mnuFileLoadPartNosClick(); });
  for (QAction *A : {mnuCopy, popCopy})
    connect(A, &QAction::triggered, K, [K] { K->mnuCopyClick(); });
  for (QAction *A : {mnuFind, popFind})
    connect(A, &QAction::triggered, K, [K] { K->mnuFindClick(); });
  for (QAction *A : {mnuLoadPart, popLoadPart})
    connect(A, &QAction::triggered, K, [K] { K->lstProducts1DblClick(); });
  for (QAction *A : {mnuEditDatasheet, popLoadDatasheet})
    connect(A, &QAction::triggered, K, [K] { K->mnuEditDatasheetClick(); });
  // Clicking an item that is already checked leaves it checked, because the handler sets it again
  // after the action toggles it.
  connect(mnuList, &QAction::triggered, this, [this] {
    mnuList->setChecked(true);
    mnuDetails->setChecked(false);
  });
  connect(mnuDetails, &QAction::triggered, this, [this] {
    mnuDetails->setChecked(true);
    mnuList->setChecked(false);
  });
  // activated fires only when the user picks an entry, so setCurrentIndex in code does not call
  // cboSearchTypeChange.
  connect(cboSearchType, &QComboBox::activated, K, [K] { K->cboSearchTypeChange(); });
  connect(timHintShow, &QTimer::timeout, K, [K] { K->timHintShowTimer(); });
  // Each tick passes the cursor's global position at the moment the timer fires.
  connect(timHint, &QTimer::timeout, K, [K] { K->timHintTimer(QCursor::pos()); });
}

HWND TfrmMain::Handle() const { return FWindow->Handle(); }

// Only WM_STARTUP and WM_LOADDATASHEET are handled; every other message is ignored.
void TfrmMain::WndProc(TMessage &Message) {
  if (Message.Msg == WM_STARTUP)
    WMStartup();
  else if (Message.Msg == WM_LOADDATASHEET)
    Commands->WMLoadDatasheet();
}

// Maps the indexes the helpers use: 0 Import, 1 Export, 2 Print, 3 Find, 4 Stop, 5 Clear, 6
// Shortages. Any other index yields null. EnableButton then does nothing and ButtonEnabled reports
// false.
QToolButton *TfrmMain::Button(int Index) const {
  switch (Index) {
  case 0: return btnLoad;
  case 1: return btnSave;
  case 2: return btnPrint;
  case 3: return btnFindNow;
  case 4: return btnStop;
  case 5: return btnNewSearch;
  case 6: return btnShortages;
  default: return nullptr;
  }
}

void TfrmMain::EnableButton(int Index, bool Enabled) {
  if (QToolButton *B = Button(Index))
    B->setEnabled(Enabled);
}

bool TfrmMain::ButtonEnabled(int Index) const {
  const QToolButton *B = Button(Index);
  return B && B->isEnabled();
}

void TfrmMain::FormCreate() {
  // The trailing backslash lets file names be appended directly, as in ProgramDir + "ad1.sys".
  ProgramDir = IncludeTrailingBackslash(ProgramDirectory());
  // The word processor and spreadsheet program the list's DOC and XLS
  // exports drive are ours, made in this process.
  RegisterOfficeStandIns();
  try {
    // If the object cannot be created, Animator is left unset. Later uses check it, or catch its
    // errors.
    Animator = CreateOleObject("Animate.TAnimator");
    Animator->SetAnimateParent(LendNativeWindow(pnlCart));
    Animator->SetStatusParent(LendNativeWindow(pnlStatus));
  } catch (const std::exception &) {
    // Without the animation server the window works without animation.
  }
  // Stop, Export and Print start disabled.
  EnableButton(4, false);
  EnableButton(1, false);
  EnableButton(2, false);
  Commands->EvenRowColor = RGBColor(0xCC, 0xCC, 0x99);
  // This default holds until the session's LogonAccepted callback replaces it.
  ServerMaxResults = 400;
  StatusTicks = 0;
  for (QWidget *W : {static_cast<QWidget *>(Adverts->gifBanner1), static_cast<QWidget *>(Adverts->gifBanner2),
                     static_cast<QWidget *>(imgLogo)})
    W->setCursor(Qt::PointingHandCursor);
  // The two hiders and the two banner pictures cover the whole 234 x 62 panel.
  for (QWidget *P : {pnlBanner, pnlBanner2})
    P->setFixedSize(234, 62);
  pnlHider->setGeometry(0, 0, 234, 62);
  pnlHider2->setGeometry(0, 0, 234, 62);
  Adverts->gifBanner1->setGeometry(0, 0, 234, 62);
  Adverts->gifBanner2->setGeometry(0, 0, 234, 62);
  cboSearchType->setCurrentIndex(0);
  cboFilter->setCurrentIndex(2);

  // On failure the window stays without a session, an engine, started timers or Created.
  // WMStartup, QueueFormResize and the Options and Advanced items then do nothing.
  if (!BindCatalogue(SplashInitProgress))
    return;

  // The server session, created below, starts with empty replies and its
  // update check pending.
  Destroying = false;
  Adverts->BannerRotating = false;
  // The update check is created before the session, whose ProcessUpdatePage and RequestUpdatePage
  // callbacks reach it.
  CreateUpdateCheck();

  HelpMenu = std::make_unique<THelpMenu>(
      mnuHelp, mnuHelpGeneral, [this](const std::string &URL) { OpenURL(URL); }, ProgramDir);
  // Both lists are emptied before the settings are read again.
  Settings.SiteEnabled.clear();
  Settings.CurrencyRates.clear();

  HelpMenu->LoadItems(Catalogue.GetHelpMenuItems);
  // Both socket pools belong to the search engine, created with it below.
  Commands->LoadBrowserIcon();
  Commands->LoadSearchHistory();
  LoadSettings();

  if (QScreen *Screen = QGuiApplication::primaryScreen()) {
    const QRect Area = Screen->geometry();
    // Covers the primary screen's full width and its height less 30 pixels, from the top-left
    // corner, before the window is maximized.
    setGeometry(0, 0, Area.width(), Area.height() - 30);
  }
  setWindowState(windowState() | Qt::WindowMaximized);
  lstProducts->SetColumnAutoHint(3, false);
  lstProducts->setVisible(true);
  // The list is shown first, so that FormResize lays out the columns for its real width.
  FormResize();
  Memo1->setVisible(Settings.DebugMode);

  TStringList Categories;
  Catalogue.LoadCategories(&Categories);
  cboCategory->clear();
  // The catalogue's categories fill the box in order, and the first one is selected.
  for (int I = 0; I < Categories.Count(); ++I)
    cboCategory->addItem(FromAnsi(Categories[I]));
  cboCategory->setCurrentIndex(0);

  FeatureList = std::make_unique<TStringList>();
  // The session comes before the engine. The engine's usage-record callbacks use Server, and the
  // advert callbacks read both.
  CreateServerSession();
  CreateSearchEngine();

  frmHint = new TfrmHint(this);
  frmHint->lblHint->clear();
  // The hint window is parked off screen at x = -500, and TargetLeft records the same position.
  // The hover logic later moves it into view.
  frmHint->move(-500, frmHint->y());
  frmHint->TargetLeft = -500;
  frmHint->OnHintMouseMove = [this] { Commands->lblHintMouseMove(); };
  Commands->Hint = frmHint;
  frmHint->lblHint->setFixedWidth(300);
  move(0, 0);

  gifCart->LoadFromFile(ResolvePath(ProgramDir + "syscrt.sys"));
  Adverts->gifBanner1->LoadFromFile(ResolvePath(ProgramDir + "ad1.sys"));
  Adverts->gifBanner2->LoadFromFile(ResolvePath(ProgramDir + "ad2.sys"));
  Adverts->gifBanner1->SetAnimate(true);
  Adverts->gifBanner2->SetAnimate(true);
  RepaintAnimations();

  // The timers start only now, when everything they touch exists. The
  // time-out timer waits for a conversation to start it.
  timStatus->start();
  timHint->start();
  // Set only on the full path. It guards the queued resize, the first-show layout and the two
  // settings dialogs.
  Created = true;
}

// Does nothing without an engine or while the Find button, index 3, is disabled. The same guard
// applies when the StartSearch command calls it.
void TfrmMain::btnFindNowClick() {
  if (Search && ButtonEnabled(3))
    Search->btnFindNowClick(ToAnsi(editSearch->currentText()));
}

void TfrmMain::LoadSettings() {
  // Called again by the session and the engine whenever settings must be reloaded, and by
  // SettingsTakeEffect when no site is active.
  LoadSettingsValues(Settings, FeatureList.get(), ServerMaxResults, CommandLineArguments());
  mnuKeywordsOnly->setChecked(false);
  // The hider is shown when either merchant messages or banner tips are on.
  pnlHider->setVisible(Settings.MerchantMessages || Settings.BannerTips);
  lblTip->setText(FromAnsi(Settings.Tip));
  Adverts->LoadClickURLs();
}

// The small images are set again after each layout, and the columns are then sized to the window's
// current width.
void TfrmMain::FormResize() {
  RepaintAnimations();
  lstProducts->SetSmallImages(&ListPictures->ilstSmallIcons);
  Commands->LayOutColumns(width());
}

void TfrmMain::showEvent(QShowEvent *Event) {
  QMainWindow::showEvent(Event);
  // Only the first show does this work; later shows just pass to the base class.
  if (!FShownOnce) {
    FShownOnce = true;
    // The start-up message may open a modal dialog before the layouts have
    // placed the list: place it now, so the columns fit from the start.
    if (Created) {
      if (QLayout *L = centralWidget()->layout())
        L->activate();
      FormResize();
    }
    FormShow();
  }
}

// The startup work is posted rather than called directly, so it runs from the message loop after
// the show has finished.
void TfrmMain::FormShow() { PostMessage(Handle(), WM_STARTUP); }

void TfrmMain::changeEvent(QEvent *Event) {
  QMainWindow::changeEvent(Event);
  // Runs only when the window has become active, not when it loses activation.
  if (Event->type() == QEvent::ActivationChange && isActiveWindow())
    FormActivate();
}

void TfrmMain::FormActivate() { RepaintAnimations(); }

void TfrmMain::resizeEvent(QResizeEvent *Event) {
  QMainWindow::resizeEvent(Event);
  QueueFormResize();
}

// The column widths follow the list's width, which the layouts settle only
// after the window's own resize: run the handler once they have.
void TfrmMain::QueueFormResize() {
  // At most one queued run is pending at a time, and none is queued before Created is set.
  if (!Created || FResizeQueued)
    return;
  FResizeQueued = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        // The flag is cleared before FormResize, so a resize caused by that run can queue another
        // one.
        FResizeQueued = false;
        if (!Destroying)
          FormResize();
      },
      Qt::QueuedConnection);
}

// Neither event is consumed; both go on to the base filter.
bool TfrmMain::eventFilter(QObject *Watched, QEvent *Event) {
  if (Watched == lstProducts && Event->type() == QEvent::Resize)
    QueueFormResize();
  if (Watched == imgLogo && Event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent *>(Event)->button() == Qt::LeftButton)
    imgLogoClick();
  return QMainWindow::eventFilter(Watched, Event);
}

void TfrmMain::CreateServerSession() {
  TServerEvents E;
  E.Window = Handle();
  E.Closing = [this] { return Closing; };
  E.DebugMode = [this] { return Settings.DebugMode; };
  // The proxy is read from Settings at each call, so changes made in Options apply to later
  // connections.
  E.Proxy = [this] {
    return TProxySettings{Settings.UseProxy, Settings.ProxyServer, Settings.ProxyPort, Settings.ProxyUserName,
                          Settings.ProxyPassword};
  };
  E.SetStatus = [this](const std::string &Text, bool Flash) { SetStatus(Text, Flash); };
  E.EnableButton = [this](int Index, bool Enabled) { EnableButton(Index, Enabled); };
  E.OpenURL = [this](const std::string &Address) { OpenURL(Address); };
  E.ProcessUpdatePage = [this](const std::string &Reply) {
    if (Update)
      Update->ProcessUpdatePage(Reply);
  };
  E.EnableTimeOut = [this](bool Enabled) {
    if (Enabled)
      timTimeOut->start();
    else
      timTimeOut->stop();
  };
  E.LoadSettings = [this] { LoadSettings(); };
  E.ShowErrorDialog = [this](bool AllowRetry) { return ErrorConnectingDialog(AllowRetry); };
  // Replaces the result cap and the whole feature list with what the logon returned.
  E.LogonAccepted = [this](int MaxResults, const std::vector<std::string> &Features) {
    ServerMaxResults = MaxResults;
    FeatureList->Clear();
    for (const std::string &F : Features)
      FeatureList->Add(F);
  };
  E.ReadUserDetails = [](std::string &ID, std::string &Pass) { ReadUserDetails(ID, Pass); };
  E.WriteUserDetails = [](const std::string &ID, const std::string &Pass) { WriteUserDetails(ID, Pass); };
  E.HasCustomerID = [] { return HasCustomerID(); };
  E.ProgramFolder = [this] { return ProgramDir; };
  Server = std::make_unique<TServerSession>(std::move(E));
  // Shortages is connected here, once Server exists to take the click.
  connect(btnShortages, &QToolButton::clicked, this, [this] { Server->btnShortagesClick(); });
  mnuSuggestSite->setVisible(true);
  connect(mnuSuggestSite, &QAction::triggered, this,
          [this] { ShowSuggestSite(this, Settings.ProxyPort, Settings.UseProxy, Settings.ProxyServer); });
}

// Creates the engine over Settings and the result list. Then it hooks up the statistics window, if
// there is one, and the Find, Stop and Clear buttons.
void TfrmMain::CreateSearchEngine() {
  TSearchEvents E;
  E.Closing = [this] { return Closing; };
  E.SetStatus = [this](const std::string &Text, bool Flash) { SetStatus(Text, Flash); };
  E.SetSearchStatus = [this](const std::string &Text) { SetSearchStatus(Text); };
  E.SetSearchCount = [this](const std::string &Text) { SetSearchCount(Text); };
  E.EnableButton = [this](int Index, bool Enabled) { EnableButton(Index, Enabled); };
  E.CategoryIndex = [this] { return cboCategory->currentIndex(); };
  E.CategoryText = [this] { return ToAnsi(cboCategory->currentText()); };
  E.SearchTypeIndex = [this] { return cboSearchType->currentIndex(); };
  E.FilterIndex = [this] { return cboFilter->currentIndex(); };
  // The engine reads this flag. SettingsTakeEffect sets it when settings change while a site is
  // active.
  E.SettingsChanged = [this] { return SettingsChanged; };
  E.LoadSettings = [this] { LoadSettings(); };
  E.CustomerDetails = [this] { return GetCustomerDetails(); };
  // The list is shown and laid out only when it is hidden, so repeated calls do not lay it out
  // again.
  E.ShowResults = [this] {
    if (lstProducts->isHidden()) {
      lstProducts->show();
      FormResize();
    }
  };
  // The first term becomes the find dialog's text. The search controls stay disabled until
  // SearchControlsBack re-enables them.
  E.SearchStarting = [this](const std::string &, const std::string &FirstTerm) {
    Commands->dlgFind().SetFindText(FirstTerm);
    Memo1->clear();
    mnuFind->setEnabled(true);
    popFind->setEnabled(true);
    for (QWidget *W : {static_cast<QWidget *>(editSearch), static_cast<QWidget *>(cboSearchType),
                       static_cast<QWidget *>(cboFilter), static_cast<QWidget *>(cboCategory)})
      W->setEnabled(false);
    lstProducts->setVisible(true);
    if (frmHint)
      HideHoverHint(*frmHint);
    Commands->AddToSearchHistory();
  };
  E.SearchControlsBack = [this](bool) {
    editSearch->setEnabled(true);
    cboSearchType->setEnabled(true);
    cboCategory->setEnabled(true);
    // The filter box is re-enabled only for a Part Number search, index 0.
    cboFilter->setEnabled(cboSearchType->currentIndex() == 0);
  };
  E.SearchCleared = [this] {
    mnuFind->setEnabled(false);
    popFind->setEnabled(false);
    Memo1->hide();
    editSearch->setEditText(QString());
  };
  E.Animate = [this](bool On) {
    gifCart->SetAnimate(On);
    // When the animation stops, the cart is left showing frame 1.
    if (!On)
      gifCart->SetCurrentFrame(1);
    try {
      if (Animator) {
        if (On)
          Animator->Start();
        else
          Animator->Stop();
      }
    } catch (const std::exception &) {
    }
  };
  E.EnableTimeOut = [this](bool Enabled) {
    if (Enabled)
      timTimeOut->start();
    else
      timTimeOut->stop();
  };
  E.StopBanner = [this] { Adverts->timBanner->stop(); };
  // Loads the adverts and, when the hider is showing, runs one banner step at once. Then it starts
  // the update check.
  E.SitesStarted = [this] {
    Adverts->LoadAdverts();
    if (!pnlHider->isHidden())
      Adverts->timBannerTimer();
    if (Update)
      Update->StartUpdateCheck();
  };
  E.SendUsageRecord = [this](const TStrings &Terms, const TStrings &Sites) {
    if (Server)
      Server->SendUsageRecord(Terms, Sites);
  };
  E.EndUsageRecord = [this] {
    // Disconnects only when the usage socket's handle is not -1.
    if (Server && Server->SockUsage.SocketHandle() != -1)
      Server->SockUsage.Disconnect();
  };
  E.Beep = [] { QApplication::beep(); };
  // The statistics window lives beyond the window; it may not exist in tests.
  E.Statistics = [](bool On) {
    if (!frmStatistics)
      return;
    if (On)
      frmStatistics->StartStatistics();
    else
      frmStatistics->StopStatistics();
  };
  E.SiteStarted = [] {
    // Each site start takes one from Remaining, and each completion adds one to Complete.
    if (frmStatistics)
      frmStatistics->SetRemaining(frmStatistics->Remaining() - 1);
  };
  E.SiteCompleted = [] {
    if (frmStatistics)
      frmStatistics->SetComplete(frmStatistics->Complete() + 1);
  };
  E.DebugText = [this](const std::string &Text) { Memo1->insertPlainText(FromAnsi(Text)); };
  E.SaveDebugText = [this] { SaveDebugMemo(); };
  Search = std::make_unique<TSearchEngine>(Settings, lstProducts, std::move(E), this);
  if (frmStatistics) {
    // These callbacks are cleared again in FormDestroy, before the window goes away.
    frmStatistics->OnSiteEligible = [this](int Site) { return Search && Search->SiteEligible(Site); };
    frmStatistics->OnRepaintAnimations = [this] { RepaintAnimations(); };
    frmStatistics->OnClose = [this] { mnuStatistics->setChecked(false); };
  }
  connect(btnFindNow, &QToolButton::clicked, this, [this] { btnFindNowClick(); });
  // Stop and Clear use Search directly; these connections are made only after the engine has been
  // created.
  connect(btnStop, &QToolButton::clicked, this, [this] { Search->btnStopClick(); });
  connect(btnNewSearch, &QToolButton::clicked, this, [this] { Search->btnNewSearchClick(); });
}

// Runs in the constructor after BuildComponents, so lstProducts and Commands already exist for the
// lambdas below.
void TfrmMain::CreateOutputCommands() {
  TExportEvents E;
  E.CompareByPartNumber = CompareByPartNumber;
  // After the export sorts rows, the sort state goes back to Commands' sorter, so the list's sort
  // display follows.
  E.RowsSorted = [this](int Column, int Direction) { Commands->Sort.RowsSortedBy(*lstProducts, Column, Direction); };
  ExportCommands = std::make_unique<TExportCommands>(lstProducts, std::move(E));
  TPrintEvents P;
  P.SearchText = [this] { return ToAnsi(editSearch->currentText()); };
  PrintCommands = std::make_unique<TPrintCommands>(lstProducts, std::move(P), this);
  connect(mnuFileSaveResultsAs, &QAction::triggered, this, [this] { ExportCommands->mnuFileSaveResultsAsClick(); });
  connect(btnSave, &QToolButton::clicked, this, [this] { ExportCommands->mnuFileSaveResultsAsClick(); });
  connect(mnuExportItem, &QAction::triggered, this, [this] { ExportCommands->mnuExportItemClick(); });
  connect(mnuExportLowestPrice, &QAction::triggered, this, [this] { ExportCommands->mnuExportLowestPriceClick(); });
  connect(mnuPrint, &QAction::triggered, this, [this] { PrintCommands->mnuPrintClick(); });
  // The items' state follows the list, so their shortcuts obey the rule the
  // opening menu applies, whenever they are pressed.
  QAbstractItemModel *Rows = lstProducts->model();
  for (auto Signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
    connect(Rows, Signal, this, [this] { mnuFileClick(); });
  connect(Rows, &QAbstractItemModel::modelReset, this, [this] { mnuFileClick(); });
  // Selection changes alone decide Export Item, which mnuFileClick enables only while rows are
  // selected.
  connect(lstProducts->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { mnuFileClick(); });
  connect(btnPrint, &QToolButton::clicked, this, [this] { PrintCommands->mnuPrintClick(); });
  connect(mnuPrinterSetup, &QAction::triggered, this, [this] { PrintCommands->mnuPrinterSetupClick(); });
}

// Runs inside BuildComponents, before the session and the engine exist. Until then CustomerID
// yields an empty string and Stopping reports true.
void TfrmMain::CreateAdverts() {
  TAdvertEvents E;
  E.ProgramDir = IncludeTrailingBackslash(ProgramDirectory());
  E.GetFile = CatalogueFetchFunctions().GetFile;
  E.SetFileGroupLimits = CatalogueFetchFunctions().SetFileGroupLimits;
  E.Proxy = [this] { return ProxySettings(); };
  E.CustomerID = [this] { return Server ? Server->CustomerID : std::string(); };
  E.Stopping = [this] { return !Search || Search->Stopping; };
  E.CategoryIndex = [this] { return cboCategory->currentIndex(); };
  E.CategoryText = [this] { return ToAnsi(cboCategory->currentText()); };
  E.OpenURL = [this](const std::string &URL) { OpenURL(URL); };
  // The second hider is passed before the first.
  Adverts = std::make_unique<TAdverts>(Settings, CatalogueAdvertSites(), std::move(E), pnlHider2, pnlHider);
}

void TfrmMain::CreateUpdateCheck() {
  TUpdateEvents E;
  E.ProgramDir = ProgramDir;
  E.Closing = [this] { return Closing; };
  E.Proxy = [this] { return ProxySettings(); };
  // The request goes through the session. The session's ProcessUpdatePage callback brings the
  // reply back to the update check.
  E.RequestUpdatePage = [this] {
    if (Server)
      Server->CheckForUpdates();
  };
  E.CheckLibraryVersion = [] { return CheckLibraryVersion(); };
  E.SetLibraryVersion = [](int Version) { SetLibraryVersion(Version); };
  E.SetDownloadStarted = [] { SetDownloadStarted(); };
  E.SetDownloadEnded = [] { SetDownloadEnded(); };
  Update = std::make_unique<TUpdateCheck>(std::move(E), CatalogueFetchFunctions());
}

// The same five proxy fields the session's Proxy callback builds.
TProxySettings TfrmMain::ProxySettings() const {
  return TProxySettings{Settings.UseProxy, Settings.ProxyServer, Settings.ProxyPort, Settings.ProxyUserName,
                        Settings.ProxyPassword};
}

void TfrmMain::WMStartup() {
  // Without the catalogue there is no session, and the window is closing.
  if (Closing || !Server)
    return;
  // If already connected, it goes straight to the logon.
  if (!Server->Connected) {
    if (!Server->CheckConnection()) {
      // The check and the dialog let messages run: the window may be closing.
      if (Closing)
        return;
      // The dialog's answer decides whether to retry. WM_STARTUP is posted again either way. When
      // the answer is no, close() runs FormClose at once and sets Closing, so the posted message
      // returns at its first check.
      const bool TryAgain = Server->ShowErrorConnecting(true);
      if (Closing)
        return;
      PostMessage(Handle(), WM_STARTUP);
      if (!TryAgain)
        close();
      return;
    }
    if (Closing)
      return;
  }
  // If the check reported success but the session is still not connected, no logon is tried.
  if (!Server->Connected)
    return;
  bool NoDetails = false;
  // Logon is given a local flag; its value after the call is not read here.
  Server->Logon(NoDetails);
}

// Pauses both the cart and the first banner, then pumps messages. It draws the banner's frame and
// then the cart's, pumping messages after each, and finally restores each animation's earlier
// state. Destroying is checked after every pump, because the pumped messages may run FormDestroy;
// a return there leaves both animations paused. Errors are swallowed.
void TfrmMain::RepaintAnimations() {
  if (Destroying)
    return;
  try {
    TPellGifImage *gifBanner1 = Adverts->gifBanner1;
    const bool CartOn = gifCart->Animate(), BannerOn = gifBanner1->Animate();
    gifCart->SetAnimate(false);
    gifBanner1->SetAnimate(false);
    ProcessMessages();
    if (Destroying)
      return;
    gifBanner1->DrawFrame();
    gifBanner1->Repaint();
    ProcessMessages();
    if (Destroying)
      return;
    gifCart->DrawFrame();
    gifCart->Repaint();
    ProcessMessages();
    if (Destroying)
      return;
    gifCart->SetAnimate(CartOn);
    gifBanner1->SetAnimate(BannerOn);
  } catch (const std::exception &) {
  }
}

void TfrmMain::SetStatus(const std::string &Text, bool Flash) {
  // An empty Text leaves the bare title. Otherwise the title becomes, for example, "Korvandel(tm)
  // - Connecting".
  setWindowTitle(FromAnsi(Text.empty() ? std::string(MainWindowTitle) : std::string(MainWindowTitle) + " - " + Text));
  if (Settings.MessageDebugMode)
    Log(FormatDateTime("dd/mm/yyyy hh:mm:ss", Now()) + " - " + IntToStr(ActiveCount()) + " - " + Text);
  if (Animator) {
    try {
      Animator->DisplayStatus(Text, Flash);
    } catch (const std::exception &) {
    }
  }
  // Our own label gets the text too, as a backup to the animator's status panel.
  lblStatus->setText(FromAnsi(Text));
  sbPanel0->setText(FromAnsi(Text));
}

// Unlike SetStatus, the window title is left unchanged. The last text is kept in LastSearchStatus.
void TfrmMain::SetSearchStatus(const std::string &Text) {
  if (Settings.MessageDebugMode)
    Log(FormatDateTime("dd/mm/yyyy hh:mm:ss", Now()) + " - " + IntToStr(ActiveCount()) + " - " + Text);
  LastSearchStatus = Text;
  sbPanel0->setText(FromAnsi(Text));
  lblSearchInfo->setText(FromAnsi(Text));
}

void TfrmMain::SetSearchCount(const std::string &Text) {
  sbPanel1->setText(FromAnsi(Text));
  lblSearchCount->setText(FromAnsi(Text));
}

void TfrmMain::timStatusTimer() {
  ++StatusTicks;
  // The test is exact equality. With a 500 ms interval, StatusTicks reaches 30 and resets, so a
  // new tip appears every 15 seconds.
  if (timStatus->interval() * StatusTicks == 15000) {
    lblTip->setText(FromAnsi(GetRandomTip()));
    StatusTicks = 0;
  }
}

std::string TfrmMain::GetRandomTip() { return ::GetRandomTip(); }

std::string TfrmMain::GetCustomerDetails() const {
  // Without a session, the details are built from two empty strings.
  return Server ? CustomerDetailsText(Server->CustomerID, Server->Password) : CustomerDetailsText("", "");
}

int TfrmMain::ActiveCount() const { return Search ? Search->ActiveCount() : 0; }

// True while either the session or the engine still has a connection open.
bool TfrmMain::SessionsOpen() const {
  if (Server && Server->SessionsOpen())
    return true;
  return Search && Search->SocketsOpen();
}

void TfrmMain::FinishSearch() {
  if (Search)
    Search->FinishSearch();
}

void TfrmMain::closeEvent(QCloseEvent *Event) {
  FormClose();
  // The close is always accepted; FormClose cannot refuse it.
  Event->accept();
}

void TfrmMain::FormClose() {
  // Set first, so every Closing callback handed to the helpers sees it during the waits below.
  Closing = true;
  try {
    if (ActiveCount() > 0)
      FinishSearch();
    if (Catalogue.SetSiteSearchStopped)
      Catalogue.SetSiteSearchStopped(1);
    if (Update)
      Update->TerminateUpdateDownload(fgUpdate);
    // The session close, the wait and the timer stops happen only when hPrimary is set.
    if (hPrimary) {
      if (Server)
        Server->CloseSessions();
      // The wait runs only if a search is still active after the first FinishSearch. It lasts at
      // most 51 rounds of about one second each, and ends sooner once no session is open. Messages
      // are pumped and the finish is retried in every round.
      if (ActiveCount() > 0)
        for (int Round = 0; Round < 51 && SessionsOpen(); ++Round) {
          ProcessMessages();
          std::this_thread::sleep_for(std::chrono::milliseconds(1000));
          FinishSearch();
        }
      timStatus->stop();
      timTimeOut->stop();
    }
  } catch (const std::exception &) {
  }
  // Reached even when a step above throws.
  RequestTerminate();
}

void TfrmMain::FormDestroy() {
  // Set first, so RepaintAnimations and a queued FormResize stop doing work from here on.
  Destroying = true;
  // Let go of the server's object while its windows still sit in our panels.
  Animator.reset();
  try {
    Adverts->gifBanner1->SetAnimate(false);
    // The window is hidden and the banner and hint timers are stopped before anything is released.
    hide();
    Adverts->timBanner->stop();
    timHint->stop();
    timHintShow->stop();
    // The helpers are released only when hPrimary is set. Commands is left alive because it saves
    // the search history before the catalogue is unbound.
    if (hPrimary) {
      ProcessMessages();
      // Its rows and sockets go before the catalogue they refer to.
      Search.reset();
      // Late callbacks of the banners' and the download's fetches find nothing.
      Adverts.reset();
      Update.reset();
      Settings.CurrencyRates.clear();
      FeatureList.reset();
      Settings.SiteEnabled.clear();
      // The hint window is deleted and the pointer cleared, so the callbacks that test frmHint see
      // null.
      delete frmHint;
      frmHint = nullptr;
      HelpMenu.reset();
      Commands->SaveSearchHistory();
      UnbindCatalogue();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  } catch (const std::exception &) {
  }
  // Nothing of the window may run from the loop any more.
  if (frmStatistics) {
    frmStatistics->OnSiteEligible = nullptr;
    frmStatistics->OnRepaintAnimations = nullptr;
    frmStatistics->OnClose = nullptr;
  }
  // These are stopped again on every path, including when hPrimary is not set or a step above
  // threw.
  timStatus->stop();
  timTimeOut->stop();
  // Removing the beacon stops other copies from reaching ShowFromOtherCopy.
  FBeacon.reset();
}

void TfrmMain::popProductsPopup() {
  // Both a valid current index and a non-empty selection are needed.
  const bool Selected = lstProducts->currentIndex().isValid() && lstProducts->selectionModel() &&
                        lstProducts->selectionModel()->hasSelection();
  for (QAction *A : {mnuCopy, mnuLoadPart, mnuEditDatasheet, popCopy, popLoadPart, popLoadDatasheet})
    A->setEnabled(Selected);
}

void TfrmMain::lstProducts1MouseMove(int X, int Y) {
  if (frmHint)
    ::lstProducts1MouseMove(*lstProducts, *frmHint, *timHintShow, X, Y);
}

// A failed save (no "c:\temp" folder, say) is reported as the message loop
// reports any error, but here: the search's finish may run inside a site
// library's page procedure, which nothing may unwind.
void TfrmMain::SaveDebugMemo() {
  // Outside debug mode nothing is written.
  if (!Settings.DebugMode)
    return;
  try {
    TStringList Lines;
    Lines.SetText(ToAnsi(Memo1->toPlainText()));
    Lines.SaveToFile(ResolvePath("c:\\temp\\tamble.txt"));
  } catch (const std::exception &E) {
    ShowException(E);
  }
}

void TfrmMain::mnuFileClick() {
  // Print, Export and Export Lowest Price need at least one row; Export Item needs a selection.
  const bool Rows = lstProducts->ItemCount() > 0;
  const bool Selected = lstProducts->selectionModel() && lstProducts->selectionModel()->hasSelection();
  mnuPrint->setEnabled(Rows);
  mnuFileSaveResultsAs->setEnabled(Rows);
  mnuExportLowestPrice->setEnabled(Rows);
  mnuExportItem->setEnabled(Selected);
}

void TfrmMain::mnuStatisticsClick() {
  // The action has toggled its check already.
  if (frmStatistics) {
    // The new check state decides whether the window is shown or hidden. Without a statistics
    // window, only the repaint happens.
    if (mnuStatistics->isChecked())
      frmStatistics->Display();
    else
      frmStatistics->hide();
  }
  RepaintAnimations();
}

void TfrmMain::mnuKeywordsOnlyClick() {
  // Saves the check state under "Advanced", "AllSearchWords", then flags the change for the
  // engine.
  WriteSettingBool("Advanced", "AllSearchWords", mnuKeywordsOnly->isChecked());
  SettingsChanged = true;
  // The notice appears only while the list is shown.
  if (!lstProducts->isHidden())
    MessageBox("Your changes will not take effect\r\nuntil the next time you search.", ApplicationTitle(),
               MB_OK | MB_ICONINFORMATION);
}

void TfrmMain::OpenURL(const std::string &Address) { ::OpenURL(Address, Settings.LinkType, ProgramDir); }

bool TfrmMain::ConfirmGotoSite(const std::string &SiteName) {
  return ::ConfirmGotoSite(SiteName, Settings.ShowGoSite, Settings.GoSite, this);
}

// Opens a mailto: address through the same OpenURL path as any web link.
void TfrmMain::mnuHelpSupportClick() { OpenURL(std::string("mailto:") + SupportMailAddress); }

void TfrmMain::imgLogoClick() { OpenURL(ProductWebAddress); }

void TfrmMain::mnuAboutClick() {
  // Modal; its callbacks let it open links and repaint the animations while it is up.
  TfrmAbout About(this, [this](const std::string &URL) { OpenURL(URL); }, [this] { RepaintAnimations(); });
  About.exec();
}

// After either dialog's OK: at once when no site is being searched, else at
// the next search.
static void SettingsTakeEffect(TfrmMain &Main) {
  // The notice depends only on whether the list is showing, so it can appear even when the
  // settings are loaded at once.
  if (!Main.lstProducts->isHidden())
    MessageBox("Your changes will not take effect\r\nuntil the next time you search.", ApplicationTitle(),
               MB_OK | MB_ICONINFORMATION);
  if (Main.ActiveCount() != 0)
    Main.SettingsChanged = true;
  else
    Main.LoadSettings();
}

// Does nothing until FormCreate has finished.
void TfrmMain::mnuOptionsClick() {
  if (!Created)
    return;
  int Result;
  {
    // The hourglass covers the dialog's construction. RestoreCursor brings back the normal cursor
    // before exec. The hourglass's scope then ends before SettingsTakeEffect runs.
    THourglass Wait;
    TOptionsEvents E;
    E.GetBrowserCommand = [] { return ::GetBrowserCommand(); };
    E.OpenURL = [this](const std::string &Address) { OpenURL(Address); };
    E.SetLinkType = [this](int LinkType) { Settings.LinkType = LinkType; };
    // Triggers the Advanced item, so the filter dialog can be opened from inside the options
    // dialog.
    E.AdvancedFilter = [this] { mnuAdvanced->trigger(); };
    E.RepaintAnimations = [this] { RepaintAnimations(); };
    E.BrowserIcon = ListPictures->ilstSmallIcons.Image(1);
    E.Rates = BindRatewell();
    TfrmOptions Options(std::move(E), this);
    Options.Features = FeatureList.get();
    RestoreCursor();
    Result = Options.exec();
  }
  if (Result == QDialog::Accepted)
    SettingsTakeEffect(*this);
}

void TfrmMain::mnuAdvancedClick() {
  if (!Created)
    return;
  // The filter dialog reports the Keywords Only state back to the menu item's check.
  TfrmFilter Filter([this](bool Checked) { mnuKeywordsOnly->setChecked(Checked); }, this);
  if (Filter.exec() == QDialog::Accepted)
    SettingsTakeEffect(*this);
}

void TfrmMain::CreateHandle() {
  // Only the first call creates and starts the beacon.
  if (FBeacon)
    return;
  FBeacon = std::make_unique<TWindowBeacon>(MainWindowClass, MainWindowTitle);
  // When another copy signals, the window is restored from minimized, or raised and activated
  // otherwise.
  FBeacon->OnShow = [this] { ShowFromOtherCopy(); };
  FBeacon->Listen();
}

void TfrmMain::ShowFromOtherCopy() {
  if (isMinimized())
    showNormal();
  else {
    raise();
    activateWindow();
  }
}

void GiveUpTimeSlice() { YieldProcessor(); }
