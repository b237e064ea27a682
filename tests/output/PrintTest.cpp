// Printing: the progress window's text and shape, the report's feeding of
// rows, the one printer kept for the run, failures reported with both forms
// gone and leaving the printer's settings usable, and the set-up dialog.
// What the report draws is read back in PrintReadbackTest.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

#include "client/output/FPrintin.h"
#include "client/output/uPrintCommands.h"
#include "client/output/uprint.h"
#include "platform/Paths.h"
#include "platform/SysUtils.h"
#include "platform/gui/Printing.h"
#include "platform/qt/Codepage.h"
#include "platform/qt/Messages.h"
#include "tests/output/OutputSupport.h"
#include "tests/support/Poll.h"
#include "tests/support/SaveTargets.h"
#include "tests/support/TestEnv.h"

using namespace kv;
using namespace outputtest;

namespace {

// Scans every top-level widget for one named "frmPrinting". The print tests call this after a
// print, or after a failed one, to show that no progress window outlived it.
bool ProgressWindowLeft() {
  for (QWidget *W : QApplication::topLevelWidgets())
    if (W->objectName() == "frmPrinting")
      return true;
  return false;
}

// Each case builds the progress window for one printer name. An empty name is shown as "Local
// Printer". The window's width follows the label's text, so a long name widens the window rather
// than being cut.
TEST(Printing, ProgressWindowNamesThePrinterAndFitsItsText) {
  struct TCase {
    const char *Name, *Printer, *Text;
  };
  for (const TCase &C : {TCase{"named printer", "Office Laser", "Printing to Office Laser"},
                         TCase{"a long name", "Second floor colour printer by the stairs",
                               "Printing to Second floor colour printer by the stairs"},
                         TCase{"no name", "", "Printing to Local Printer"}}) {
    SCOPED_TRACE(C.Name);
    TfrmPrinting Form(C.Printer);
    EXPECT_EQ(Form.windowTitle(), QString("Printing Search Results"));
    EXPECT_EQ(Form.lblPrint->text(), QString(C.Text));
    // The width is the text's advance plus 30, within two pixels. For example, a text 180 pixels
    // wide gives a window of about 210.
    EXPECT_NEAR(Form.width(), Form.lblPrint->fontMetrics().horizontalAdvance(C.Text) + 30, 2);
    EXPECT_EQ(Form.lblPrint->x(), 0);
    EXPECT_EQ(Form.lblPrint->width(), Form.width());
    EXPECT_EQ(Form.lblPrint->alignment(), Qt::AlignCenter);
    EXPECT_FALSE(Form.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(Form.windowFlags() & Qt::WindowMinMaxButtonsHint);
    // Both centre coordinates may be one pixel off, since halving an odd width or height rounds.
    const QRect Screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_NEAR(Form.geometry().center().x(), Screen.center().x(), 1);
    EXPECT_NEAR(Form.geometry().center().y(), Screen.center().y(), 1);
  }
}

TEST(Printing, ReportIsFedTheRowsInTheirOrder) {
  TReportListView List;
  AddColumns(List);
  AddRow(List, {"B2", "Second", "M2", "http://ds", "2.00", "N", "20", "Beta"});
  AddRow(List, {"A1", "First", "M1", "", "1,500.00", "Call", "Call", "Alpha"});
  // This item has no sub-items, so every caption after the part number must come out empty.
  // Captions must not carry over from the previous row.
  List.AddItem(TReportItem{"C3", {}, -1, {}, nullptr});
  TfrmPrintProducts Form(List, "LM317, NE555");
  EXPECT_EQ(Form.RowCounter, 0);
  EXPECT_EQ(Form.qrlblCriteria.Caption, "LM317, NE555");
  // Rows come in the order they were added, not sorted: B2 before A1.
  const std::vector<std::vector<std::string>> Want = {{"B2", "Second", "M2", "2.00", "N", "20", "Beta"},
                                                      {"A1", "First", "M1", "1,500.00", "Call", "Call", "Alpha"},
                                                      {"C3", "", "", "", "", "", ""}};
  for (size_t I = 0; I < Want.size(); ++I) {
    // ASSERT stops the loop at the first missing row, so later rows are not compared against stale
    // captions.
    ASSERT_TRUE(Form.ProductReportNeedData());
    EXPECT_EQ(Form.RowCounter, static_cast<int>(I) + 1);
    const std::vector<std::string> Got = {Form.qrlblPartNo.Caption,  Form.qrlblDesc.Caption, Form.qrlblManf.Caption,
                                          Form.qrlblPrice.Caption,   Form.qrlblinStock.Caption,
                                          Form.qrlblQty.Caption,     Form.qrlblSupplier.Caption};
    EXPECT_EQ(Got, Want[I]) << "row " << I;
  }
  // Once the rows run out, the call returns false and RowCounter stays at the row count, 3.
  EXPECT_FALSE(Form.ProductReportNeedData());
  EXPECT_EQ(Form.RowCounter, 3);
}

class PrintCommand : public ::testing::Test {
protected:
  void SetUp() override {
    AddColumns(List);
    AddRow(List, {"LM317T", "Regulator", "ST", "", "1.00", "Y", "10", "Alpha"});
    // The variable is process-wide and overwritten on each SetUp. Any test that unsets or repoints
    // it therefore starts the next test from report.pdf again.
    setenv("KORVANDEL_PRINT_PDF", Pdf.c_str(), 1);
  }
  // A SearchText the caller gave is kept. Only a missing one is filled with "LM317", so each print
  // has search text for its criteria.
  TPrintCommands Make(TPrintEvents E = {}) {
    if (!E.SearchText)
      E.SearchText = [] { return std::string("LM317"); };
    return TPrintCommands(&List, std::move(E), nullptr);
  }
  // Env is declared before Pdf because members initialise in declaration order, and Pdf is built
  // from Env. Swapping these two lines would read Env before it exists.
  kvtest::IsolatedEnv Env;
  std::string Pdf = Env / "report.pdf";
  TReportListView List;
  // Records each message box shown. An empty record means the print reported nothing.
  TBoxRecorder Boxes;
};

// Printing holds the message loop: the progress window must have painted
// itself before the report starts.
TEST_F(PrintCommand, ProgressWindowPaintsBeforeThePrinting) {
  // Each paint of the progress window logs the label and whether the PDF already existed. A first
  // entry without " (printed)" shows the window painted before the report wrote anything.
  struct TWatch : QObject {
    std::vector<std::string> Seen;  // the label's text, and whether the PDF existed
    std::string Pdf;
    bool eventFilter(QObject *O, QEvent *E) override {
      if (E->type() == QEvent::Paint && O->objectName() == "frmPrinting")
        Seen.push_back(ToAnsi(static_cast<TfrmPrinting *>(O)->lblPrint->text()) +
                       (kvtest::FileExists(Pdf) ? " (printed)" : ""));
      // Returning false lets the paint go on to the widget, so watching does not change what is
      // drawn.
      return false;
    }
  } Watch;
  Watch.Pdf = Pdf;
  // Installed on the application so it sees every object's events. It is removed right after the
  // print, because Watch lives only on this stack.
  qApp->installEventFilter(&Watch);
  TPrintCommands Commands = Make();
  Commands.mnuPrintClick();
  qApp->removeEventFilter(&Watch);
  ASSERT_FALSE(Watch.Seen.empty());
  // rfind from position 0 returns 0 only when the text starts with "Printing to ".
  EXPECT_EQ(Watch.Seen.front().rfind("Printing to ", 0), 0u) << Watch.Seen.front();
  EXPECT_EQ(Watch.Seen.front().find("(printed)"), std::string::npos);
  EXPECT_TRUE(kvtest::FileExists(Pdf));
  EXPECT_FALSE(ProgressWindowLeft());
  EXPECT_TRUE(Boxes.Boxes.empty());
}

// A job that cannot start is reported once and neither form stays: a file
// that cannot be made as every save that cannot be, a printer that cannot
// start as such. The next print, with a place to write, works.
TEST_F(PrintCommand, JobThatCannotStartIsReported) {
  // A regular file named "plain" makes any path below it impossible to create, since its parent is
  // not a folder.
  kvtest::WriteFile(Env / "plain", "a file, not a folder");
  std::filesystem::create_directories(Env / "locked");
  const auto CannotCreate = [](const std::string &Path) { return "Cannot create file \"" + Path + "\""; };
  struct TCase {
    const char *Name;
    std::string Target;  // the PDF file; empty: a PDF writer without a file
    std::string Message;
    bool Locked = false;  // Target's folder takes no new file
  };
  const TCase Cases[] = {
      {"a missing folder", Env / "missing/report.pdf", CannotCreate(Env / "missing/report.pdf")},
      {"a folder below a regular file", Env / "plain/report.pdf", CannotCreate(Env / "plain/report.pdf")},
      {"a folder that takes no new file", Env / "locked/report.pdf", CannotCreate(Env / "locked/report.pdf"),
       true},
      {"no printer: a PDF writer without a file", "", "The printer could not be started."},
  };
  std::string Skipped;
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    Boxes.Boxes.clear();
    kv::DeleteFile(Pdf);
    TPrintEvents E;
    // The set-up hook leaves a PDF writer with no file. Only the no-printer case opens the set-up,
    // so only that case gets this printer.
    E.PrinterSetupDialog = [](QPrinter &P) {
      P.setOutputFileName({});
      P.setOutputFormat(QPrinter::PdfFormat);
    };
    TPrintCommands Commands = Make(std::move(E));
    if (C.Target.empty()) {
      // With the variable gone, the print uses the printer as the set-up left it, that is, with no
      // file to write.
      unsetenv("KORVANDEL_PRINT_PDF");
      Commands.mnuPrinterSetupClick();
    } else {
      setenv("KORVANDEL_PRINT_PDF", C.Target.c_str(), 1);
    }
    {
      // Lock is scoped to this block. It is destroyed after the failing print, so the checks and
      // the retry below run with the folder as it was.
      std::unique_ptr<kvtest::TUnwritableFolder> Lock;
      if (C.Locked) {
        Lock = std::make_unique<kvtest::TUnwritableFolder>(Env / "locked");
        if (!Lock->Holds()) {
          Skipped += std::string(C.Name) + "; ";
          // Where the folder could not be locked, the case is noted and skipped. The other cases
          // still run.
          continue;
        }
      }
      Commands.mnuPrintClick();
    }
    // Exactly one box: the failure is reported once, not once per step that failed.
    ASSERT_EQ(Boxes.Boxes.size(), 1u);
    EXPECT_EQ(Boxes.Boxes[0].Text, C.Message);
    EXPECT_EQ(Boxes.Boxes[0].Flags, MB_OK | MB_ICONERROR);
    EXPECT_FALSE(ProgressWindowLeft());
    if (!C.Target.empty()) {
      EXPECT_FALSE(kvtest::FileExists(C.Target));
    }
    // The retry must add no box and must write the file. This shows that the failure left the
    // commands and the printer able to print.
    setenv("KORVANDEL_PRINT_PDF", Pdf.c_str(), 1);
    Commands.mnuPrintClick();
    EXPECT_EQ(Boxes.Boxes.size(), 1u);
    EXPECT_TRUE(kvtest::FileExists(Pdf));
  }
  // The skip comes after the loop, so failures in the cases that did run are still reported.
  if (!Skipped.empty())
    GTEST_SKIP() << "the other cases passed; not tested here: " << Skipped;
}

// A print to a PDF file is a save like any other: whole or not at all, and
// meeting what lies where it goes as every save does.
TEST_F(PrintCommand, PrintToFileHonoursWhatItWritesOver) {
  std::string Skipped;
  for (const kvtest::TTargetCase &C : kvtest::TargetCases) {
    SCOPED_TRACE(C.Name);
    kvtest::TSaveTarget Target(Env / C.Name, "report.pdf", C.Kind);
    // Ready appends the case's name to Skipped when the target cannot be laid out on this system.
    if (!Target.Ready(Skipped))
      continue;
    setenv("KORVANDEL_PRINT_PDF", Target.Path().c_str(), 1);
    Boxes.Boxes.clear();
    Make().mnuPrintClick();
    // No message box means the save claims success. Check then decides whether the target's state
    // matches that claim.
    Target.Check(Boxes.Boxes.empty());
    EXPECT_LE(Boxes.Boxes.size(), 1u);
    EXPECT_FALSE(ProgressWindowLeft());
  }
  if (!Skipped.empty())
    GTEST_SKIP() << "the other cases passed; not tested here: " << Skipped;
}

// The set-up dialog works on the one printer every print uses.
TEST_F(PrintCommand, SetupWorksOnTheOnePrinter) {
  // Collects the address of each printer handed to the set-up. Both set-ups, one before and one
  // after a print, must get the same object as Printer(), so a print never swaps the printer.
  std::vector<QPrinter *> Seen;
  TPrintEvents E;
  E.PrinterSetupDialog = [&Seen](QPrinter &P) { Seen.push_back(&P); };
  TPrintCommands Commands = Make(std::move(E));
  Commands.mnuPrinterSetupClick();
  Commands.mnuPrintClick();
  Commands.mnuPrinterSetupClick();
  ASSERT_EQ(Seen.size(), 2u);
  EXPECT_EQ(Seen[0], &Commands.Printer());
  EXPECT_EQ(Seen[1], &Commands.Printer());
  EXPECT_TRUE(Boxes.Boxes.empty());
}

// A choice the set-up offers, made one way or another, read back as text
// (those a PDF writer holds: it has no duplex or paper source).
struct TChoice {
  const char *Name;
  // Choose sets one value when Other is false and a different one when it is true, so the two
  // set-ups can be told apart.
  std::function<void(QPrinter &P, bool Other)> Choose;
  std::function<std::string(const QPrinter &P)> Read;
};

// Built once, on first call, as a function-local static. Every caller gets the same seven choices
// in the same order, which keeps the indexes into Chosen aligned.
const std::vector<TChoice> &Choices() {
  static const std::vector<TChoice> All = {
      {"page size",
       [](QPrinter &P, bool Other) { P.setPageSize(QPageSize(Other ? QPageSize::A5 : QPageSize::Letter)); },
       [](const QPrinter &P) { return P.pageLayout().pageSize().name().toStdString(); }},
      {"margins",
       [](QPrinter &P, bool Other) {
         // Only left and bottom change between the two ways. Read formats the first way as "7.0
         // 9.0 11.0 13.0".
         P.setPageMargins(QMarginsF(Other ? 12 : 7, 9, 11, Other ? 5 : 13), QPageLayout::Millimeter);
       },
       [](const QPrinter &P) {
         const QMarginsF M = P.pageLayout().margins(QPageLayout::Millimeter);
         return Format("%.1f %.1f %.1f %.1f", M.left(), M.top(), M.right(), M.bottom());
       }},
      {"copies", [](QPrinter &P, bool Other) { P.setCopyCount(Other ? 2 : 3); },
       [](const QPrinter &P) { return std::to_string(P.copyCount()); }},
      {"collate", [](QPrinter &P, bool Other) { P.setCollateCopies(Other); },
       [](const QPrinter &P) { return std::to_string(P.collateCopies()); }},
      {"page order",
       [](QPrinter &P, bool Other) { P.setPageOrder(Other ? QPrinter::FirstPageFirst : QPrinter::LastPageFirst); },
       [](const QPrinter &P) { return std::to_string(P.pageOrder()); }},
      {"colour", [](QPrinter &P, bool Other) { P.setColorMode(Other ? QPrinter::Color : QPrinter::GrayScale); },
       [](const QPrinter &P) { return std::to_string(P.colorMode()); }},
      {"page range",
       [](QPrinter &P, bool Other) {
         // The range kind is set before the pages. The pages read back as 2-3 one way and 1-4 the
         // other.
         P.setPrintRange(QPrinter::PageRange);
         P.setFromTo(Other ? 1 : 2, Other ? 4 : 3);
       },
       [](const QPrinter &P) {
         return std::to_string(P.printRange()) + " " + std::to_string(P.fromPage()) + "-" + std::to_string(P.toPage());
       }},
  };
  return All;
}

// What Qt said while it lived: a refused setting is only ever a warning.
class TQtWarnings {
public:
  // Installs Record, keeps the previous handler for the destructor, and empties Said. Said is
  // static because a Qt message handler is a plain function with no object, so one instance at a
  // time is assumed.
  TQtWarnings() : FOld(qInstallMessageHandler(&Record)) { Said().clear(); }
  ~TQtWarnings() { qInstallMessageHandler(FOld); }
  static std::vector<std::string> &Said() {
    static std::vector<std::string> Messages;
    return Messages;
  }

private:
  static void Record(QtMsgType, const QMessageLogContext &, const QString &Text) {
    // Every message type is kept, not only warnings. Nothing is passed to the old handler, so
    // messages are not shown while an instance lives.
    Said().push_back(Text.toStdString());
  }
  QtMessageHandler FOld;
};

// A start the printer refuses, as on a desktop without a printer (only a PDF
// writer without a file): the choices made before are kept, the set-up's
// next choices take effect and the next print prints.
TEST_F(PrintCommand, RefusedStartKeepsTheChoicesAndTakesTheNext) {
  // Unset so the first print gets only what the set-up chose: a PDF writer without a file, which
  // refuses to start.
  unsetenv("KORVANDEL_PRINT_PDF");
  TQtWarnings Warnings;
  bool Other = false;
  // Indexed by Other: Chosen[0] holds what the first set-up read back, Chosen[1] what the second
  // read back.
  std::vector<std::string> Chosen[2];
  TPrintEvents E;
  // Each set-up applies every choice, then reads it back at once. The recorded value is what the
  // printer holds, not what was asked for.
  E.PrinterSetupDialog = [&](QPrinter &P) {
    if (Other) {
      P.setOutputFileName(QString::fromStdString(Pdf));
    } else {
      P.setOutputFileName({});
      P.setOutputFormat(QPrinter::PdfFormat);
    }
    for (const TChoice &C : Choices()) {
      C.Choose(P, Other);
      Chosen[Other].push_back(C.Read(P));
    }
  };
  TPrintCommands Commands = Make(std::move(E));
  // Reads every choice off the one printer and compares it with Want, naming the choice that
  // differs.
  const auto Holds = [&](const std::vector<std::string> &Want, const char *What) {
    for (size_t I = 0; I < Choices().size(); ++I)
      EXPECT_EQ(Choices()[I].Read(Commands.Printer()), Want[I]) << Choices()[I].Name << " " << What;
  };
  Commands.mnuPrinterSetupClick();
  Commands.mnuPrintClick();
  ASSERT_EQ(Boxes.Boxes.size(), 1u);
  EXPECT_EQ(Boxes.Boxes[0].Text, "The printer could not be started.");
  EXPECT_FALSE(ProgressWindowLeft());
  Holds(Chosen[0], "kept");
  Other = true;
  Commands.mnuPrinterSetupClick();
  // The two ways must differ, or the "taken" check below could pass on values merely kept from the
  // first set-up.
  for (size_t I = 0; I < Choices().size(); ++I)
    EXPECT_NE(Chosen[1][I], Chosen[0][I]) << Choices()[I].Name << " not taken";
  Holds(Chosen[1], "taken");
  EXPECT_EQ(ToAnsi(Commands.Printer().outputFileName()), Pdf);
  Commands.mnuPrintClick();
  EXPECT_EQ(Boxes.Boxes.size(), 1u);
  EXPECT_TRUE(kvtest::FileExists(Pdf));
  // A change the printer refuses appears only as this Qt message, not as a failed call, so the
  // messages are scanned for it.
  for (const std::string &Said : TQtWarnings::Said())
    EXPECT_EQ(Said.find("Cannot be changed"), std::string::npos) << Said;
}

// Returns the first visible push button whose text, with "&" mnemonics removed, starts with Start,
// or null. Hidden buttons are skipped.
QPushButton *ButtonReading(QWidget &Dialog, const QString &Start) {
  for (QPushButton *B : Dialog.findChildren<QPushButton *>())
    if (B->isVisible() && B->text().remove('&').startsWith(Start))
      return B;
  return nullptr;
}

// The set-up chooses and prints nothing: it says what it is, and stays on
// the screen when its options open out of a corner.
TEST(PrinterSetup, SaysWhatItIsAndStaysOnTheScreen) {
  QPrinter Printer(QPrinter::HighResolution);
  std::unique_ptr<QPrintDialog> Dialog = PrinterSetupDialog(Printer, nullptr);
  Dialog->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Dialog.get()));
  EXPECT_EQ(Dialog->windowTitle(), QString("Printer Setup"));
  auto *Buttons = Dialog->findChild<QDialogButtonBox *>();
  ASSERT_TRUE(Buttons);
  QPushButton *Ok = Buttons->button(QDialogButtonBox::Ok);
  ASSERT_TRUE(Ok);
  EXPECT_EQ(Ok->text(), QString("OK"));
  EXPECT_TRUE(Ok->isDefault());
  // Mnemonic "&"s are stripped first, so "&Print" is caught as well.
  for (QPushButton *B : Dialog->findChildren<QPushButton *>())
    EXPECT_FALSE(B->text().remove('&').contains("Print")) << ToAnsi(B->text());

  const QRect Area = Dialog->screen()->availableGeometry();
  const QSize Closed = Dialog->frameGeometry().size();
  // QRect::right() is left + width - 1, hence the +1. For an area 1920 wide and a frame 600 wide,
  // x is 1320, so the frame ends on column 1919.
  Dialog->move(Area.right() + 1 - Closed.width(), Area.bottom() + 1 - Closed.height());
  // The window manager places the window asynchronously. Waiting for the corner to land makes the
  // growth below start from the screen's corner.
  ASSERT_TRUE(
      WaitUntil([&] { return Dialog->frameGeometry().bottomRight() == Area.bottomRight(); }, kvtest::WaitLimitMs));
  QPushButton *Options = ButtonReading(*Dialog, "Options");
  ASSERT_TRUE(Options);
  Options->click();
  // Growth is awaited first. Only then is the frame expected back inside the area, after the
  // dialog has had time to move itself.
  ASSERT_TRUE(WaitUntil([&] { return Dialog->height() > Closed.height(); }, kvtest::WaitLimitMs));
  EXPECT_TRUE(WaitUntil([&] { return Area.contains(Dialog->frameGeometry()); }, kvtest::WaitLimitMs))
      << Dialog->x() << "," << Dialog->y() << " " << Dialog->width() << "x" << Dialog->height();
  // The title and OK text must survive the dialog's relayout on expanding.
  EXPECT_EQ(Ok->text(), QString("OK"));
  EXPECT_EQ(Dialog->windowTitle(), QString("Printer Setup"));
}

}  // namespace
