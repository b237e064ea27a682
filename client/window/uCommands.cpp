/*
 * Carries the main window's commands on the result list and the search bar. TCommands works on the
 * controls given in TCommandControls and reaches the rest of the window only through the
 * TCommandEvents callbacks, each checked for being set before it is called. Event filters
 * installed in the constructor turn Enter in the search boxes into a search, a width change of the
 * list into a new column layout, and mouse moves over the search label into hiding the hover hint.
 * Row commands read the selected row's TItemStore and open addresses through ResultsFrameAddress.
 */
#include "client/window/uCommands.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QCursor>
#include <QFileDialog>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QResizeEvent>
#include <QTimer>

#include <algorithm>

#include "client/search/uItemStore.h"
#include "client/server/uServer.h"
#include "client/uTextUtils.h"
#include "client/window/uFindDialog.h"
#include "client/window/uFontFit.h"
#include "client/window/uHoverHint.h"
#include "client/window/uListPictures.h"
#include "client/window/uPartNumbers.h"
#include "client/window/uSearchHistory.h"
#include "client/window/uproof.h"
#include "common/Common.h"
#include "components/replistv.h"
#include "platform/Dialogs.h"
#include "platform/Paths.h"
#include "platform/SysUtils.h"
#include "platform/qt/Codepage.h"

using namespace kv;

namespace {

// The link column, which is always put back to DatasheetWidth pixels whenever it is resized.
constexpr int DatasheetColumn = 3;
constexpr int DatasheetWidth = 20;
// Sub-item indexes of the stock and supplier cells, as passed to the draw handler and SubItemText.
constexpr int StockSubItem = 4;
constexpr int SupplierSubItem = 6;
// A hint whose left edge stands here is taken as already hidden by timHintTimer.
constexpr int HiddenLeft = -500;

// The first icon of a program file: a picture file is its own icon; a
// program of this system carries none.
QIcon ProgramIcon(const std::string &FileName) {
  // An unresolvable or missing file gives a null icon, and the caller then keeps the list's
  // current image.
  const std::string Path = ResolvePath(FileName);
  if (!FileExists(Path))
    return QIcon();
  const QPixmap Picture(QString::fromLocal8Bit(Path.c_str()));
  return Picture.isNull() ? QIcon() : QIcon(Picture);
}

void ReplaceImage(TImageList &List, int Index, const QIcon &Icon) {
  // The image is deleted and inserted at the same index, so no other image index shifts; the icon
  // is scaled to the list's own image size.
  List.Delete(Index);
  List.Insert(Index, Icon.pixmap(List.Width(), List.Height()));
}

}  // namespace

std::string ResultsFrameAddress(const std::string &URL) {
  // The URL is encoded so its own "?" and "&" stay inside the url parameter instead of splitting
  // the outer query.
  return "http://" + ServerHost() + "/kv_client/results_frameset.asp?url=" + HTTPEncode(URL);
}

std::array<int, 8> ColumnWidths(int FormWidth, int ClientWidth, const std::array<int, 8> &Least) {
  const int W = ClientWidth;
  // Below 640 pixels the widths are fixed. Otherwise the first three columns share ClientWidth;
  // with W 756 they are 140, 168 and 108.
  std::array<int, 8> Widths = FormWidth < 640
                                  ? std::array<int, 8>{115, 160, 80, 75, 60, 55, 55, 83}
                                  : std::array<int, 8>{W * 5 / 27, W * 2 / 9, W / 7, 75, 60, 55, 55, 0};
  int Used = 0;
  for (size_t C = 0; C < 7; ++C) {
    // Each of the first seven columns is raised to its least width before it counts towards Used.
    Widths[C] = std::max(Widths[C], Least[C]);
    Used += Widths[C];
  }
  // The last column takes what is left of a proportional layout.
  if (FormWidth >= 640)
    Widths[7] = W - Used;
  Widths[7] = std::max(Widths[7], Least[7]);
  return Widths;
}

TCommands::TCommands(TCommandControls Controls, TCommandEvents Events, QObject *Owner)
    : QObject(Owner), FControls(Controls), FEvents(std::move(Events)) {
  // Null controls are skipped. An editable combo box's key presses go to its line edit, so the
  // filter is installed on both.
  for (QComboBox *Box : {FControls.editSearch, FControls.cboSearchType, FControls.cboFilter}) {
    if (!Box)
      continue;
    Box->installEventFilter(this);
    if (Box->lineEdit())
      Box->lineEdit()->installEventFilter(this);
  }
  // The datasheet column goes back to a width narrower than the header's
  // own minimum.
  if (FControls.List) {
    // Only lowers the header's minimum: a minimum already below 20 stays.
    FControls.List->header()->setMinimumSectionSize(
        std::min(FControls.List->header()->minimumSectionSize(), DatasheetWidth));
    // The room the columns fill changes without the window: the vertical
    // scroll bar comes and goes with the rows.
    FControls.List->viewport()->installEventFilter(this);
  }
  if (FControls.lblSearchFor) {
    FControls.lblSearchFor->setMouseTracking(true);
    FControls.lblSearchFor->installEventFilter(this);
  }
}

TCommands::~TCommands() = default;

bool TCommands::eventFilter(QObject *Watched, QEvent *Event) {
  if (Event->type() == QEvent::KeyPress) {
    const int Key = static_cast<QKeyEvent *>(Event)->key();
    // Swallowed when handled, so the combo box never sees the Enter; editSearchKeyPress takes
    // every '\r', even when the Find button is disabled.
    if ((Key == Qt::Key_Return || Key == Qt::Key_Enter) && editSearchKeyPress('\r'))
      return true;
  } else if (Event->type() == QEvent::MouseMove && Watched == FControls.lblSearchFor) {
    lblHintMouseMove();
  } else if (Event->type() == QEvent::Resize && FControls.List && FControls.Window &&
             Watched == FControls.List->viewport()) {
    const auto *Resize = static_cast<QResizeEvent *>(Event);
    // Only width changes matter: a change of height alone leaves the columns as they are.
    if (Resize->size().width() != Resize->oldSize().width())
      LayOutColumns(FControls.Window->width());
  }
  return QObject::eventFilter(Watched, Event);
}

const TItemStore *TCommands::SelectedStore(int *Row) const {
  const int Selected = FControls.List->Selected();
  if (Row)
    *Row = Selected;
  // Each row's item data is taken as a pointer to its TItemStore; a negative selection means none.
  return Selected < 0 ? nullptr : static_cast<const TItemStore *>(FControls.List->ItemData(Selected));
}

void TCommands::lstProducts1ColumnClick(int Column) { Sort.lstProducts1ColumnClick(*FControls.List, Column); }

void TCommands::lstProducts1DblClick() {
  int Row = -1;
  const TItemStore *Store = SelectedStore(&Row);
  if (!Store)
    return;
  // A product page opens directly, and only a row without one falls back to the merchant's site,
  // after the user confirms.
  if (!Store->ProductURL.empty()) {
    if (FEvents.OpenURL)
      FEvents.OpenURL(ResultsFrameAddress(Store->ProductURL));
    return;
  }
  // Copied before the question: its dialog lets messages run, which may
  // clear the list.
  const std::string SiteURL = Store->SiteURL;
  // The supplier's name for the question comes from the row's supplier cell, sub-item 6.
  const std::string SiteName = SubItemText(FControls.List->Item(Row), SupplierSubItem);
  if (FEvents.ConfirmGotoSite && FEvents.ConfirmGotoSite(SiteName) && FEvents.OpenURL)
    FEvents.OpenURL(ResultsFrameAddress(SiteURL));
}

void TCommands::mnuEditDatasheetClick() {
  const TItemStore *Store = SelectedStore();
  if (Store && !Store->DatasheetURL.empty() && FEvents.OpenURL)
    FEvents.OpenURL(ResultsFrameAddress(Store->DatasheetURL));
}

// Posted rather than called; WMLoadDatasheet then opens the datasheet of whatever row is selected
// when the message arrives.
void TCommands::lstProducts2ClickURL() { PostMessage(FControls.Handle, WM_LOADDATASHEET); }

void TCommands::mnuCopyClick() {
  const TItemStore *Store = SelectedStore();
  if (!Store)
    return;
  // Falls back to the site's address when the row has no product page.
  const std::string &URL = Store->ProductURL.empty() ? Store->SiteURL : Store->ProductURL;
  QApplication::clipboard()->setText(FromAnsi(URL));
}

TFindDialog &TCommands::dlgFind() {
  // Made on first use and owned here, with the window as its parent; later calls reuse it, keeping
  // its text and options.
  if (!FFind) {
    FFind = std::make_unique<TFindDialog>(FControls.Window);
    FFind->OnFind = [this] { dlgFindFind(); };
  }
  return *FFind;
}

void TCommands::mnuFindClick() {
  TFindDialog &Dialog = dlgFind();
  // What the user types replaces the text the dialog holds.
  Dialog.edtFind->selectAll();
  Dialog.edtFind->setFocus();
  Dialog.show();
  Dialog.raise();
  Dialog.activateWindow();
}

void TCommands::dlgFindFind() {
  TReportListView &List = *FControls.List;
  // The pattern is built before the empty check, and the search starts after the selected row; a
  // negative result means no further match, and the selection then stays.
  const std::string Pattern = FindPattern(dlgFind().FindText(), dlgFind().WholeWord());
  if (List.ItemCount() == 0)
    return;
  const int Row = FindNextRow(List, Pattern, List.Selected());
  if (Row < 0)
    return;
  List.SetSelected(Row);
  List.SetItemFocused(Row);
  // The match is scrolled into view and given both selection and focus, so the next Find continues
  // from it.
  List.scrollTo(List.model()->index(Row, 0));
}

void TCommands::mnuFileLoadPartNosClick() {
  std::string FileName;
  if (FEvents.ChoosePartNumbersFile) {
    // A bound chooser replaces the dialog entirely, as tests need.
    FileName = FEvents.ChoosePartNumbersFile();
  } else {
    QFileDialog Dialog(FControls.Window, "Load Part Numbers");
    Dialog.setObjectName("dlgLoadPartNumbers");
    Dialog.setNameFilters({"Comma Delimited Text File (*.CSV)", "Comma Delimited Text File (*.TXT)"});
    Dialog.setDefaultSuffix("CSV");
    Dialog.setFileMode(QFileDialog::ExistingFile);
    Dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (Dialog.exec() == QDialog::Accepted && !Dialog.selectedFiles().isEmpty())
      FileName = Dialog.selectedFiles().first().toLocal8Bit().toStdString();
  }
  if (FileName.empty())
    return;
  std::string PartNumbers;
  // The quoted name for the messages is made from the local 8-bit name, converted to the ANSI text
  // MessageBox takes.
  const std::string Shown = "\"" + ToAnsi(QString::fromLocal8Bit(FileName.c_str())) + "\"";
  // Closing doubles as the give-up test while a pipe or device is read.
  const TPartNumbersLoad Result = LoadPartNumbersFile(FileName, PartNumbers, FEvents.Closing);
  // The window went on while a pipe was awaited; a closing one takes nothing.
  if (FEvents.Closing && FEvents.Closing())
    return;
  switch (Result) {
  case TPartNumbersLoad::Loaded:
    // The list replaces the search text, as part numbers joined by commas.
    FControls.editSearch->setEditText(FromAnsi(PartNumbers));
    break;
  case TPartNumbersLoad::Failed:
    MessageBox("Error Reading File!", ApplicationTitle(), MB_OK | MB_ICONERROR);
    break;
  case TPartNumbersLoad::TooLarge:
    MessageBox("The list in " + Shown + " is too large to load.", ApplicationTitle(), MB_OK | MB_ICONERROR);
    break;
  case TPartNumbersLoad::NoEnd:
    MessageBox("Nothing more came from " + Shown + " in time.", ApplicationTitle(), MB_OK | MB_ICONERROR);
    break;
  }
}

void TCommands::LoadSearchHistory() { ::LoadSearchHistory(*FControls.editSearch); }
void TCommands::AddToSearchHistory() { ::AddToSearchHistory(*FControls.editSearch); }
void TCommands::SaveSearchHistory() { ::SaveSearchHistory(*FControls.editSearch); }

bool TCommands::editSearchKeyPress(char Key) {
  if (Key != '\r')
    return false;
  // A search starts only while the Find button is enabled and a starter is bound.
  if (FEvents.ButtonEnabled && FEvents.ButtonEnabled(ButtonFind) && FEvents.StartSearch)
    FEvents.StartSearch();
  return true;
}

void TCommands::cboSearchTypeChange() {
  const int SearchType = FControls.cboSearchType->currentIndex();
  if (FEvents.SetSearchType)
    FEvents.SetSearchType(SearchType);
  // The filter box only applies to search type 0 and is disabled for the others.
  FControls.cboFilter->setEnabled(SearchType == 0);
}

void TCommands::lstProducts2DrawItemProp(int itemindex, int subitemindex, TOwnerDrawState State, TBrush &Brush,
                                         TFont &Font, const std::string &ItemText) {
  TColor Working;
  // Selected rows keep their brush, but Working takes the selection colour so that hidden text
  // matches it.
  if (State & odSelected) {
    Working = FControls.List->SelectionColor();
  } else {
    // Unselected rows alternate: even indexes get EvenRowColor, odd ones the window colour.
    Working = itemindex % 2 == 0 ? EvenRowColor : clWindow;
    Brush.Color = Working;
  }
  // Sub-item -1 is the row's caption cell, drawn bold.
  if (subitemindex == -1)
    Font.Style |= fsBold;
  // The stock sign says it all; only "Call" is worth reading.
  if (subitemindex == StockSubItem && UpperCase(ItemText) != "CALL")
    Font.Color = Working;
}

void TCommands::LayOutColumns(int FormWidth) {
  TReportListView &List = *FControls.List;
  const std::array<int, 8> Widths =
      ColumnWidths(FormWidth, List.viewport()->width(), LeastColumnWidths(List));
  for (int C = 0; C < 8; ++C)
    List.SetColumnWidth(C, Widths[static_cast<size_t>(C)]);
}

void TCommands::lstProducts2ColumnSized(int Column) {
  if (Column != DatasheetColumn)
    return;
  // Resizing the link column by hand does not last: its width and header image are set again.
  FControls.List->SetColumnWidth(DatasheetColumn, DatasheetWidth);
  FControls.List->SetHeaderImage(DatasheetColumn, HeaderImage::Datasheet);
}

void TCommands::timHintShowTimer() {
  // Stopped first, so each start of the timer shows the hint once.
  FControls.timHintShow->stop();
  if (!Hint)
    return;
  // Only the left edge moves to TargetLeft; the height set by whoever started the timer stays.
  Hint->move(Hint->TargetLeft, Hint->y());
  if (!Hint->isVisible())
    Hint->show();
}

void TCommands::timHintTimer(const QPoint &CursorPos) {
  if (!Hint || !Hint->isVisible() || Hint->x() == HiddenLeft)
    return;
  const TReportListView &List = *FControls.List;
  const QPoint P = List.mapFromGlobal(CursorPos);
  // A cursor outside the list's rectangle hides the hint; the edges themselves count as inside.
  if (P.x() < 0 || P.x() > List.width() || P.y() < 0 || P.y() > List.height())
    HideHoverHint(*Hint);
}

void TCommands::lblHintMouseMove() {
  if (Hint)
    HideHoverHint(*Hint);
}

void TCommands::LoadBrowserIcon() {
  QIcon Icon;
  if (!GetExtensionIcon("HTM", Icon)) {
    std::string Command;
    // Quotes are dropped, so a quoted program path reads like an unquoted one.
    for (char C : FEvents.GetBrowserCommand ? FEvents.GetBrowserCommand() : std::string())
      if (C != '"')
        Command += C;
    // The program's file name with its three-letter extension.
    const size_t Dot = Command.find('.');
    // For "browser.exe -url %1", Dot is 7 and Length 11, leaving "browser.exe". Without a dot only
    // the first three characters are kept.
    const size_t Length = (Dot == std::string::npos ? 0 : Dot + 1) + 3;
    Icon = ProgramIcon(Command.substr(0, Length));
  }
  if (Icon.isNull() || !FControls.Pictures)
    return;
  // Both the small and large image lists get the same icon at the page row's index.
  ReplaceImage(FControls.Pictures->ilstSmallIcons, ListImage::RowWithPage, Icon);
  ReplaceImage(FControls.Pictures->ilstLargeIcons, ListImage::RowWithPage, Icon);
}
