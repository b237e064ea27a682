#pragma once
// The printer and its set-up. With $KORVANDEL_PRINT_PDF naming a file, every
// job on the printer goes to that PDF file (tests, machines without a
// printer); otherwise the printer stays as the user set it up.
#include <memory>
#include <string>

class QPagedPaintDevice;
class QPdfWriter;
class QPrintDialog;
class QPrinter;
class QWidget;

namespace kv {

void SelectPrintTarget(QPrinter &Printer);

// A job that could not start can leave a printer active for good, refusing
// every later setting: such a printer is replaced by a copy.
bool PrinterReusable(const QPrinter &Printer);
// A new printer holding Printer's choices: the printer or file, the page
// (size, orientation, margins), copies and their order, colour, duplex,
// paper source and range, and the print system's own job options.
std::unique_ptr<QPrinter> CopyPrinter(const QPrinter &Printer);

// The print system's dialog as a set-up: it chooses the printer and its
// settings for later jobs and prints nothing, so it is titled "Printer
// Setup" and confirmed with "OK". It stays on its screen as it grows.
std::unique_ptr<QPrintDialog> PrinterSetupDialog(QPrinter &Printer, QWidget *Owner);

class TAtomicFile;

// Where a job's pages go: the printer itself, or, where it prints to a PDF
// file, a PDF of the same pages written through the file writer, so that the
// file is written whole or not at all, as every save is.
class TPrintOutput {
public:
  explicit TPrintOutput(QPrinter &Printer);
  ~TPrintOutput();
  TPrintOutput(const TPrintOutput &) = delete;
  TPrintOutput &operator=(const TPrintOutput &) = delete;
  // The file the job goes to; empty for a printer.
  const std::string &FileName() const { return FFileName; }
  // False where the file cannot be written at all (its folder is missing,
  // it is marked read-only...): the job cannot start.
  bool Ready() const;
  QPagedPaintDevice &Device();
  int Resolution() const;
  // After the last page is painted: the file takes its new content. False
  // when it cannot; the earlier file is then left as it was.
  bool Finish();

private:
  class TFileDevice;
  QPrinter &FPrinter;
  std::string FFileName;
  std::unique_ptr<TAtomicFile> FFile;
  std::unique_ptr<TFileDevice> FDevice;
  std::unique_ptr<QPdfWriter> FWriter;
};

}  // namespace kv
