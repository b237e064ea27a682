/*
 * Lays out and prints the search results list as a landscape report with header, detail and footer
 * bands, drawn with QPainter in fixed band units scaled to the printer's page. The constructor
 * places the seven detail labels, and FormCreate resets the row counter and sets the criteria
 * text. Print pulls rows one at a time through ProductReportNeedData, which copies a row's texts
 * into those labels, and DrawDetail draws them. Every page gets DrawPageHeader and DrawPageFooter,
 * and the header recomputes the criteria label's place each time from the measured width of its
 * caption.
 */
#include "client/output/uprint.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPrinter>

#include "components/replistv.h"
#include "platform/SysUtils.h"
#include "platform/gui/Printing.h"
#include "platform/qt/Codepage.h"

using namespace kv;

const char *const TfrmPrintProducts::ReportTitle = "Korvandel(tm) Search Results";

namespace {

// The logo's place in band units; its left edge also bounds the criteria text, which ends 10 units
// before it.
const QRect LogoRect(976, 0, 224, 55);

// Top is relative to the band the label is drawn in: detail labels use a small offset inside their
// row, and header labels are drawn with band top 0, so theirs is from the page top.
TReportLabel Label(int Left, int Top, int Width, int FontSize, bool Bold, const std::string &Caption = "",
                   bool AlignRight = false) {
  return TReportLabel{Left, Top, Width, FontSize, Bold, AlignRight, Caption};
}

// The page header's fixed texts: the title, the criteria caption and the
// column headings, each heading underlined by a rule as long as itself.
const TReportLabel Title = Label(11, 2, 950, 19, true, TfrmPrintProducts::ReportTitle);
const TReportLabel CriteriaCaption = Label(11, 40, 120, 13, false, "Search Criteria:");
constexpr int HeadingTop = 80;
const TReportLabel Headings[] = {
    Label(11, HeadingTop, 170, 13, true, "Part Number"), Label(191, HeadingTop, 270, 13, true, "Description"),
    Label(472, HeadingTop, 120, 13, true, "Manufacturer"), Label(604, HeadingTop, 50, 13, true, "Price"),
    Label(660, HeadingTop, 66, 13, true, "InStock"),       Label(730, HeadingTop, 70, 13, true, "Quantity"),
    Label(804, HeadingTop, 390, 13, true, "Supplier")};

QFont ReportFont(const TReportLabel &L) {
  QFont F("Arial");
  F.setPixelSize(L.FontSize);
  F.setBold(L.Bold);
  return F;
}

// The longest start of Text that fits Width.
QString FitText(const QString &Text, const QFontMetricsF &Metrics, double Width) {
  if (Metrics.horizontalAdvance(Text) <= Width)
    return Text;
  // Binary search over prefix lengths: Low always fits, High bounds the answer, and Mid rounds up
  // so that Low = Mid always moves. For a 10-character text whose first 6 fit: Mid 5 fits (Low 5),
  // Mid 8 fails (High 7), Mid 6 fits (Low 6), Mid 7 fails (High 6), giving 6 characters.
  qsizetype Low = 0, High = Text.size();
  while (Low < High) {
    const qsizetype Mid = (Low + High + 1) / 2;
    if (Metrics.horizontalAdvance(Text.left(Mid)) <= Width)
      Low = Mid;
    else
      High = Mid - 1;
  }
  return Text.left(Low);
}

// Returns the width the text took.
double DrawLabel(QPainter &Canvas, const TReportLabel &L, int BandTop) {
  const QFont F = ReportFont(L);
  Canvas.setFont(F);
  const QFontMetricsF Metrics = Canvas.fontMetrics();
  // The text is cut to the label's width so a long value never runs into the next column; no
  // ellipsis is added.
  const QString Text = FitText(FromAnsi(L.Caption), Metrics, L.Width);
  const QRectF Box(L.Left, BandTop + L.Top, L.Width, Metrics.height());
  Canvas.drawText(Box, (L.AlignRight ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop | Qt::TextSingleLine, Text);
  // This is the width of the cut text, not of the label box; the header uses it to place the
  // criteria text and to size each heading's rule.
  return Metrics.horizontalAdvance(Text);
}

// A file the job cannot write, at its start or its end, is reported as every
// save that cannot be.
[[noreturn]] void CannotCreate(const TPrintOutput &Output) {
  throw EInOutError("Cannot create file \"" + Output.FileName() + "\"");
}

}  // namespace

TfrmPrintProducts::TfrmPrintProducts(const TReportListView &List, const std::string &SearchText) : FList(List) {
  // Left and Width stay 0 here; DrawPageHeader sets both from the measured caption on every page.
  qrlblCriteria = Label(0, CriteriaCaption.Top, 0, 13, true);
  qrlblPartNo = Label(11, 1, 176, 11, false);
  qrlblDesc = Label(191, 1, 273, 11, false);
  qrlblManf = Label(472, 1, 119, 11, false);
  // Price alone is right-aligned in its column.
  qrlblPrice = Label(604, 1, 46, 11, false, "", true);
  qrlblinStock = Label(660, 1, 66, 11, false);
  qrlblQty = Label(730, 1, 70, 11, false);
  qrlblSupplier = Label(804, 1, 396, 11, false);
  FLogo.load(":/client/logo.gif");
  FormCreate(SearchText);
}

void TfrmPrintProducts::FormCreate(const std::string &SearchText) {
  RowCounter = 0;
  qrlblCriteria.Caption = SearchText;
}

bool TfrmPrintProducts::ProductReportNeedData() {
  // Rows are taken from RowCounter onward, and only FormCreate sets it back to zero.
  if (RowCounter >= FList.ItemCount())
    return false;
  const TReportItem &Row = FList.Item(RowCounter);
  qrlblPartNo.Caption = Row.Caption;
  qrlblDesc.Caption = SubItemText(Row, 0);
  qrlblManf.Caption = SubItemText(Row, 1);
  qrlblPrice.Caption = SubItemText(Row, 3);
  qrlblinStock.Caption = SubItemText(Row, 4);
  qrlblQty.Caption = SubItemText(Row, 5);
  qrlblSupplier.Caption = SubItemText(Row, 6);
  ++RowCounter;
  return true;
}

void TfrmPrintProducts::DrawPageHeader(QPainter &Canvas) {
  DrawLabel(Canvas, Title, 0);
  const double CaptionWidth = DrawLabel(Canvas, CriteriaCaption, 0);
  // The criteria text starts 6 units after the caption's drawn width. For example, a caption 95
  // wide gives Left 11 + 95 + 6 = 112 and Width 976 - 10 - 112 = 854.
  qrlblCriteria.Left = CriteriaCaption.Left + static_cast<int>(CaptionWidth) + 6;
  qrlblCriteria.Width = LogoRect.left() - 10 - qrlblCriteria.Left;
  DrawLabel(Canvas, qrlblCriteria, 0);
  if (!FLogo.isNull())
    Canvas.drawImage(LogoRect, FLogo);
  for (const TReportLabel &H : Headings) {
    const double Width = DrawLabel(Canvas, H, 0);
    // DrawLabel left the heading's font set, so its height puts the rule 2 units under the text,
    // and the rule is as long as the drawn text.
    const double RuleTop = H.Top + QFontMetricsF(Canvas.font()).height() + 2;
    Canvas.drawLine(QPointF(H.Left, RuleTop), QPointF(H.Left + Width, RuleTop));
  }
}

void TfrmPrintProducts::DrawDetail(QPainter &Canvas, int Top) {
  // Each label's Top is an offset inside the detail band that starts at Top.
  for (const TReportLabel *L :
       {&qrlblPartNo, &qrlblDesc, &qrlblManf, &qrlblPrice, &qrlblinStock, &qrlblQty, &qrlblSupplier})
    DrawLabel(Canvas, *L, Top);
}

void TfrmPrintProducts::DrawPageFooter(QPainter &Canvas, int Top, int Page) {
  DrawLabel(Canvas, Label(11, 6, 300, 11, false, "Page " + IntToStr(Page)), Top);
}

// Each page is drawn and handed to the printer before the next one starts,
// so a long list never holds more than one page's drawing.
void TfrmPrintProducts::Print(QPrinter &Printer) {
  Printer.setDocName(ReportTitle);
  Printer.setPageOrientation(QPageLayout::Landscape);
  Printer.setFullPage(false);
  // A PDF file goes through the file writer, whole or not at all.
  kv::TPrintOutput Output(Printer);
  QPagedPaintDevice &Device = Output.Device();
  // This is checked before any painting, so an output that cannot be opened never starts a page.
  if (!Output.Ready())
    CannotCreate(Output);
  QPainter Canvas;
  if (!Canvas.begin(&Device))
    throw Exception("The printer could not be started");
  const QRect Area = Device.pageLayout().paintRectPixels(Output.Resolution());
  // Band units map onto the printable width. A printable area twice BandWidth gives Scale 2, and a
  // 2400-pixel-high area then holds 1200 band units of page.
  const double Scale = static_cast<double>(Area.width()) / BandWidth;
  const int PageHeight = static_cast<int>(Area.height() / Scale);
  const int FooterTop = PageHeight - FooterHeight;
  Canvas.scale(Scale, Scale);
  QPen Rule(Qt::black);
  Rule.setWidthF(1);
  Canvas.setPen(Rule);

  PageNumber = 1;
  DrawPageHeader(Canvas);
  int Top = HeaderHeight;
  while (ProductReportNeedData()) {
    // A row that would reach into the footer band starts a new page: the footer closes this page
    // and the header opens the next before the row is drawn.
    if (Top + DetailHeight > FooterTop) {
      DrawPageFooter(Canvas, FooterTop, PageNumber);
      if (!Device.newPage())
        throw Exception("The printer could not start page " + IntToStr(PageNumber + 1));
      ++PageNumber;
      DrawPageHeader(Canvas);
      Top = HeaderHeight;
    }
    DrawDetail(Canvas, Top);
    Top += DetailHeight;
  }
  // The last page gets its footer after the loop, so an empty list still prints one page with its
  // header and footer.
  DrawPageFooter(Canvas, FooterTop, PageNumber);
  // Painting is ended before the output is finished, and either step failing raises an exception.
  if (!Canvas.end())
    throw Exception("The printer could not finish the report");
  if (!Output.Finish())
    CannotCreate(Output);
}
