/*
 * Gathers helpers around Qt printing: an environment variable can send output to a PDF file, a
 * printer's settings can be copied into a fresh QPrinter, and the setup dialog is kept within its
 * screen's work area. TPrintOutput chooses where the pages go. For PDF output to a named file it
 * paints through its own QPdfWriter, whose bytes pass in order through TFileDevice into a
 * TAtomicFile, and Finish commits that file. Otherwise Device is the printer itself and Finish
 * succeeds at once.
 */
#include "platform/gui/Printing.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QIODevice>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrintEngine>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>

#include <algorithm>
#include <cstdlib>

#include "platform/AtomicFile.h"

namespace kv {

// When KORVANDEL_PRINT_PDF is set and not empty, printing goes to that PDF file instead of a
// printer; unset or empty, the printer is left as it is.
void SelectPrintTarget(QPrinter &Printer) {
  const char *File = std::getenv("KORVANDEL_PRINT_PDF");
  if (!File || !*File)
    return;
  Printer.setOutputFormat(QPrinter::PdfFormat);
  Printer.setOutputFileName(QString::fromLocal8Bit(File));
}

// Only an idle printer counts as reusable; any other state, such as active or aborted, does not.
bool PrinterReusable(const QPrinter &Printer) {
  return Printer.printerState() == QPrinter::Idle;
}

std::unique_ptr<QPrinter> CopyPrinter(const QPrinter &Printer) {
  // The resolution is set again below from the source, so HighResolution is only the starting
  // mode.
  auto Copy = std::make_unique<QPrinter>(QPrinter::HighResolution);
  // The target first: choosing a printer resets what depends on it.
  if (Printer.outputFormat() == QPrinter::NativeFormat) {
    Copy->setPrinterName(Printer.printerName());
    // Job options the print system keeps in its engine (pages per sheet,
    // banners, priority...).
    const QVariant Options = Printer.printEngine()->property(QPrintEngine::PPK_CustomBase);
    // The custom job options are handed on only while the copy is still native and the source held
    // any.
    if (Copy->outputFormat() == QPrinter::NativeFormat && Options.isValid())
      Copy->printEngine()->setProperty(QPrintEngine::PPK_CustomBase, Options);
  } else {
    Copy->setOutputFormat(QPrinter::PdfFormat);
    // An empty name would send the printer back to the system's default.
    if (!Printer.outputFileName().isEmpty())
      Copy->setOutputFileName(Printer.outputFileName());
    Copy->setPdfVersion(Printer.pdfVersion());
  }
  Copy->setPageLayout(Printer.pageLayout());
  Copy->setFullPage(Printer.fullPage());
  Copy->setResolution(Printer.resolution());
  Copy->setCopyCount(Printer.copyCount());
  Copy->setCollateCopies(Printer.collateCopies());
  Copy->setPageOrder(Printer.pageOrder());
  Copy->setColorMode(Printer.colorMode());
  Copy->setDuplex(Printer.duplex());
  Copy->setPaperSource(Printer.paperSource());
  Copy->setPrintRange(Printer.printRange());
  Copy->setPageRanges(Printer.pageRanges());
  Copy->setFontEmbeddingEnabled(Printer.fontEmbeddingEnabled());
  Copy->setDocName(Printer.docName());
  Copy->setCreator(Printer.creator());
  return Copy;
}

namespace {

// Moves a window that grew past its screen's work area back onto it: the
// dialog's options open below and to the right of where it was placed.
class TKeepOnScreen : public QObject {
public:
  using QObject::QObject;
  bool eventFilter(QObject *Object, QEvent *Event) override {
    // Both Show and Resize can put the window past the work area, a resize when the options expand
    // it.
    if (Event->type() == QEvent::Show || Event->type() == QEvent::Resize)
      KeepOnScreen(*static_cast<QWidget *>(Object));
    // Returning false lets the dialog handle the event as usual.
    return false;
  }

private:
  static void KeepOnScreen(QWidget &Window) {
    const QScreen *Screen = Window.screen();
    if (!Screen)
      return;
    const QRect Area = Screen->availableGeometry();
    const QRect Frame = Window.frameGeometry();
    QPoint To = Frame.topLeft();
    // Clamps each coordinate: with a work area 1920 wide starting at 0 and a frame 600 wide at x
    // 1500, x becomes min(1500, 1320) = 1320; a frame wider than the area is pinned to the area's
    // left edge.
    To.setX(std::max(Area.left(), std::min(To.x(), Area.right() + 1 - Frame.width())));
    To.setY(std::max(Area.top(), std::min(To.y(), Area.bottom() + 1 - Frame.height())));
    if (To != Frame.topLeft())
      Window.move(To);
  }
};

}  // namespace

std::unique_ptr<QPrintDialog> PrinterSetupDialog(QPrinter &Printer, QWidget *Owner) {
  auto Dialog = std::make_unique<QPrintDialog>(&Printer, Owner);
  Dialog->setObjectName("dlgPrintSetup");
  Dialog->setWindowTitle("Printer Setup");
  if (auto *Buttons = Dialog->findChild<QDialogButtonBox *>())
    if (QPushButton *Ok = Buttons->button(QDialogButtonBox::Ok))
      Ok->setText("OK");
  // The filter is parented to the dialog, so it is deleted with it.
  Dialog->installEventFilter(new TKeepOnScreen(Dialog.get()));
  return Dialog;
}

// The writer's file as a device the PDF writer writes into, in order.
class TPrintOutput::TFileDevice : public QIODevice {
public:
  explicit TFileDevice(TAtomicFile &File) : FFile(File) { open(QIODevice::WriteOnly); }
  bool isSequential() const override { return true; }

protected:
  qint64 readData(char *, qint64) override { return -1; }
  // Reports all of Len or -1, so a failed write fails the whole call instead of reporting a short
  // write.
  qint64 writeData(const char *Data, qint64 Len) override {
    return FFile.Write(Data, static_cast<size_t>(Len)) ? Len : -1;
  }

private:
  TAtomicFile &FFile;
};

TPrintOutput::TPrintOutput(QPrinter &Printer) : FPrinter(Printer) {
  // Only PDF output to a named file gets its own writer; everything else paints straight onto the
  // printer.
  if (Printer.outputFormat() != QPrinter::PdfFormat || Printer.outputFileName().isEmpty())
    return;
  // Converted with the local 8-bit encoding, the reverse of how SelectPrintTarget set the name.
  FFileName = Printer.outputFileName().toLocal8Bit().toStdString();
  FFile = std::make_unique<TAtomicFile>(FFileName);
  FDevice = std::make_unique<TFileDevice>(*FFile);
  // The same pages the printer's own PDF would hold.
  FWriter = std::make_unique<QPdfWriter>(FDevice.get());
  FWriter->setPdfVersion(Printer.pdfVersion());
  FWriter->setResolution(Printer.resolution());
  FWriter->setPageLayout(Printer.pageLayout());
  FWriter->setTitle(Printer.docName());
  FWriter->setCreator(Printer.creator());
}

TPrintOutput::~TPrintOutput() = default;

QPagedPaintDevice &TPrintOutput::Device() {
  if (FWriter)
    return *FWriter;
  return FPrinter;
}

int TPrintOutput::Resolution() const { return FWriter ? FWriter->resolution() : FPrinter.resolution(); }

// True where no file is used; otherwise whether the TAtomicFile opened its file.
bool TPrintOutput::Ready() const { return !FFile || FFile->IsOpen(); }

// Only the file path can fail here, and the commit's result is the whole result.
bool TPrintOutput::Finish() { return !FFile || FFile->Commit(); }

}  // namespace kv
