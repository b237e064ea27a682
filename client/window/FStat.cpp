/*
 * Keeps the search statistics window: the counts of complete, active and remaining sites, a
 * progress bar and two time labels. StartStatistics counts the eligible sites and sets the start
 * time. The search engine then moves the figures through SetComplete and SetRemaining, and each of
 * these recomputes the active count in UpdateActive. UpdateActive starts or stops the one-second
 * timer whose ticks refresh the time labels. StopStatistics freezes the clock, and the last
 * figures stay until the next start.
 */
#include "client/window/FStat.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>

#include "client/uCatalogue.h"
#include "platform/SysUtils.h"

using namespace kv;

TfrmStatistics *frmStatistics = nullptr;

// TDateTime counts days; a negative span, such as one left by a clock set back, shows as 00:00:00.
std::string FormatElapsed(TDateTime Elapsed) { return FormatDateTime("hh:nn:ss", std::max(0.0, Elapsed)); }

std::string FormatAverage(double ElapsedSeconds, int Complete) {
  // With none complete the whole elapsed time is shown; 75.3 s over 1 site gives Minutes 75/60 = 1
  // and 15.3 left, so "1m:15.3s".
  const double Average = Complete == 0 ? ElapsedSeconds : ElapsedSeconds / Complete;
  // Where the whole seconds would not fit an integer the figure is no time.
  if (!std::isfinite(Average) || std::fabs(Average) >= std::numeric_limits<int>::max())
    return "0m:0s";
  const int Minutes = static_cast<int>(std::trunc(Average)) / 60;
  return IntToStr(Minutes) + "m:" + FormatFloat("0.0", Average - 60.0 * Minutes) + "s";
}

TfrmStatistics::TfrmStatistics(QWidget *Owner)
    : QDialog(Owner, Qt::Tool | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint) {
  setObjectName("frmStatistics");
  setWindowTitle("Statistics");
  auto *Grid = new QGridLayout(this);
  Grid->setContentsMargins(12, 10, 12, 10);
  Grid->setHorizontalSpacing(12);
  // Each row puts a caption in column 0 and, in column 1, a right-aligned value label that carries
  // the given object name.
  auto Row = [this, Grid](int R, const char *Caption, const char *Name) {
    Grid->addWidget(new QLabel(Caption, this), R, 0);
    auto *Value = new QLabel("0", this);
    Value->setObjectName(Name);
    Value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Value->setMinimumWidth(70);
    Grid->addWidget(Value, R, 1);
    return Value;
  };
  lblComplete = Row(0, "Number of Searches Complete:", "lblComplete");
  lblActive = Row(1, "Number of Searches Active:", "lblActive");
  lblLeft = Row(2, "Number of Searches Remaining:", "lblLeft");
  lblElasped = Row(3, "Elasped Time", "lblElasped");
  lblAverage = Row(4, "Average Time Per Search", "lblAverage");
  lblElasped->setText("00:00:00");
  lblAverage->setText("0m:0.0s");
  pbSearch = new QProgressBar(this);
  pbSearch->setObjectName("pbSearch");
  pbSearch->setTextVisible(false);
  Grid->addWidget(pbSearch, 5, 0, 1, 2);
  btnClose = new QPushButton("Close", this);
  btnClose->setObjectName("btnClose");
  btnClose->setDefault(true);
  Grid->addWidget(btnClose, 6, 0, 1, 2, Qt::AlignHCenter);
  connect(btnClose, &QPushButton::clicked, this, [this] { btnCloseClick(); });
  timTime = new QTimer(this);
  timTime->setObjectName("timTime");
  timTime->setInterval(1000);
  connect(timTime, &QTimer::timeout, this, [this] { timTimeTimer(); });
  // The size is fixed only after every widget is in the grid, so the size hint covers them all.
  setFixedSize(sizeHint());
  if (QScreen *Screen = QGuiApplication::primaryScreen())
    move(Screen->geometry().center() - rect().center());
  FormCreate();
}

void TfrmStatistics::FormCreate() {
  UpdateActive(0);
  SetComplete(0);
  SetRemaining(0);
  SetTotal(0);
  // A zero start time tells timTimeTimer that no search has begun, so the time labels keep their
  // initial text.
  FStartTime = 0;
}

// A range of 0 to 0 would show Qt's busy animation; an empty bar is meant.
void TfrmStatistics::SetBarMaximum(int N) {
  pbSearch->setRange(0, std::max(N, 1));
  SetBarPosition(FComplete);
}

// Qt ignores a value outside the range; the bar stops at its ends instead.
void TfrmStatistics::SetBarPosition(int N) { pbSearch->setValue(std::clamp(N, 0, pbSearch->maximum())); }

void TfrmStatistics::SetTotal(int N) {
  FTotal = N;
  SetBarMaximum(N);
}

void TfrmStatistics::SetComplete(int N) {
  FComplete = N;
  // With total 10, N 4 and remaining 3, this passes 3, which is the active count once FComplete is
  // set.
  UpdateActive(FTotal - N - FRemaining);
  lblComplete->setText(QString::number(N));
  SetBarPosition(FComplete);
}

void TfrmStatistics::SetRemaining(int N) {
  FRemaining = N;
  UpdateActive(FTotal - FComplete - N);
  lblLeft->setText(QString::number(N));
  SetBarPosition(FComplete);
}

void TfrmStatistics::UpdateActive(int N) {
  // The active count is always recomputed from the three fields; N only decides whether the timer
  // stops or runs.
  FActive = FTotal - FComplete - FRemaining;
  lblActive->setText(QString::number(FActive));
  // The clock stops whenever no site is active, and it resumes only between StartStatistics and
  // StopStatistics.
  if (N == 0)
    timTime->stop();
  else if (FTiming && !timTime->isActive())
    // Sites became active again within the same search: the clock goes on.
    timTime->start();
  // Refreshes the time labels at once, without waiting for the next tick.
  timTimeTimer();
}

void TfrmStatistics::StartStatistics() {
  // Cleared first so that the setters' calls to UpdateActive below cannot start the timer before
  // the new start time is set.
  FTiming = false;
  FTotal = 0;
  // An unbound catalogue counts as no sites: FTotal is then 0, and the bar's range of 0 to 1 stays
  // empty.
  const int Sites = Catalogue.GetNumberSites ? Catalogue.GetNumberSites() : 0;
  for (int I = 0; I < Sites; ++I)
    if (SiteEligible(I))
      ++FTotal;
  UpdateActive(0);
  SetComplete(0);
  SetRemaining(FTotal);
  SetBarMaximum(FTotal);
  FStartTime = Clock();
  FTiming = true;
  timTime->start();
}

void TfrmStatistics::StopStatistics() {
  // Only the active count is zeroed; complete and remaining keep their last values on show.
  FActive = 0;
  lblActive->setText("0");
  FTiming = false;
  timTime->stop();
  timTimeTimer();
}

// With no test bound, no site is eligible.
bool TfrmStatistics::SiteEligible(int Site) const { return OnSiteEligible && OnSiteEligible(Site); }

void TfrmStatistics::timTimeTimer() {
  if (FStartTime == 0)
    return;
  // Clock is called on every tick, so a test's own clock drives the labels.
  const TDateTime Elapsed = Clock() - FStartTime;
  lblElasped->setText(QString::fromStdString(FormatElapsed(Elapsed)));
  // Elapsed is in days; multiplying by 86400 gives the seconds FormatAverage expects.
  lblAverage->setText(QString::fromStdString(FormatAverage(Elapsed * 86400.0, FComplete)));
}

void TfrmStatistics::btnCloseClick() {
  // The window is hidden, not destroyed, so the single window keeps its figures for the next
  // Display.
  hide();
  if (OnClose)
    OnClose();
}

void TfrmStatistics::reject() { btnCloseClick(); }

// A tool window that is only made visible is left inactive by some window
// managers, and then takes no keys until clicked.
void TfrmStatistics::Display() {
  show();
  raise();
  activateWindow();
}

void TfrmStatistics::showEvent(QShowEvent *Event) {
  QDialog::showEvent(Event);
  // The main window's animations are repainted after the base class has shown the dialog.
  FormShow();
}

void TfrmStatistics::FormShow() {
  if (OnRepaintAnimations)
    OnRepaintAnimations();
}
