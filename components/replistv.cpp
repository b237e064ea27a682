/*
 * Presents a report-style list on a Qt tree view. The rows (TReportItem) and columns (TColumn)
 * live in the view itself; a flat model exposes them to Qt, and the class also supplies its own
 * header and an in-place line editor. Rows appended inside BeginUpdate/EndUpdate stay unknown to
 * Qt until the model publishes them. Removals, resets and permutations pass through the model's
 * begin/end notifications, so the selection, the current row and the editor's persistent index
 * follow the data. When owner drawing is on, each row's cells are planned, handed to the owner's
 * property callback, and drawn as plain or rich text; otherwise the tree view paints them.
 * Sorting, column tracking, link clicks, cell hints and row dragging feed owner callbacks, and the
 * exports write HTML or CSV through an atomic file or drive automation servers.
 */
#include "components/replistv.h"

#include <algorithm>
#include <tuple>

#include <QAbstractItemModel>
#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionFocusRect>
#include <QStyleOptionHeader>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolTip>

#include "components/CsvWriter.h"
#include "components/TextScan.h"
#include "platform/automation/Automation.h"
#include "platform/gui/Cursor.h"
#include "platform/gui/PlainText.h"
#include "platform/Paths.h"
#include "platform/AtomicFile.h"
#include "platform/Registry.h"
#include "platform/SysUtils.h"
#include "platform/gui/Shell.h"
#include "platform/gui/TextRecorder.h"
#include "platform/qt/Codepage.h"

namespace kv {

// A model with no data of its own: every answer is read from the view V. The list is flat, so
// every parent is invalid. Rows are counted by Shown, which can lag behind the view's item count
// while an update is open.
class TReportListModel : public QAbstractItemModel {
public:
  explicit TReportListModel(TReportListView *View) : QAbstractItemModel(View), V(View) {}

  // Only published rows (below Shown) get an index, so Qt never addresses a row it was not told
  // about.
  QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override {
    if (parent.isValid() || row < 0 || row >= Shown || column < 0 || column >= V->ColumnCount())
      return QModelIndex();
    return createIndex(row, column);
  }
  QModelIndex parent(const QModelIndex &) const override { return QModelIndex(); }
  int rowCount(const QModelIndex &parent = QModelIndex()) const override { return parent.isValid() ? 0 : Shown; }
  int columnCount(const QModelIndex &parent = QModelIndex()) const override {
    return parent.isValid() ? 0 : V->ColumnCount();
  }
  // The row is checked against the real item count, not Shown; for each index the model hands out,
  // the row also lies below Shown.
  QVariant data(const QModelIndex &index, int role) const override {
    if (!index.isValid() || index.row() >= V->ItemCount())
      return QVariant();
    const TReportItem &item = V->FItems[static_cast<size_t>(index.row())];
    const int col = index.column();
    switch (role) {
      case Qt::DisplayRole:
        return FromAnsi(ItemCellText(item, col));
      case Qt::DecorationRole: {
        if (!V->FSmallImages)
          return QVariant();
        // Column 0 shows the item's own image. Later columns show the image of sub-item col-1, and
        // only when sub-images are on; otherwise they use -1.
        int img = col == 0 ? item.ImageIndex : V->FSubImages ? SubItemImage(item, col - 1) : -1;
        // An image that draws nothing takes no room before the text.
        if (!V->FSmallImages->Shows(img))
          return QVariant();
        return QVariant(V->FSmallImages->Image(img));
      }
      case Qt::TextAlignmentRole: {
        TAlignment a = V->ColumnAlignment(col);
        // Right and centre map to their Qt flags and anything else maps to left. The text is
        // always centred vertically.
        return QVariant::fromValue(Qt::Alignment(
            (a == taRightJustify ? Qt::AlignRight : a == taCenter ? Qt::AlignHCenter : Qt::AlignLeft) |
            Qt::AlignVCenter));
      }
      case Qt::SizeHintRole:
        // Owner-drawn rows have the list's fixed row height.
        if (V->FOwnerDraw)
          return QSize(V->ColumnWidth(col), V->RowHeight());
        return QVariant();
      default:
        return QVariant();
    }
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    // Only horizontal sections for existing columns have header data; vertical or out-of-range
    // requests get an empty value.
    if (orientation != Qt::Horizontal || !V->ValidColumn(section))
      return QVariant();
    const auto &c = V->FColumns[static_cast<size_t>(section)];
    switch (role) {
      case Qt::DisplayRole:
        return FromAnsi(c.Caption);
      case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::Alignment((c.Alignment == taRightJustify ? Qt::AlignRight
                                                  : c.Alignment == taCenter     ? Qt::AlignHCenter
                                                                                : Qt::AlignLeft) |
                                                 Qt::AlignVCenter));
      case Qt::DecorationRole: {
        // A null picture gives no decoration, so a heading without a picture gets no icon space.
        QPixmap p = V->ColumnHeaderPicture(section);
        return p.isNull() ? QVariant() : QVariant(p);
      }
      default:
        return QVariant();
    }
  }
  // Every valid cell is enabled and selectable and has no children; there are no editable flags,
  // because editing goes through TCellEditor.
  Qt::ItemFlags flags(const QModelIndex &index) const override {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren : Qt::NoItemFlags;
  }

  // Rows the view knows of; rows added inside BeginUpdate wait beyond it.
  int Shown = 0;

  // Announces in one insertion all the rows appended since the last publish. For example, with
  // Shown 3 and 5 items it reports rows 3..4 and sets Shown to 5. It never reports fewer rows.
  void Publish() {
    const int n = V->ItemCount();
    if (n > Shown) {
      beginInsertRows(QModelIndex(), Shown, n - 1);
      Shown = n;
      endInsertRows();
    }
  }
  // Clamps the range to published rows. For example, First 2, Last 10 and Shown 5 report rows
  // 2..4. A range wholly beyond Shown emits nothing, because those rows are reported when they are
  // published.
  void RowsChanged(int First, int Last) {
    Last = std::min(Last, Shown - 1);
    if (First <= Last)
      emit dataChanged(index(First, 0), index(Last, V->ColumnCount() - 1));
  }
  void BeginRemove(int Row) { beginRemoveRows(QModelIndex(), Row, Row); }
  // Shown drops by one. The caller must erase exactly one published row between BeginRemove and
  // this call, so Shown stays equal to the item count.
  void EndRemove() {
    --Shown;
    endRemoveRows();
  }
  void BeginReset() { beginResetModel(); }
  // Resyncs Shown to the item count, so a reset also publishes any rows that were pending.
  void EndReset() {
    Shown = V->ItemCount();
    endResetModel();
  }
  void BeginColumn(int Col) { beginInsertColumns(QModelIndex(), Col, Col); }
  void EndColumn() { endInsertColumns(); }
  void HeaderChanged(int Col) { emit headerDataChanged(Qt::Horizontal, Col, Col); }
  // Emits a layout change that moves no index. The view then re-reads sizes, such as the uniform
  // row height.
  void Layout() {
    emit layoutAboutToBeChanged();
    emit layoutChanged();
  }
  // Rows were permuted: OldToNew[old row] is the new row.
  void Permuted(const std::vector<int> &OldToNew) {
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex &i : from)
      to.append(i.row() < static_cast<int>(OldToNew.size()) ? index(OldToNew[static_cast<size_t>(i.row())], i.column())
                                                            : i);
    changePersistentIndexList(from, to);
  }
  void AboutToPermute() { emit layoutAboutToBeChanged(); }
  void DonePermute() { emit layoutChanged(); }

private:
  TReportListView *V;
};

// A horizontal header that can measure how a section's label would be drawn and where label text
// begins. It puts a section's icon on the right when the column's format carries hfBitmapOnRight.
class TReportHeader : public QHeaderView {
public:
  TReportHeader(TReportListView *View) : QHeaderView(Qt::Horizontal, View), V(View) {}

  // Painted as the header paints a section, read back.
  bool LabelShowsWhole(int Section, const QFont &Font, int Width, const QPixmap &Picture) const {
    QStyleOptionHeaderV2 opt;
    initStyleOption(&opt);
    initStyleOptionForIndex(&opt, Section);
    // The height is the larger of the current and hinted height, so a header not yet laid out
    // still gives a usable rectangle.
    opt.rect = QRect(0, 0, Width, std::max(height(), sizeHint().height()));
    opt.fontMetrics = QFontMetrics(Font);
    opt.icon = Picture.isNull() ? QIcon() : QIcon(Picture);
    TTextRecorder recorder(opt.rect.size());
    QPainter painter(&recorder);
    painter.setFont(Font);
    style()->drawControl(QStyle::CE_Header, &opt, &painter, this);
    painter.end();
    // The recorder captured the text the style drew; the label counts as whole only if all of
    // opt.text landed within 0..Width.
    return recorder.ShowsWhole(opt.text, 0, Width);
  }

  // How far the style sets a heading's text in from its section's edges.
  int LabelInset() const {
    QStyleOptionHeader opt;
    initStyleOption(&opt);
    // Any width wide enough for the label serves here: only the distance from the section's left
    // edge to the label's left edge is measured.
    opt.rect = QRect(0, 0, 200, std::max(height(), sizeHint().height()));
    return style()->subElementRect(QStyle::SE_HeaderLabel, &opt, this).left() - opt.rect.left();
  }

protected:
  void initStyleOptionForIndex(QStyleOptionHeader *option, int logicalIndex) const override {
    // The base class fills in text, icon and state first; only the icon's side is changed
    // afterwards.
    QHeaderView::initStyleOptionForIndex(option, logicalIndex);
    if (V->ColumnFormat(logicalIndex) & hfBitmapOnRight)
      option->iconAlignment = Qt::AlignRight | Qt::AlignVCenter;
  }

private:
  TReportListView *V;
};

namespace {

// The in-place editor of a cell: Escape cancels, Return accepts, and so does
// losing the focus (a click elsewhere).
class TCellEditor : public QLineEdit {
public:
  using QLineEdit::QLineEdit;
  // The editor calls this at most once. End moves it out and clears it before calling, so a
  // focus-out raised while the handler hides the editor finds nothing to call.
  std::function<void(bool Accept)> OnEnd;

protected:
  void keyPressEvent(QKeyEvent *event) override {
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
      // Return and Enter accept and Escape cancels; none of these keys reach the line edit.
      End(event->key() != Qt::Key_Escape);
      return;
    }
    QLineEdit::keyPressEvent(event);
  }
  void focusOutEvent(QFocusEvent *event) override {
    QLineEdit::focusOutEvent(event);
    // A focus loss to a popup, such as the editor's own context menu, keeps the edit open.
    if (event->reason() != Qt::PopupFocusReason)
      End(true);
  }

private:
  void End(bool Accept) {
    if (!OnEnd)
      return;
    auto end = std::move(OnEnd);
    OnEnd = nullptr;
    end(Accept);
  }
};

}  // namespace

TCellRichEdit::TCellRichEdit() = default;
TCellRichEdit::~TCellRichEdit() = default;

void TCellRichEdit::Clear() { FRuns.clear(); }

// Replaces the held runs; Render draws whatever was loaded last.
void TCellRichEdit::LoadFromRichText(const std::string &Text) { FRuns = ParseRichText(Text); }

// Builds a text document from the runs. Each run gets its bold, italic and underline flags and the
// painter's pen colour. The painter's font is the default and the target width is the wrap width;
// a run marked as a paragraph end starts a new block. No runs or an empty target draws nothing.
void TCellRichEdit::Render(QPainter &Canvas, const QRect &Target) const {
  if (FRuns.empty() || Target.width() <= 0 || Target.height() <= 0)
    return;
  QTextDocument doc;
  doc.setDocumentMargin(0);
  doc.setDefaultFont(Canvas.font());
  doc.setTextWidth(Target.width());
  QTextCursor cur(&doc);
  for (const TRichRun &run : FRuns) {
    QTextCharFormat f;
    f.setFontWeight((run.Style & fsBold) ? QFont::Bold : QFont::Normal);
    f.setFontItalic((run.Style & fsItalic) != 0);
    f.setFontUnderline((run.Style & fsUnderline) != 0);
    f.setForeground(Canvas.pen().color());
    cur.insertText(FromAnsi(run.Text), f);
    if (run.ParagraphEnd)
      cur.insertBlock();
  }
  // Saving and restoring keeps the clip and translation out of the caller's painter state.
  Canvas.save();
  Canvas.setClipRect(Target, Qt::IntersectClip);
  Canvas.translate(Target.topLeft());
  doc.drawContents(&Canvas, QRectF(0, 0, Target.width(), Target.height()));
  Canvas.restore();
}

// FColumnAutoHint starts with 257 true flags, for columns 0..256, the range that SetColumnAutoHint
// and GetColumnAutoHint accept.
TReportListView::TReportListView(QWidget *Parent)
    : QTreeView(Parent), FModel(new TReportListModel(this)), FHeader(new TReportHeader(this)), FColumnSize(this),
      FColumnAutoHint(257, true) {
  // The header and the model are installed before any connection below reads FHeader or FModel
  // signals.
  setHeader(FHeader);
  setModel(FModel);
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setIndentation(0);
  setUniformRowHeights(true);
  setAllColumnsShowFocus(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSortingEnabled(false);
  setMouseTracking(true);
  setTextElideMode(Qt::ElideRight);
  FHeader->setSortIndicatorShown(false);
  FHeader->setStretchLastSection(false);
  FHeader->setSectionsClickable(true);
  FHeader->setSectionsMovable(false);
  FHeader->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // Filtering the header's viewport lets HeaderMouseEvent see each press before the header does,
  // and withhold it.
  FHeader->viewport()->installEventFilter(this);
  connect(FHeader, &QHeaderView::sectionClicked, this, [this](int logical) { ColClick(logical); });
  connect(FHeader, &QHeaderView::sectionResized, this, [this](int logical, int, int) {
    // A resize seen while the header is pressed is a user drag. The section is kept so the release
    // can pass it to ColumnTrackEnded.
    if (FHeaderPressed)
      FTrackedSection = logical;
    PlaceEditor();
  });
  connect(FHeader, &QHeaderView::sectionMoved, this, [this](int, int, int) { PlaceEditor(); });
  // The edited row may move or go while the editor is open.
  connect(FModel, &QAbstractItemModel::rowsRemoved, this, [this] { PlaceEditor(); });
  connect(FModel, &QAbstractItemModel::modelReset, this, [this] { PlaceEditor(); });
  connect(FModel, &QAbstractItemModel::layoutChanged, this, [this] { PlaceEditor(); });
  // During a row drag this timer scrolls the list every 300 ms while the pointer is near an edge.
  FScrollTimer.setInterval(300);
  connect(&FScrollTimer, &QTimer::timeout, this, [this] { ScrollTimerTick(); });

  // The fonts are kept as TFont values taken from the widgets' current fonts, with the window text
  // colour.
  FFont = FromQFont(QTreeView::font(), clWindowText);
  FHeaderFont = FromQFont(FHeader->font(), clWindowText);
  FHeaderImagesLink.OnChange = [this](TImageList *Sender) { HeaderImagesChanged(Sender); };
  // A freed image list is dropped only if it is the one this view still holds.
  FHeaderImagesLink.OnFree = [this](TImageList *Sender) {
    if (Sender == FHeaderImages)
      SetHeaderImages(nullptr);
  };
  FSmallImagesLink.OnChange = [this](TImageList *) { viewport()->update(); };
  FSmallImagesLink.OnFree = [this](TImageList *Sender) {
    if (Sender == FSmallImages)
      SetSmallImages(nullptr);
  };
  // The viewport's starting cursor is what drags and link hovering return to.
  FNormalCursor = viewport()->cursor().shape();
  UpdateWallpaper();
  // There may be no window yet; showEvent and a parent change try again.
  HookForm();
}

TReportListView::~TReportListView() {
  // With OnEnd cleared, a focus-out from the editor during teardown no longer calls EndEdit on
  // this view.
  if (FEditor)
    static_cast<TCellEditor *>(FEditor)->OnEnd = nullptr;
  // The widths are a convenience; a registry that cannot be written must not
  // take the window down with it.
  try {
    SaveColumnSizes();
  } catch (...) {
  }
  // Unregistering stops the image lists from calling into the view after it is gone.
  if (FHeaderImages)
    FHeaderImages->UnRegisterChanges(&FHeaderImagesLink);
  if (FSmallImages)
    FSmallImages->UnRegisterChanges(&FSmallImagesLink);
  if (FForm)
    FForm->removeEventFilter(this);
}

void TReportListView::showEvent(QShowEvent *event) {
  // On the first show only, the current hover time takes the value that SetHoverTime stored for
  // the control.
  if (!FWindowCreated) {
    FWindowCreated = true;
    FHoverTime = FControlHoverTime;
  }
  HookForm();
  QTreeView::showEvent(event);
}

void TReportListView::changeEvent(QEvent *event) {
  if (event->type() == QEvent::ParentChange)
    HookForm();
  QTreeView::changeEvent(event);
}

// The form is whatever window holds the list; any parent will do.
void TReportListView::HookForm() {
  // A view without a parent has no form to follow and hooks nothing.
  QWidget *form = parentWidget() ? window() : nullptr;
  if (form == FForm)
    return;
  if (FForm)
    FForm->removeEventFilter(this);
  FForm = form;
  if (FForm) {
    FForm->installEventFilter(this);
    FFormWidth = FForm->width();
    FFormHeight = FForm->height();
  }
}

// Keeps the list's margins to the form's edges. The new size is the form's size plus the list's
// size minus the remembered form size. For example, a form remembered at 800x600 with a list at
// 700x500 that grows to 900x650 makes the list 800x550. A result that is not positive in both
// directions is dropped, and the old reference size is kept.
void TReportListView::FormResized(QWidget *Sender) {
  if (!Sender || Sender != FForm || !FSizeWithForm)
    return;
  const int w = Sender->width() + width() - FFormWidth;
  const int h = Sender->height() + height() - FFormHeight;
  if (w > 0 && h > 0) {
    resize(w, h);
    FFormWidth = Sender->width();
    FFormHeight = Sender->height();
  }
}

// Form resizes go to FormResized. Mouse events on the header's viewport go to HeaderMouseEvent,
// which can swallow them. All other events, and the ones passed on, reach the base class.
bool TReportListView::eventFilter(QObject *watched, QEvent *event) {
  if (watched == FForm && event->type() == QEvent::Resize) {
    FormResized(FForm);
  } else if (watched == FHeader->viewport()) {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseMove:
        if (HeaderMouseEvent(static_cast<QMouseEvent *>(event)))
          return true;
        break;
      default:
        break;
    }
  }
  return QTreeView::eventFilter(watched, event);
}

// The section whose resize grip lies at X in the header's viewport, -1 when
// none: the same grip the header itself resizes by.
int TReportListView::HeaderHandleAt(int X) const {
  // A point within the grip margin of a section's left edge belongs to the right grip of the
  // previous visible section; a point near the right edge belongs to this section. For example,
  // with a margin of 4 and a section at 100 of width 80, X=102 gives the previous section, X=178
  // gives this one, and X=140 gives -1. Right-to-left headers swap the two sides.
  int visual = FHeader->visualIndexAt(X);
  if (visual < 0)
    return -1;
  const int logical = FHeader->logicalIndex(visual);
  const int pos = FHeader->sectionViewportPosition(logical);
  const int grip = FHeader->style()->pixelMetric(QStyle::PM_HeaderGripMargin, nullptr, FHeader);
  bool atLeft = X < pos + grip;
  bool atRight = X > pos + FHeader->sectionSize(logical) - grip;
  if (FHeader->isRightToLeft())
    std::swap(atLeft, atRight);
  if (atLeft) {
    // Hidden sections have no grip and are skipped. Left of the first visible section there is
    // none, hence -1.
    while (visual > 0) {
      const int l = FHeader->logicalIndex(--visual);
      if (!FHeader->isSectionHidden(l))
        return l;
    }
    return -1;
  }
  if (atRight)
    return logical;
  return -1;
}

// True when the header must not see the event.
bool TReportListView::HeaderMouseEvent(QMouseEvent *Event) {
  const int x = Event->position().toPoint().x();
  switch (Event->type()) {
    case QEvent::MouseButtonPress: {
      FHeaderPressed = true;
      FTrackedSection = -1;
      FTrackStart = -1;
      if (Event->button() != Qt::LeftButton)
        return false;
      const int handle = HeaderHandleAt(x);
      // Only interactive sections can be dragged, so fixed or stretched ones start no track and
      // raise no callback.
      if (handle < 0 || FHeader->sectionResizeMode(handle) != QHeaderView::Interactive)
        return false;
      if (OnStartColumnTrack) {
        bool allow = true;
        OnStartColumnTrack(this, handle, allow);
        if (!allow) {
          // The press and everything up to its release are kept from the
          // header, so no resize starts.
          FTrackStart = -2;
          return true;
        }
      }
      FTrackStart = handle;
      return false;
    }
    case QEvent::MouseMove:
      // Moves are withheld only after a refused press, so the header never starts dragging the
      // grip.
      return FHeaderPressed && FTrackStart == -2;
    case QEvent::MouseButtonRelease: {
      // The state is read before it is reset, so the callbacks below run with the tracking already
      // cleared.
      const bool refused = FTrackStart == -2;
      const int started = FTrackStart;
      const int resized = FTrackedSection;
      FHeaderPressed = false;
      FTrackedSection = -1;
      FTrackStart = -1;
      if (refused)
        return true;
      // OnEndColumnTrack fires for any grip that was pressed, even without a resize.
      // ColumnTrackEnded runs only for a section that really was resized.
      if (started >= 0 && OnEndColumnTrack)
        OnEndColumnTrack(this, started);
      if (resized >= 0)
        ColumnTrackEnded(resized);
      // On a right-button release the column under the pointer is reported, which is -1 past the
      // last section.
      if (Event->button() == Qt::RightButton && OnColumnRClick)
        OnColumnRClick(this, FHeader->logicalIndexAt(x));
      return false;
    }
    default:
      return false;
  }
}

void TReportListView::SetHeaderHotTrack(bool Value) {
  // Hover is what makes the header's style draw the section under the pointer differently.
  FHeader->setAttribute(Qt::WA_Hover, Value);
  FHeaderHotTrack = Value;
}

void TReportListView::SetHeaderDragDrop(bool Value) {
  // SetExtendedStyle runs only on a real change; its flag 16 also turns movable header sections on
  // or off.
  if (Value != FHeaderDragDrop)
    SetExtendedStyle(16, Value);
  FHeaderDragDrop = Value;
}

void TReportListView::SetHeaderFlatStyle(bool Value) {
  // Flat headers are not buttons: they take no clicks.
  FHeader->setSectionsClickable(!Value);
  FHeaderFlatStyle = Value;
}

// The old list is unregistered before the new one is registered, so only the current list's
// changes repaint the header.
void TReportListView::SetHeaderImages(TImageList *Value) {
  if (FHeaderImages)
    FHeaderImages->UnRegisterChanges(&FHeaderImagesLink);
  FHeaderImages = Value;
  if (FHeaderImages)
    FHeaderImages->RegisterChanges(&FHeaderImagesLink);
  FHeader->viewport()->update();
}

void TReportListView::HeaderImagesChanged(TImageList *Sender) {
  if (Sender == FHeaderImages)
    FHeader->viewport()->update();
}

void TReportListView::SetHeaderFont(const TFont &Value) {
  FHeaderFont = Value;
  UpdateHeaderFont();
}

// Properties the TFont leaves open are taken from the view's own font.
void TReportListView::UpdateHeaderFont() { FHeader->setFont(ToQFont(FHeaderFont, QTreeView::font())); }

// The row height only changes what the model reports when owner drawing is on, so a switch needs a
// new layout.
void TReportListView::SetOwnerDraw(bool Value) {
  if (Value == FOwnerDraw)
    return;
  FOwnerDraw = Value;
  ApplyRowHeight();
}

void TReportListView::ApplyRowHeight() {
  // The tree view caches the uniform row height; a layout pass reads it again.
  FModel->Layout();
  doItemsLayout();
  viewport()->update();
}

void TReportListView::SetSubImages(bool Value) {
  // Flag 2 in SetExtendedStyle repaints the viewport.
  if (Value != FSubImages)
    SetExtendedStyle(2, Value);
  FSubImages = Value;
  viewport()->update();
}

void TReportListView::SetWallpaper(const QPixmap &Value) {
  FWallpaper = Value;
  UpdateWallpaper();
}

// Without a wallpaper the background brush is the list's colour. With one, the pixmap tiles the
// background. Auto-fill makes the viewport paint that brush itself.
void TReportListView::UpdateWallpaper() {
  QPalette pal = viewport()->palette();
  if (FWallpaper.isNull())
    pal.setBrush(QPalette::Base, ToQColor(FColor, palette()));
  else
    pal.setBrush(QPalette::Base, QBrush(FWallpaper));
  viewport()->setPalette(pal);
  viewport()->setAutoFillBackground(true);
  viewport()->update();
}

void TReportListView::SetFlatScrollBar(bool Value) {
  if (Value != FFlatScrollBar)
    SetExtendedStyle(256, Value);
  FFlatScrollBar = Value;
}

void TReportListView::SetItemHeight(int Value) {
  // A non-positive height is ignored, as is the current one.
  if (Value == FItemHeight || Value <= 0)
    return;
  FItemHeight = Value;
  ApplyRowHeight();
}

void TReportListView::SetSortDirection(TSortDirection Value) {
  FSortDirection = Value;
  // The multiplier is -1 for descending. It flips the sign of every comparison in CompareItems and
  // SortOrder.
  FSortMultiplier = Value == sdDescending ? -1 : 1;
}

void TReportListView::SetHoverTime(int Value) {
  if (Value == FHoverTime)
    return;
  FHoverTime = Value;
  // The control's value is kept apart so that showEvent can copy it into the current hover time on
  // the first show.
  FControlHoverTime = Value;
}

void TReportListView::SetWordWrap(bool Value) {
  FWordWrap = Value;
  viewport()->update();
}
void TReportListView::SetURLColor(TColor Value) {
  FURLColor = Value;
  viewport()->update();
}
void TReportListView::SetURLShow(bool Value) {
  FURLShow = Value;
  viewport()->update();
}
void TReportListView::SetURLFull(bool Value) {
  FURLFull = Value;
  viewport()->update();
}
void TReportListView::SetSelectionColor(TColor Value) {
  FSelectionColor = Value;
  viewport()->update();
}
void TReportListView::SetSelectionTextColor(TColor Value) {
  FSelectionTextColor = Value;
  viewport()->update();
}

void TReportListView::SetVAlignment(TVAlignment Value) {
  FVAlignment = Value;
  // The flag is cached so painting does not recompute it.
  FVTextFlag = VAlignmentFlag(Value);
  viewport()->update();
}

void TReportListView::SetSmallImages(TImageList *Value) {
  if (FSmallImages)
    FSmallImages->UnRegisterChanges(&FSmallImagesLink);
  // The height is compared before and after the change, and the layout is redone only when the
  // images change it.
  const int Before = RowHeight();
  FSmallImages = Value;
  if (FSmallImages)
    FSmallImages->RegisterChanges(&FSmallImagesLink);
  if (RowHeight() != Before)
    ApplyRowHeight();
  viewport()->update();
}

int TReportListView::RowHeight() const {
  // A pixel between the images of neighbouring rows, as the platform's list
  // view keeps.
  return FSmallImages ? std::max(FItemHeight, FSmallImages->Height() + 1) : FItemHeight;
}

void TReportListView::SetColor(TColor Value) {
  FColor = Value;
  UpdateWallpaper();
}

void TReportListView::SetFont(const TFont &Value) {
  FFont = Value;
  QTreeView::setFont(ToQFont(Value, QTreeView::font()));
  viewport()->update();
}

void TReportListView::SetReadOnly(bool Value) {
  FReadOnly = Value;
  // Turning read-only on cancels an open edit without storing its text.
  if (Value)
    EndEdit(false);
}

std::string TReportListView::Hint() const { return ToAnsi(toolTip()); }
void TReportListView::SetHint(const std::string &Value) { setToolTip(FromAnsi(Value)); }

void TReportListView::SetExtendedStyle(int Style, bool Value) {
  // Sets or clears the Style bits in FExtendedStyle; a Style carrying 16 or 2 also has the side
  // effect below.
  FExtendedStyle = Value ? (FExtendedStyle | Style) : (FExtendedStyle & ~Style);
  if (Style & 16)
    FHeader->setSectionsMovable(Value);
  if (Style & 2)
    viewport()->update();
}

// The column is appended between BeginColumn and EndColumn, so the header gains a section before
// it is sized. The format's two low bits hold the alignment: right 1, centre 2, left 0, the same
// code that AlignmentFormat gives.
int TReportListView::AddColumn(const std::string &Caption, int Width, TAlignment Alignment) {
  const int col = ColumnCount();
  FModel->BeginColumn(col);
  TColumn c;
  c.Caption = Caption;
  c.Alignment = Alignment;
  c.Format = Alignment == taRightJustify ? 1 : Alignment == taCenter ? 2 : 0;
  FColumns.push_back(c);
  FModel->EndColumn();
  FHeader->resizeSection(col, Width);
  return col;
}

std::string TReportListView::ColumnCaption(int Col) const {
  return ValidColumn(Col) ? FColumns[static_cast<size_t>(Col)].Caption : std::string();
}

void TReportListView::SetColumnCaption(int Col, const std::string &Caption) {
  if (!ValidColumn(Col))
    return;
  FColumns[static_cast<size_t>(Col)].Caption = Caption;
  FModel->HeaderChanged(Col);
}

TAlignment TReportListView::ColumnAlignment(int Col) const {
  return ValidColumn(Col) ? FColumns[static_cast<size_t>(Col)].Alignment : taLeftJustify;
}

void TReportListView::SetColumnAlignment(int Col, TAlignment Alignment) {
  if (!ValidColumn(Col))
    return;
  auto &c = FColumns[static_cast<size_t>(Col)];
  // Only the two alignment bits are replaced; image and bitmap bits survive.
  c.Format = (c.Format & ~3) | (Alignment == taRightJustify ? 1 : Alignment == taCenter ? 2 : 0);
  c.Alignment = Alignment;
  FModel->HeaderChanged(Col);
  viewport()->update();
}

// The width is the header's section size; an invalid column has width 0.
int TReportListView::ColumnWidth(int Col) const { return ValidColumn(Col) ? FHeader->sectionSize(Col) : 0; }

void TReportListView::SetColumnWidth(int Col, int Width) {
  if (ValidColumn(Col))
    FHeader->resizeSection(Col, std::max(0, Width));
}

// Logical columns in visual order: after header drags, element 0 is the leftmost column.
std::vector<int> TReportListView::ColumnOrder() const {
  std::vector<int> order;
  order.reserve(FColumns.size());
  for (int v = 0; v < ColumnCount(); ++v)
    order.push_back(FHeader->logicalIndex(v));
  return order;
}

int TReportListView::AlignmentFormat(int Col) const {
  TAlignment a = ColumnAlignment(Col);
  return a == taRightJustify ? 1 : a == taCenter ? 2 : 0;
}

int TReportListView::ColumnFormat(int Col) const {
  // -1 marks a column that does not exist.
  return ValidColumn(Col) ? FColumns[static_cast<size_t>(Col)].Format : -1;
}

int TReportListView::ColumnHeaderImage(int Col) const {
  if (!ValidColumn(Col))
    return -1;
  const auto &c = FColumns[static_cast<size_t>(Col)];
  return (c.Format & hfImage) ? c.ImageIndex : -1;
}

// A header-list image takes precedence over a sort glyph; glyph 1 is the up glyph and 2 the down
// glyph. Neither gives a null pixmap.
QPixmap TReportListView::ColumnHeaderPicture(int Col) const {
  if (!ValidColumn(Col))
    return QPixmap();
  const auto &c = FColumns[static_cast<size_t>(Col)];
  if ((c.Format & hfImage) && FHeaderImages && c.ImageIndex >= 0)
    return FHeaderImages->Image(c.ImageIndex);
  if (c.Format & hfBitmap)
    return c.Glyph == 2 ? FSortDownGlyph : c.Glyph == 1 ? FSortUpGlyph : QPixmap();
  return QPixmap();
}

// The format is reset to the alignment only, which drops any sort-glyph bits. A non-negative index
// then adds hfImage, and hfBitmapOnRight when the sort indicator sits on the right. A negative
// index leaves a plain heading.
void TReportListView::SetHeaderImage(int Col, int ImageIndex) {
  if (!ValidColumn(Col))
    return;
  auto &c = FColumns[static_cast<size_t>(Col)];
  c.Format = AlignmentFormat(Col);
  if (ImageIndex >= 0) {
    c.Format |= hfImage;
    if (FSortIndicator == siRight)
      c.Format |= hfBitmapOnRight;
  }
  c.ImageIndex = ImageIndex;
  FModel->HeaderChanged(Col);
}

void TReportListView::ResetColumnFormat(int Col) {
  if (!ValidColumn(Col))
    return;
  FColumns[static_cast<size_t>(Col)].Format = AlignmentFormat(Col);
  FModel->HeaderChanged(Col);
}

void TReportListView::UpdateSortGlyph(int Col) {
  // Works only when sort indicators are shown and both glyphs exist; otherwise the heading keeps
  // its format.
  if (!FSortShow || FSortUpGlyph.isNull() || FSortDownGlyph.isNull() || !ValidColumn(Col))
    return;
  auto &c = FColumns[static_cast<size_t>(Col)];
  c.Format = AlignmentFormat(Col) | (FSortIndicator == siRight ? hfBitmapOnRight : 0) | hfBitmap | hfString;
  // Glyph 2 (down) is for descending and 1 (up) for ascending, read by ColumnHeaderPicture.
  c.Glyph = FSortDirection == sdDescending ? 2 : 1;
  FModel->HeaderChanged(Col);
}

void TReportListView::SetColumnAutoHint(int Col, bool Value) {
  // Columns outside 0..256 are ignored here and read as false below.
  if (Col >= 0 && Col <= 256)
    FColumnAutoHint[static_cast<size_t>(Col)] = Value;
}

bool TReportListView::GetColumnAutoHint(int Col) const {
  return Col >= 0 && Col <= 256 && FColumnAutoHint[static_cast<size_t>(Col)];
}

// Writes one string value per column, named col0, col1 and so on, holding its width in decimal,
// under FColumnSize.Key and then FColumnSize.Section in the current user's hive. Nothing is
// written unless saving is on and both names are set; a key that cannot be opened ends the save
// quietly.
void TReportListView::SaveColumnSizes() {
  if (!FColumnSize.Save || FColumnSize.Key.empty() || FColumnSize.Section.empty())
    return;
  TRegistry reg;
  reg.SetRootKey(HKEY_CURRENT_USER);
  if (!reg.OpenKey(FColumnSize.Key, true) || !reg.OpenKey(FColumnSize.Section, true))
    return;
  for (int i = 0; i < ColumnCount(); ++i)
    reg.WriteString("col" + IntToStr(i), IntToStr(ColumnWidth(i)));
}

const TReportItem &TReportListView::Item(int Index) const {
  // Unlike the setters, which ignore a bad index, this throws EListError.
  if (!ValidRow(Index))
    throw EListError("List index out of bounds (" + IntToStr(Index) + ")");
  return FItems[static_cast<size_t>(Index)];
}

int TReportListView::AddItem(TReportItem Item) {
  FItems.push_back(std::move(Item));
  // Inside an update the row waits unpublished; its index is returned either way.
  if (FUpdateCount == 0)
    FModel->Publish();
  return ItemCount() - 1;
}

void TReportListView::BeginUpdate() { ++FUpdateCount; }

void TReportListView::EndUpdate() {
  // Updates nest, and only the outermost EndUpdate publishes. An EndUpdate with no update open is
  // ignored.
  if (FUpdateCount > 0 && --FUpdateCount == 0)
    FModel->Publish();
}

void TReportListView::RowsChanged(int First, int Last) { FModel->RowsChanged(First, Last); }

void TReportListView::SetItem(int Index, const TReportItem &Item) {
  if (!ValidRow(Index))
    return;
  FItems[static_cast<size_t>(Index)] = Item;
  RowsChanged(Index, Index);
}

void TReportListView::DeleteItem(int Index) {
  if (!ValidRow(Index))
    return;
  // Publishing first makes Shown equal to the item count. The decrement in EndRemove then stays in
  // step, and a pending row is never removed before Qt hears of it.
  FModel->Publish();
  FModel->BeginRemove(Index);
  FItems.erase(FItems.begin() + Index);
  FModel->EndRemove();
}

void TReportListView::ClearItems() {
  // The reset also sets Shown to the emptied count, 0.
  FModel->BeginReset();
  FItems.clear();
  FModel->EndReset();
}

void TReportListView::SetItemCaption(int Index, const std::string &Caption) {
  if (!ValidRow(Index))
    return;
  FItems[static_cast<size_t>(Index)].Caption = Caption;
  RowsChanged(Index, Index);
}

void TReportListView::SetItemImage(int Index, int ImageIndex) {
  if (!ValidRow(Index))
    return;
  FItems[static_cast<size_t>(Index)].ImageIndex = ImageIndex;
  RowsChanged(Index, Index);
}

void *TReportListView::ItemData(int Index) const {
  return ValidRow(Index) ? FItems[static_cast<size_t>(Index)].Data : nullptr;
}

void TReportListView::SetItemData(int Index, void *Data) {
  if (ValidRow(Index))
    FItems[static_cast<size_t>(Index)].Data = Data;
}

int TReportListView::Selected() const {
  const QModelIndexList rows = selectionModel()->selectedRows();
  // The list allows one selected row; -1 means none.
  return rows.isEmpty() ? -1 : rows.first().row();
}

void TReportListView::SetSelected(int Index) {
  // Publishing first makes sure that a freshly added row has an index to select. An invalid index
  // clears the selection instead.
  FModel->Publish();
  if (!ValidRow(Index)) {
    selectionModel()->clearSelection();
    return;
  }
  selectionModel()->select(FModel->index(Index, 0),
                           QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

int TReportListView::ItemFocused() const {
  const QModelIndex i = currentIndex();
  return i.isValid() ? i.row() : -1;
}

// Moves the current row without touching the selection; an invalid index changes nothing.
void TReportListView::SetItemFocused(int Index) {
  FModel->Publish();
  if (ValidRow(Index))
    selectionModel()->setCurrentIndex(FModel->index(Index, 0), QItemSelectionModel::NoUpdate);
}

int TReportListView::GetItemAt(int X, int Y) const {
  const QModelIndex i = indexAt(QPoint(X, Y));
  return i.isValid() ? i.row() : -1;
}

// MoveOrder gives the new order of all rows and sets the moved row's destination in `to`; an empty
// order means there is nothing to move. The moved row then becomes current, and it stays selected
// only if it was before.
void TReportListView::MoveItem(int From, int To) {
  int to = -1;
  const std::vector<int> order = MoveOrder(ItemCount(), From, To, to);
  if (order.empty())
    return;
  FModel->Publish();
  const bool selected = selectionModel()->isRowSelected(From, QModelIndex());
  ApplyOrder(order);
  const QModelIndex moved = FModel->index(to, 0);
  selectionModel()->setCurrentIndex(moved, QItemSelectionModel::NoUpdate);
  selectionModel()->select(moved, (selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                                      QItemSelectionModel::Rows);
}

// Selects the focused row and returns it. With no focused row it returns 0 and selects nothing.
int TReportListView::FindSelectedItem() {
  const int r = ItemFocused();
  if (!ValidRow(r))
    return 0;
  SetSelected(r);
  viewport()->update();
  return r;
}

// On a miss, Row and Col are left untouched and false is returned.
bool TReportListView::GetCellAt(int X, int Y, int &Row, int &Col) const {
  const QModelIndex i = indexAt(QPoint(X, Y));
  if (!i.isValid())
    return false;
  Row = i.row();
  Col = i.column() > 0 ? i.column() : 0;
  return true;
}

std::string TReportListView::GetCellTextAt(int X, int Y) const {
  int row = -1, col = 0;
  if (!GetCellAt(X, Y, row, col) || !ValidRow(row))
    return std::string();
  return ItemCellText(FItems[static_cast<size_t>(row)], col);
}

std::string TReportListView::GetCellText(int Col, int Row) const {
  // Headings are gathered only for a negative row, where kv::GetCellText reads a column's caption
  // instead of a cell.
  std::vector<std::string> captions;
  if (Row < 0) {
    captions.reserve(FColumns.size());
    for (const auto &c : FColumns)
      captions.push_back(c.Caption);
  }
  return kv::GetCellText(FItems, captions, Col, Row);
}

void TReportListView::SetCellText(int Col, int Row, const std::string &Text) {
  // The row is repainted only when kv::SetCellText reports that it stored something.
  if (kv::SetCellText(FItems, ColumnCount(), Col, Row, Text))
    RowsChanged(Row, Row);
}

// Gives an empty rectangle for an invalid cell or a row not yet published. The left edge moves
// past the image when the cell has one, and right and bottom are made exclusive from Qt's
// inclusive corners.
TRect TReportListView::GetSubItemRect(int Item, int Col) const {
  if (!ValidRow(Item) || !ValidColumn(Col) || Item >= FModel->Shown)
    return TRect();
  QRect r = visualRect(FModel->index(Item, Col));
  if (FSmallImages && (Col == 0 || FSubImages)) {
    const int img = Col == 0 ? FItems[static_cast<size_t>(Item)].ImageIndex
                             : SubItemImage(FItems[static_cast<size_t>(Item)], Col - 1);
    if (img >= 0)
      r.setLeft(r.left() + FSmallImages->Width());
  }
  return TRect{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
}

void TReportListView::SetSubItemImage(int Item, int SubItem, int ImageIndex) {
  // A sub-item must have a column: SubItem+1 has to be below the column count.
  if (!ValidRow(Item) || SubItem < 0 || SubItem + 1 >= ColumnCount())
    return;
  auto &imgs = FItems[static_cast<size_t>(Item)].SubItemImages;
  if (imgs.size() <= static_cast<size_t>(SubItem))
    imgs.resize(static_cast<size_t>(SubItem) + 1, -1);
  imgs[static_cast<size_t>(SubItem)] = ImageIndex;
  RowsChanged(Item, Item);
}

int TReportListView::GetSubItemImage(int Item, int SubItem) const {
  if (!ValidRow(Item))
    return -1;
  return SubItem < 0 ? -1 : SubItemImage(FItems[static_cast<size_t>(Item)], SubItem);
}

void TReportListView::GetColumnFormat(int ACol, TSortStyle &AStyle, std::string &aPrefix, std::string &aSuffix) {
  if (OnGetFormat)
    OnGetFormat(this, ACol, AStyle, aPrefix, aSuffix);
}

void TReportListView::CustomCompare(int ACol, const std::string &str1, const std::string &str2, int &res) {
  // Without a handler the result is 1.
  res = 1;
  if (OnCustomCompare)
    OnCustomCompare(this, ACol, str1, str2, res);
}

int TReportListView::CompareItems(const TReportItem &Item1, const TReportItem &Item2) {
  // A sort sub-item below -1 is read as -1, the caption.
  const int sub = FSortSubItem < -1 ? -1 : FSortSubItem;
  TColumnFormat fmt;
  GetColumnFormat(FSortSubItem, fmt.Style, fmt.Prefix, fmt.Suffix);
  TCustomCompareFn custom = [&](const std::string &a, const std::string &b, int &res) {
    CustomCompare(FSortSubItem, a, b, res);
  };
  return CompareByStyle(SubItemText(Item1, sub), SubItemText(Item2, sub), fmt, FSortSettings, custom) *
         FSortMultiplier;
}

// Order[i] is the old row that goes to new position i, and oldToNew is its inverse. For example,
// {2,0,1} gives oldToNew {1,2,0}. Order must name every row once, since the items are moved out of
// FItems. Publishing first gives every row a persistent index that Permuted can move.
void TReportListView::ApplyOrder(const std::vector<int> &Order) {
  FModel->Publish();
  FModel->AboutToPermute();
  std::vector<TReportItem> sorted;
  sorted.reserve(FItems.size());
  std::vector<int> oldToNew(Order.size());
  for (size_t i = 0; i < Order.size(); ++i) {
    sorted.push_back(std::move(FItems[static_cast<size_t>(Order[i])]));
    oldToNew[static_cast<size_t>(Order[i])] = static_cast<int>(i);
  }
  FItems.swap(sorted);
  FModel->Permuted(oldToNew);
  FModel->DonePermute();
}

void TReportListView::SortItems() {
  // A sub-item below -1 means there is no sort column, and fewer than two rows need no sorting.
  if (FSortSubItem < -1 || ItemCount() < 2)
    return;
  // A column's format does not change within one sort, so it is asked once
  // and each row's key is read once.
  TColumnFormat fmt;
  GetColumnFormat(FSortSubItem, fmt.Style, fmt.Prefix, fmt.Suffix);
  TCustomCompareFn custom = [this](const std::string &a, const std::string &b, int &res) {
    CustomCompare(FSortSubItem, a, b, res);
  };
  ApplyOrder(SortOrder(FItems, FSortSubItem, fmt, FSortSettings, FSortMultiplier, custom));
}

void TReportListView::CustomSort(const TRowCompare &Compare) {
  if (!Compare || ItemCount() < 2)
    return;
  std::vector<int> order(FItems.size());
  for (size_t i = 0; i < order.size(); ++i)
    order[i] = static_cast<int>(i);
  // The stable sort works on row numbers, so rows that compare equal keep their order, and the
  // items move only once, in ApplyOrder.
  StableMergeSort(order, [&](int a, int b) {
    return Compare(FItems[static_cast<size_t>(a)], FItems[static_cast<size_t>(b)]);
  });
  ApplyOrder(order);
}

void TReportListView::SetSortColumn(int Col) {
  // The rows are sorted only when the column is valid.
  if (ShowSortColumn(Col))
    SortItems();
}

// The old column's indicator is cleared before the new column is checked, even when the new column
// turns out invalid. FSortSubItem is Col-1, so column 0 sorts by caption (-1). Sort glyphs are
// preferred; without them, header images 0 and 1 stand for ascending and descending.
bool TReportListView::ShowSortColumn(int Col) {
  if (Col != FSortColumn && FSortColumn >= 0 && FSortShow) {
    SetHeaderImage(FSortColumn, -1);
    ResetColumnFormat(FSortColumn);
  }
  // A negative column is as far outside the list as one past its end.
  if (Col < 0 || Col >= ColumnCount())
    return false;
  FSortColumn = Col;
  FSortSubItem = Col - 1;
  if (FSortShow) {
    const bool glyphs = !FSortUpGlyph.isNull() && !FSortDownGlyph.isNull();
    if (!glyphs && FHeaderImages)
      SetHeaderImage(Col, FSortDirection == sdAscending ? 0 : 1);
    if (glyphs)
      UpdateSortGlyph(Col);
  }
  return true;
}

void TReportListView::ColClick(int Column) {
  if (FSortShow) {
    // Clicking the column already sorted reverses the direction before sorting again.
    if (Column == FSortColumn)
      SetSortDirection(FSortDirection == sdAscending ? sdDescending : sdAscending);
    bool enable = true;
    // OnSortStart can veto the sort; OnColumnClick is raised whether or not sorting happens.
    if (OnSortStart)
      OnSortStart(this, Column, enable);
    if (enable) {
      SetSortColumn(Column);
      if (OnSortDone)
        OnSortDone(this, Column);
    }
  }
  if (OnColumnClick)
    OnColumnClick(this, Column);
}

// After a user resize, the sort column gets its indicator back and any other column loses its
// header image. The format of a column other than the sort column is reset to plain alignment.
void TReportListView::ColumnTrackEnded(int Column) {
  if (Column == FSortColumn && FSortColumn >= 0 && FSortShow) {
    if (FSortUpGlyph.isNull() || FSortDownGlyph.isNull())
      SetHeaderImage(Column, FSortDirection == sdAscending ? 0 : 1);
    else
      UpdateSortGlyph(Column);
  } else {
    SetHeaderImage(Column, -1);
  }
  if (Column != FSortColumn)
    ResetColumnFormat(Column);
  if (OnColumnSized)
    OnColumnSized(this, Column);
}

void TReportListView::DrawItemProp(int Item, int SubItem, TOwnerDrawState State, TBrush &Brush, TFont &Font,
                                   const std::string &Text) {
  if (OnDrawItemProp)
    OnDrawItemProp(this, Item, SubItem, State, Brush, Font, Text);
}

void TReportListView::LeftClickCell(int Item, int SubItem) {
  if (OnLeftClickCell)
    OnLeftClickCell(this, Item, SubItem);
}

void TReportListView::RightClickCell(int Item, int SubItem) {
  if (OnRightClickCell)
    OnRightClickCell(this, Item, SubItem);
}

// Plans a published or pending item against a given row rectangle; an invalid index gives no
// cells.
std::vector<TCellPlan> TReportListView::RowPlan(int Index, const TRect &Rect, TOwnerDrawState State) {
  if (!ValidRow(Index))
    return {};
  return PlanCells(FItems[static_cast<size_t>(Index)], Index, Rect, State, FFont, {});
}

std::vector<TCellPlan> TReportListView::RowPlan(const TReportItem &Item, int Index, const TFont &RowFont,
                                                const std::vector<int> &Widths) {
  // Plans against a zero-width rectangle of one row's height with no state. Widths, indexed by
  // logical column, can stand in for the header's widths.
  return PlanCells(Item, Index, TRect{0, 0, 0, RowHeight()}, 0, RowFont, Widths);
}

std::vector<TCellPlan> TReportListView::PlanCells(const TReportItem &Item, int Index, const TRect &Rect,
                                                  TOwnerDrawState State, const TFont &RowFont,
                                                  const std::vector<int> &Widths) {
  std::vector<TPlanColumn> columns;
  columns.reserve(FColumns.size());
  // Columns enter the plan in visual order and hidden ones are left out. A width comes from Widths
  // when it covers the column, else from the header.
  for (int col : ColumnOrder())
    if (!FHeader->isSectionHidden(col)) {
      const int width =
          static_cast<size_t>(col) < Widths.size() ? Widths[static_cast<size_t>(col)] : ColumnWidth(col);
      columns.push_back(TPlanColumn{col, width, ColumnAlignment(col)});
    }
  TBrush brush{FColor};
  TFont font = RowFont;
  // A selected row takes the selection colours for both its background and its text.
  if (State & odSelected) {
    brush.Color = FSelectionColor;
    font.Color = FSelectionTextColor;
  }
  TDrawOptions opt;
  opt.URLShow = FURLShow;
  opt.URLFull = FURLFull;
  opt.URLColor = FURLColor;
  opt.WordWrap = FWordWrap;
  opt.VAlignment = FVAlignment;
  opt.SubImages = FSubImages;
  opt.HaveImages = FSmallImages != nullptr;
  opt.ImageWidth = FSmallImages ? FSmallImages->Width() : 0;
  opt.ImageHeight = FSmallImages ? FSmallImages->Height() : 0;
  if (FSmallImages)
    opt.ImageShows = [this](int Image) { return FSmallImages->Shows(Image); };
  opt.HaveWallpaper = !FWallpaper.isNull();
  // The callback lets the owner's DrawItemProp change each cell's brush and font before it is
  // planned.
  return PlanRow(Item, columns, Rect, State, brush, font, opt,
                 [&](int SubItem, TOwnerDrawState S, TBrush &B, TFont &F, const std::string &Text) {
                   DrawItemProp(Index, SubItem, S, B, F, Text);
                 });
}

static QRect ToQRect(const TRect &R) { return QRect(R.Left, R.Top, R.Width(), R.Height()); }

namespace {

// A plain cell's text as it is drawn: where, aligned how, and what of it.
struct TCellText {
  QRect Area;
  int Align = 0;
  QString Text;
};

// The text area is inset by Margin on both sides. An empty text or an area with no width gives an
// empty Text, which DrawPlan skips.
TCellText PlainCellText(const TCellPlan &Cell, const QFont &Font, int Margin) {
  TCellText t;
  t.Area = ToQRect(Cell.TextRect).adjusted(Margin, 0, -Margin, 0);
  if (Cell.Shown.empty() || t.Area.width() <= 0)
    return t;
  const unsigned f = Cell.DrawFlags;
  t.Align = (f & DT_RIGHT) ? Qt::AlignRight : (f & DT_CENTER) ? Qt::AlignHCenter : Qt::AlignLeft;
  t.Text = FromAnsi(Cell.Shown);
  if (f & DT_SINGLELINE) {
    // Vertical placement works on single lines only, as with the platform's
    // draw-text call; line breaks are not breaks here.
    t.Align |= (f & DT_BOTTOM) ? Qt::AlignBottom : (f & DT_VCENTER) ? Qt::AlignVCenter : Qt::AlignTop;
    t.Align |= Qt::TextSingleLine | Qt::TextExpandTabs;
    // Single-line text turns CR and LF into spaces and is elided at the right only when the plan
    // asks for it.
    t.Text.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (f & DT_END_ELLIPSIS)
      t.Text = QFontMetrics(Font).elidedText(t.Text, Qt::ElideRight, t.Area.width());
  } else {
    t.Align |= Qt::AlignTop | Qt::TextWordWrap | Qt::TextExpandTabs;
    // Wrapped text turns CRLF and lone CR into LF, so each kind of break starts exactly one line.
    t.Text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
  }
  return t;
}

}  // namespace

// The same text DrawPlan would draw for a plain cell; a rich cell gives an empty string.
QString TReportListView::DrawnText(const TCellPlan &Cell) const {
  if (Cell.Rich)
    return QString();
  return PlainCellText(Cell, ToQFont(Cell.Font, QTreeView::font()), CellTextInset()).Text;
}

// Cell text is inset at least CellTextMargin, or by the header's label inset when that is larger,
// so it lines up with its heading.
int TReportListView::CellTextInset() const { return std::max(CellTextMargin, FHeader->LabelInset()); }

bool TReportListView::HeadingShowsWhole(int Col, const TFont &Font, int Width, const QPixmap &Picture) const {
  return ValidColumn(Col) && FHeader->LabelShowsWhole(Col, ToQFont(Font, QTreeView::font()), Width, Picture);
}

void TReportListView::DrawPlan(QPainter &Canvas, int Index, const std::vector<TCellPlan> &Plan) {
  const QPalette pal = palette();
  const QFont base = QTreeView::font();
  const int margin = CellTextInset();
  for (const TCellPlan &cell : Plan) {
    const QRect cellRect = ToQRect(cell.CellRect);
    // A cell may skip its background, and a clNone brush paints nothing, leaving the row or
    // wallpaper visible.
    if (cell.PaintBackground && cell.Brush.Color != clNone)
      Canvas.fillRect(cellRect, ToQColor(cell.Brush.Color, pal));
    if (cell.ImageIndex >= 0 && FSmallImages)
      FSmallImages->Draw(Canvas, cell.ImageLeft, cell.ImageTop, cell.ImageIndex);
    const QFont font = ToQFont(cell.Font, base);
    Canvas.setFont(font);
    Canvas.setPen(ToQColor(cell.Font.Color, pal));
    // Rich cells draw through DrawRichCell with the font and pen just set; the plain-text path is
    // skipped.
    if (cell.Rich) {
      DrawRichCell(Index, cell.SubItem, &Canvas, cell.TextRect);
      continue;
    }
    const TCellText t = PlainCellText(cell, font, margin);
    if (t.Text.isEmpty())
      continue;
    Canvas.save();
    Canvas.setClipRect(t.Area, Qt::IntersectClip);
    Canvas.drawText(t.Area, t.Align, t.Text);
    Canvas.restore();
  }
}

// The focus frame covers the whole row when the row is selected or focused and the view has focus.
// OnDrawItem runs last, so the owner draws over everything.
void TReportListView::DrawItem(QPainter *Canvas, int Index, const TRect &Rect, TOwnerDrawState State) {
  if (!ValidRow(Index) || !Canvas)
    return;
  DrawPlan(*Canvas, Index, RowPlan(Index, Rect, State));
  if ((State & (odSelected | odFocused)) && hasFocus()) {
    QStyleOptionFocusRect o;
    o.initFrom(this);
    o.rect = ToQRect(Rect);
    o.backgroundColor = ToQColor(FColor, palette());
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &o, Canvas, this);
  }
  if (OnDrawItem)
    OnDrawItem(this, Canvas, Index, Rect, State);
}

void TReportListView::drawRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const {
  if (!FOwnerDraw) {
    QTreeView::drawRow(painter, option, index);
    return;
  }
  const int row = index.row();
  TOwnerDrawState state = 0;
  if (selectionModel()->isRowSelected(row, QModelIndex()))
    state |= odSelected;
  if (currentIndex().isValid() && currentIndex().row() == row)
    state |= odFocused;
  // The row rectangle spans the header's full length, shifted by the horizontal scroll offset, so
  // cells laid out from column widths meet their sections. For example, an offset of 30 and a
  // length of 500 give left -30 and right 470.
  const int left = -FHeader->offset();
  const TRect rect{left, option.rect.top(), left + FHeader->length(), option.rect.bottom() + 1};
  painter->save();
  // DrawItem is not const, hence the cast; the painter state is restored after it.
  const_cast<TReportListView *>(this)->DrawItem(painter, row, rect, state);
  painter->restore();
}

void TReportListView::DrawRichCell(int Item, int SubItem, QPainter *Canvas, const TRect &Rect) {
  if (!Canvas)
    return;
  CellToRichEdit(Item, SubItem, FRichEdit);
  // The text is set 2 pixels in at 96 dpi and more at higher densities; at 192 dpi it is 4. A
  // painter without a device counts as 96 dpi.
  const int dpiX = Canvas->device() ? Canvas->device()->logicalDpiX() : 96;
  const int offset = 2 * dpiX / 96;
  const QRect target(Rect.Left + offset, Rect.Top + offset, Rect.Width(), Rect.Height());
  // FRichEdit is one shared editor, refilled for each rich cell before it renders.
  FRichEdit.Render(*Canvas, target);
}

void TReportListView::CellToRichEdit(int Item, int SubItem, TCellRichEdit &RichEdit) {
  // An empty or out-of-range cell clears the editor, so no earlier cell's runs are drawn.
  const std::string text = ValidRow(Item) ? SubItemText(FItems[static_cast<size_t>(Item)], SubItem) : std::string();
  if (text.empty())
    RichEdit.Clear();
  else
    RichEdit.LoadFromRichText(text);
}

void TReportListView::scrollContentsBy(int dx, int dy) {
  QTreeView::scrollContentsBy(dx, dy);
  // The editor follows its cell when the contents scroll.
  PlaceEditor();
  // A scrolled wallpaper would tear unless its tiles match the rows.
  if (!FWallpaper.isNull() && FWallpaper.height() != RowHeight())
    viewport()->update();
}

void TReportListView::MouseMove(int X, int Y) {
  // A row drag shows the move cursor; otherwise a link under the pointer shows a pointing hand.
  // The cursor is set only when it differs.
  Qt::CursorShape want = FNormalCursor;
  if (FDragRow >= 0)
    want = Qt::DragMoveCursor;
  else if (FURLShow && IsLinkText(GetCellTextAt(X, Y)))
    want = Qt::PointingHandCursor;
  if (viewport()->cursor().shape() != want)
    viewport()->setCursor(want);
  // FLastHint holds (column, row) of the shown cell hint. The hint is hidden once the pointer
  // leaves that cell.
  if (FLastHint.x() >= 0 || FLastHint.y() >= 0) {
    int row = -1, col = -1;
    if (!GetCellAt(X, Y, row, col) || row != FLastHint.y() || col != FLastHint.x()) {
      QToolTip::hideText();
      FLastHint = QPoint(-1, -1);
    }
  }
}

void TReportListView::mouseMoveEvent(QMouseEvent *event) {
  const QPoint p = event->position().toPoint();
  const bool dragging = FDragRow >= 0;
  if (dragging) {
    // Leaving the list (its rows and its header) cancels the move.
    if (DragZone().contains(p))
      FDragPos = p;
    else
      EndDrag();
  }
  MouseMove(p.x(), p.y());
  // While a row is moved the selection stays where the press put it: the
  // moved row keeps it.
  if (!dragging)
    QTreeView::mouseMoveEvent(event);
  if (OnMouseMove)
    OnMouseMove(this, p.x(), p.y());
}

// In viewport coordinates the header lies above y 0, so the zone is extended upward by its height
// when the header is shown.
QRect TReportListView::DragZone() const {
  const int band = FHeader->isHidden() ? 0 : FHeader->height();
  return viewport()->rect().adjusted(0, -band, 0, 0);
}

void TReportListView::mousePressEvent(QMouseEvent *event) {
  const QPoint p = event->position().toPoint();
  // A press anywhere ends an open edit first, as its loss of focus would.
  EndEdit(true);
  FPressRow = -1;
  if (event->button() == Qt::LeftButton) {
    int row = -1, col = 0;
    const bool hit = GetCellAt(p.x(), p.y(), row, col);
    if (hit) {
      FEditRow = row;
      FEditColumn = col;
      // A plain click on a row that is both focused and selected is remembered; releasing on the
      // same row opens its editor.
      if (event->modifiers() == Qt::NoModifier && row == ItemFocused() &&
          selectionModel()->isRowSelected(row, QModelIndex()))
        FPressRow = row;
    }
    // A press on no row starts no move.
    if (FReArrangeItems && hit) {
      FDragRow = FEditRow;
      FDragPos = p;
      FScrollTimer.start();
    }
    // Without sub-item editing only the first column is ever edited.
    if (!FSubItemEdit)
      FEditColumn = 0;
    if (FURLShow) {
      const std::string text = GetCellTextAt(p.x(), p.y());
      // A link opens on the press, through OnClickURL when set and otherwise through the shell.
      if (IsLinkText(text)) {
        if (OnClickURL)
          OnClickURL(this);
        else
          ShellOpen(text);
      }
    }
  }
  QTreeView::mousePressEvent(event);
  if (event->button() == Qt::LeftButton) {
    int row = -1, col = 0;
    // The cell is read again after the base class has handled the press and changed the current
    // row.
    if (GetCellAt(p.x(), p.y(), row, col)) {
      FEditRow = row;
      FEditColumn = FSubItemEdit ? col : 0;
    }
    if (FSubItemEdit)
      FindSelectedItem();
  }
}

void TReportListView::mouseReleaseEvent(QMouseEvent *event) {
  // The base class updates the selection before the drag and click handling below.
  QTreeView::mouseReleaseEvent(event);
  const QPoint p = event->position().toPoint();
  int row = -1, col = 0;
  const bool hit = GetCellAt(p.x(), p.y(), row, col);
  if (event->button() == Qt::LeftButton) {
    if (FDragRow >= 0) {
      const int from = FDragRow;
      EndDrag();
      // Below the last row (or over the header) the row goes to the end.
      if (DragZone().contains(p))
        MoveItem(from, hit ? row : -1);
    }
    // A click on the row that was already selected opens its cell.
    if (FPressRow >= 0 && hit && row == FPressRow)
      BeginEdit(row);
    FPressRow = -1;
  }
  // Off the rows, the click reports row -1 and the column under the pointer from the header, never
  // below 0.
  if (!hit) {
    row = -1;
    col = std::max(0, FHeader->logicalIndexAt(p.x()));
  }
  if (event->button() == Qt::LeftButton)
    LeftClickCell(row, col);
  else if (event->button() == Qt::RightButton)
    RightClickCell(row, col);
}

void TReportListView::mouseDoubleClickEvent(QMouseEvent *event) {
  // The owner hears only left-button double clicks, after the base class has handled the event.
  QTreeView::mouseDoubleClickEvent(event);
  if (OnDblClick && event->button() == Qt::LeftButton)
    OnDblClick(this);
}

// Acts only for this control with automatic hints on, on a cell with text whose column allows
// hints. HintStr becomes the cell text even when the hint is then refused. The hint is placed at
// the cell's top, and at the viewport's left edge for column 0.
void TReportListView::ShowCellHint(std::string &HintStr, bool &CanShow, THintInfo &HintInfo) {
  if (HintInfo.HintControl != this || !FAutoHint)
    return;
  const int x = HintInfo.CursorPos.x(), y = HintInfo.CursorPos.y();
  const std::string text = GetCellTextAt(x, y);
  if (text.empty())
    return;
  int row = -1, col = 0;
  if (!GetCellAt(x, y, row, col) || !GetColumnAutoHint(col))
    return;
  const TRect r = GetSubItemRect(row, col);
  HintInfo.HintPos = viewport()->mapToGlobal(QPoint(col == 0 ? 0 : r.Left, r.Top));
  FLastHint = QPoint(col, row);
  TBrush brush{FColor};
  TFont font = FFont;
  // The owner may change the font here, and that font sets the measured width of the text.
  DrawItemProp(row, col - 1, 0, brush, font, text);
  const int textWidth = QFontMetrics(ToQFont(font, QTreeView::font())).horizontalAdvance(FromAnsi(text));
  // DecideCellHint weighs the column's width against the text's width and the inset to decide
  // whether the hint may show.
  const THintDecision d = DecideCellHint(FAutoHint, text, true, ColumnWidth(col), textWidth, CellTextInset());
  CanShow = d.CanShow;
  HintStr = text;
}

void TReportListView::keyPressEvent(QKeyEvent *event) {
  // With sub-item editing and no editor open, Left and Right move the edit column within range,
  // and Space opens an editor on the focused row. The key still reaches the base class afterwards.
  if (FSubItemEdit && !FEditor) {
    const int key = event->key();
    if (key == Qt::Key_Left && FEditColumn > 0)
      --FEditColumn;
    else if (key == Qt::Key_Right && FEditColumn < ColumnCount() - 1)
      ++FEditColumn;
    if (key == Qt::Key_Space || key == Qt::Key_Left || key == Qt::Key_Right) {
      const int r = FindSelectedItem();
      if (key == Qt::Key_Space) {
        FEditRow = r;
        BeginEdit(r);
      }
    }
  }
  QTreeView::keyPressEvent(event);
}

void TReportListView::BeginEdit(int Row) {
  // Nothing opens when sub-item editing is off, the list is read-only, an editor is open, the row
  // is invalid or there are no columns.
  if (!FSubItemEdit || FReadOnly || FEditor || !ValidRow(Row) || ColumnCount() == 0)
    return;
  FModel->Publish();
  // The column is clamped because columns may have changed since FEditColumn was set.
  FEditColumn = std::clamp(FEditColumn, 0, ColumnCount() - 1);
  FEditRow = Row;
  const QModelIndex cell = FModel->index(Row, FEditColumn);
  scrollTo(cell);
  // A persistent index follows the cell through sorts and moves and goes invalid when its row is
  // removed; PlaceEditor relies on that.
  FEditIndex = cell;
  auto *editor = new TCellEditor(viewport());
  const QString text = FromAnsi(GetCellText(FEditColumn, Row));
  // Room for the whole text and as much again: a long cell is neither cut
  // short nor closed to typing.
  editor->setMaxLength(editor->maxLength() + static_cast<int>(text.size()));
  editor->setFrame(false);
  editor->setText(text);
  // Keys and focus loss in the editor end the edit through EndEdit.
  editor->OnEnd = [this](bool Accept) { EndEdit(Accept); };
  FEditor = editor;
  PlaceEditor();
  editor->show();
  editor->selectAll();
  editor->setFocus(Qt::OtherFocusReason);
}

// Only a changed text is stored: Escape, or Return on an untouched text,
// leaves the cell as it was.
void TReportListView::EndEdit(bool Accept) {
  if (!FEditor)
    return;
  QLineEdit *editor = FEditor;
  // FEditor is cleared first, so calls that re-enter during teardown, from the focus change or
  // from signals raised by SetCellText, find no editor.
  FEditor = nullptr;
  const bool store = Accept && editor->isModified() && FEditIndex.isValid();
  const int row = FEditIndex.row(), col = FEditIndex.column();
  const std::string text = ToAnsi(editor->text());
  FEditIndex = QPersistentModelIndex();
  // When the editor held the focus, it goes back to the list rather than elsewhere.
  if (editor->hasFocus())
    setFocus(Qt::OtherFocusReason);
  editor->hide();
  // Deletion is deferred because this can run inside the editor's own key or focus handler.
  editor->deleteLater();
  // The cell is written only after the editor is gone, at the row and column the persistent index
  // held at the end.
  if (store) {
    FEditRow = row;
    SetCellText(col, row, text);
  }
}

// The editor stays on its cell whatever the columns and the scrolling do; an
// edited row that goes away takes the edit with it.
void TReportListView::PlaceEditor() {
  if (!FEditor)
    return;
  if (!FEditIndex.isValid()) {
    EndEdit(false);
    return;
  }
  // The editor covers the cell's rectangle, which starts after the cell's image.
  const TRect r = GetSubItemRect(FEditIndex.row(), FEditIndex.column());
  FEditor->setGeometry(r.Left, r.Top, std::max(0, r.Width()), std::max(0, r.Height()));
}

void TReportListView::EndDrag() {
  // Stops the drag and its scrolling and restores the cursor the view started with.
  FDragRow = -1;
  FScrollTimer.stop();
  if (viewport()->cursor().shape() != FNormalCursor)
    viewport()->setCursor(FNormalCursor);
}

void TReportListView::ScrollTimerTick() {
  if (FDragRow < 0)
    return;
  QScrollBar *bar = verticalScrollBar();
  // Scrolls one step when the pointer is within one row's height of the top or bottom edge. The
  // header band has negative y, so pointing there also scrolls up.
  if (FDragPos.y() < RowHeight())
    bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
  if (FDragPos.y() > viewport()->height() - RowHeight())
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
}

bool TReportListView::viewportEvent(QEvent *event) {
  // Into the header band is not out of the list.
  if (event->type() == QEvent::Leave && FDragRow >= 0 &&
      !DragZone().contains(viewport()->mapFromGlobal(QCursor::pos())))
    EndDrag();
  // Tooltips start from the control's own hint, which ShowCellHint may replace with the cell's
  // text. The event is always consumed, so the base class shows no tooltip of its own.
  if (event->type() == QEvent::ToolTip) {
    auto *he = static_cast<QHelpEvent *>(event);
    THintInfo info;
    info.HintControl = this;
    info.CursorPos = he->pos();
    info.HintPos = he->globalPos();
    std::string hint = Hint();
    bool canShow = true;
    ShowCellHint(hint, canShow, info);
    if (canShow && !hint.empty())
      QToolTip::showText(info.HintPos, PlainHint(FromAnsi(hint)), viewport());
    else
      QToolTip::hideText();
    return true;
  }
  return QTreeView::viewportEvent(event);
}

}  // namespace kv

namespace kv {

std::string ColorToHex(TColor Color) {
  // System colours are first resolved through the application's palette, or a default palette when
  // there is no application.
  if (IsSystemColor(Color))
    Color = FromQColor(ToQColor(Color, qGuiApp ? QGuiApplication::palette() : QPalette()));
  static const char Digits[] = "0123456789ABCDEF";
  std::string r;
  // Bytes are written from the lowest one up, two hex digits each. For example, 0x00FF8000 gives
  // "0080FF".
  for (int shift = 0; shift <= 16; shift += 8) {
    const unsigned b = (static_cast<uint32_t>(Color) >> shift) & 0xFF;
    r += Digits[b >> 4];
    r += Digits[b & 15];
  }
  return r;
}

namespace {

// Shops' texts must not become markup (or script) in a page the user opens.
void AppendHtmlText(std::string &Out, const std::string &S) {
  // Text without any of the four characters is appended as it is. Otherwise the runs between those
  // characters are copied and each character becomes its entity: "a<b" gives "a&lt;b".
  if (!HasAnyByte(S, '&', '<', '>', '"')) {
    Out += S;
    return;
  }
  size_t from = 0;
  for (size_t i = 0; i < S.size(); ++i) {
    const char *entity;
    switch (S[i]) {
      case '&': entity = "&amp;"; break;
      case '<': entity = "&lt;"; break;
      case '>': entity = "&gt;"; break;
      case '"': entity = "&quot;"; break;
      default: continue;
    }
    Out.append(S, from, i - from);
    Out += entity;
    from = i + 1;
  }
  Out.append(S, from, std::string::npos);
}

std::string HtmlColorAttribute(TColor Color) { return " BGCOLOR=\"#" + ColorToHex(Color) + "\""; }

// An export's file, written a chunk at a time as the text is made, through
// a temporary file that replaces FileName once complete, synced as every
// save is.
class TExportFile {
public:
  // A file that cannot be opened throws EInOutError at once. The buffer leaves a quarter of a
  // chunk spare for the row that crosses the chunk size.
  explicit TExportFile(const std::string &FileName) : FName(FileName), FFile(FileName) {
    if (!FFile.IsOpen())
      Fail();
    Out.reserve(kChunk + kChunk / 4);
  }
  // Text goes here; Flush passes it on once there is a chunk of it.
  std::string Out;
  void Flush() {
    // Text is written only once at least one chunk (1 MiB) has built up; smaller amounts stay
    // buffered.
    if (Out.size() >= kChunk)
      WriteOut();
  }
  // Writes whatever is left and commits the file; either failing throws.
  void Commit() {
    WriteOut();
    if (!FFile.Commit())
      Fail();
  }

private:
  static constexpr size_t kChunk = 1 << 20;
  void WriteOut() {
    if (!FFile.Write(Out.data(), Out.size()))
      Fail();
    Out.clear();
  }
  [[noreturn]] void Fail() { throw EInOutError("Cannot create file \"" + FName + "\""); }
  std::string FName;
  TAtomicFile FFile;
};

}  // namespace

// Every export calls this first, so the exporters can assume at least one column and one row.
void TReportListView::RequireRows() const {
  if (ColumnCount() == 0 || ItemCount() == 0)
    throw Exception("There is nothing to export: the list has no rows.");
}

namespace {

// A cell's opening up to its text and its closing after it, for the colours
// and styles the owner gave it.
struct THtmlDress {
  std::string Open, Close;
  // Closing tags are inserted in reverse order of the opening ones. A bold, italic, coloured cell
  // opens <td..><font..><B><I> and closes </I></B></font></td>.
  THtmlDress(const TBrush &Brush, const TFont &Font) {
    Open = "<td nowrap";
    if (Brush.Color != clNone)
      Open += HtmlColorAttribute(Brush.Color);
    Open += '>';
    if (Font.Color != clNone) {
      Open += "<font color=\"#" + ColorToHex(Font.Color) + "\">";
      Close = "</font>";
    }
    if (Font.Style & fsBold) {
      Open += "<B>";
      Close.insert(0, "</B>");
    }
    if (Font.Style & fsItalic) {
      Open += "<I>";
      Close.insert(0, "</I>");
    }
    Close += "</td>\r\n";
  }
};

// The owner's handler gives few different dressings; each is made once.
class THtmlDresses {
public:
  const THtmlDress &For(const TBrush &Brush, const TFont &Font) {
    // The key holds only the colours and the bold and italic bits, the only parts that change the
    // markup. The search is linear over at most 32 dressings, and the cache starts over when it is
    // full.
    const TKey key{Brush.Color, Font.Color, Font.Style & (fsBold | fsItalic)};
    for (const auto &[k, dress] : FMade)
      if (k == key)
        return dress;
    if (FMade.size() >= 32)
      FMade.clear();
    return FMade.emplace_back(key, THtmlDress(Brush, Font)).second;
  }

private:
  using TKey = std::tuple<TColor, TColor, TFontStyles>;
  std::vector<std::pair<TKey, THtmlDress>> FMade;
};

void AppendHtmlCell(std::string &Out, const THtmlDress &Dress, int SubItem, const std::string &Text) {
  Out += Dress.Open;
  // An empty cell still gets a line break, so the table draws it.
  if (Text.empty())
    Out += SubItem < 0 ? "<br>" : "<BR>";
  else
    AppendHtmlText(Out, Text);
  Out += Dress.Close;
}

}  // namespace

void TReportListView::SaveToHTML(const std::string &FileName) {
  RequireRows();
  TExportFile file(FileName);
  std::string &out = file.Out;
  out += "<table border=1>\r\n<tr>\r\n";
  // The heading row's cells are bold on a background taken from the system colour.
  const std::string headBackground = HtmlColorAttribute(SystemColor(10));
  for (int c = 0; c < ColumnCount(); ++c) {
    const std::string caption = ColumnCaption(c);
    out += "<td nowrap" + headBackground + "><B>";
    if (caption.empty())
      out += "<BR>";
    else
      AppendHtmlText(out, caption);
    out += "</B></td>\r\n";
  }
  out += "</tr>\r\n";
  TFont plainFont = FFont;
  // Without a font colour, the plain dressing opens no font tag.
  plainFont.Color = clNone;
  // Without the owner's handler every cell is dressed alike.
  const THtmlDress plain(TBrush{clNone}, plainFont);
  THtmlDresses dresses;
  for (int r = 0; r < ItemCount(); ++r) {
    // The owner's handler runs for every cell; a copy of the row keeps the
    // export safe whatever the handler does to the list.
    const TReportItem *item = &FItems[static_cast<size_t>(r)];
    TReportItem copy;
    if (OnDrawItemProp) {
      copy = *item;
      item = &copy;
    }
    out += "<tr>\r\n";
    // A row without sub-items gives only its caption cell. Any other row gives one cell per
    // column, caption first, as s runs from -1 to ColumnCount-2.
    const int last = item->SubItems.empty() ? -1 : ColumnCount() - 2;
    for (int s = -1; s <= last; ++s) {
      const std::string &text = SubItemText(*item, s);
      if (!OnDrawItemProp) {
        AppendHtmlCell(out, plain, s, text);
        continue;
      }
      TBrush brush{clNone};
      TFont font = plainFont;
      // Each cell is offered to the owner with no state and an empty brush; the resulting dressing
      // is shared through the cache.
      DrawItemProp(r, s, 0, brush, font, text);
      AppendHtmlCell(out, dresses.For(brush, font), s, text);
    }
    out += "</tr>\r\n";
    // Flushing after each row keeps the buffer near one chunk however long the list is.
    file.Flush();
  }
  out += "</table><p>\r\n";
  file.Commit();
}

// A row gives no more fields than there are columns: a sub-item beyond the
// last column has no place in the table.
void TReportListView::SaveToCSV(const std::string &FileName) {
  RequireRows();
  TExportFile file(FileName);
  std::string &out = file.Out;
  if (FSaveHeader) {
    std::vector<std::string> captions;
    for (int c = 0; c < ColumnCount(); ++c)
      captions.push_back(ColumnCaption(c));
    AppendCsvLine(out, captions, Delimiter);
  }
  // For example, with 3 columns a row with 5 sub-items writes its caption and only 2 sub-items.
  // RequireRows ensures at least one column, so this never goes below zero.
  const size_t maxSubItems = static_cast<size_t>(ColumnCount() - 1);
  for (const TReportItem &item : FItems) {
    AppendCsvLine(out, item.Caption,
                  std::span<const std::string>(item.SubItems).first(std::min(item.SubItems.size(), maxSubItems)),
                  Delimiter);
    file.Flush();
  }
  file.Commit();
}

}  // namespace kv

namespace kv {

namespace {

// Runs Work on a new automation object; when it fails, the object is told to
// quit (a failure of that is of no interest) before the error goes on.
void WithAutoObject(const std::string &ProgID, const std::function<void(IDispatch &)> &Work) {
  // On success Work must quit the server itself; only a failure is followed by the quit here.
  const std::shared_ptr<IDispatch> server = CreateAutomationObject(ProgID);
  try {
    Work(*server);
  } catch (...) {
    try {
      server->Invoke("Quit", {});
    } catch (...) {
    }
    throw;
  }
}

}  // namespace

// Adds a table of rows by columns at the start of a new document and fills it with 1-based cell
// indices. Column 1 takes the caption and column c takes sub-item c-2 when the row has it.
// Non-left columns set the paragraph alignment: 2 for right and 1 for centre.
void TReportListView::SaveToDOC(const std::string &FileName) {
  RequireRows();
  const int rows = ItemCount(), cols = ColumnCount();
  WithAutoObject("word.application", [&](IDispatch &W) {
    const auto doc = InvokeObject(*InvokeObject(W, "Documents"), "Add");
    const auto range = InvokeObject(*doc, "Range", {}, {{"start", 0}, {"end", 0}});
    const auto table =
        InvokeObject(*InvokeObject(*doc, "Tables"), "Add", {range}, {{"numrows", rows}, {"numcolumns", cols}});
    for (int r = 1; r <= rows; ++r) {
      const TReportItem &item = FItems[static_cast<size_t>(r - 1)];
      for (int c = 1; c <= cols; ++c) {
        const auto cell = InvokeObject(*table, "Cell", {}, {{"row", r}, {"column", c}});
        // A row needs at least c-1 sub-items for sub-item c-2 to exist; shorter rows leave the
        // cell empty.
        if (c == 1)
          InvokeObject(*cell, "Range")->Invoke("InsertAfter", {item.Caption});
        else if (item.SubItems.size() >= static_cast<size_t>(c - 1))
          InvokeObject(*cell, "Range")->Invoke("InsertAfter", {item.SubItems[static_cast<size_t>(c - 2)]});
        const TAlignment a = ColumnAlignment(c - 1);
        if (a != taLeftJustify)
          InvokeObject(*InvokeObject(*cell, "Range"), "ParagraphFormat")
              ->Invoke("Alignment", {a == taRightJustify ? 2 : 1});
      }
    }
    // The document is saved before the server quits; a failure in either goes through
    // WithAutoObject's quit and rethrow.
    doc->Invoke("SaveAs", {FileName});
    W.Invoke("Quit", {});
  });
}

// Shows the hourglass cursor while it runs. All the texts go into one rows-by-columns array,
// caption first and then each sub-item, and are assigned in a single call to the sheet range that
// SheetRange names.
void TReportListView::SaveToXLS(const std::string &FileName) {
  RequireRows();
  THourglass hourglass;
  const int rows = ItemCount(), cols = ColumnCount();
  WithAutoObject("excel.application", [&](IDispatch &X) {
    const auto book = InvokeObject(*InvokeObject(X, "WorkBooks"), "Add");
    const auto sheet = InvokeObject(*InvokeObject(*book, "WorkSheets"), "Add");
    TVariantArray2D cells{rows, cols, std::vector<std::string>(static_cast<size_t>(rows) * static_cast<size_t>(cols))};
    for (int r = 0; r < rows; ++r) {
      const TReportItem &item = FItems[static_cast<size_t>(r)];
      for (int c = 0; c < cols; ++c)
        cells.At(r, c) = SubItemText(item, c - 1);
    }
    InvokeObject(*sheet, "Range", {SheetRange(cols, rows)})->Invoke("Value", {std::move(cells)});
    book->Invoke("SaveAs", {FileName});
    X.Invoke("Quit", {});
  });
}

}  // namespace kv
