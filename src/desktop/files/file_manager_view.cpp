/*
 * Shows one folder of a file controller as a three-column list and turns clicks, typing and header
 * drags into changes of that controller. The selection, the sort order and the folder live in the
 * controller; the pane listens to their signals and redraws, keeping only a copy of the selected
 * paths for painting. List events reach the pane by row number, are resolved to an entry through
 * the model, and end in the selection, in opening a folder or in the rename menu. Column widths
 * are kept here as fractions of a pixel and pushed to the header, which is never the source of
 * truth.
 */
#include "desktop/files/file_manager_view.h"

#include "context/native_model.h"
#include "context/window_context.h"
#include "desktop/files/list_search_action_listener.h"
#include "desktop/menus/popup_menu_route.h"
#include "generated_bridge.h"
#include "models/common/common.h"
#include "models/common/log_redaction.h"
#include "models/files/file_controller.h"
#include "models/files/file_list_model.h"
#include "models/files/file_model.h"
#include "models/session/ffi.h"
#include "models/session/ffi_model.h"
#include "reactive/clock.h"
#include "reactive/tasks.h"
#include "ui/theme.h"
#include "ui/tooltip_wait.h"
#include "ui/widgets/app_images.h"
#include "ui/widgets/focus_ring.h"

#include <QGuiApplication>
#include <QHash>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleHints>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace lv {

namespace {

constexpr QRgb kPaneAccent = 0xFFB8892A;

// The system's double-click interval as the core reports it; when the core cannot say, the
// desktop's own setting, so clicks keep selecting and opening rows.
qint64 doubleClickTime(WindowContext &context)
{
    return coreReadOr(lcFiles(), qint64(QGuiApplication::styleHints()->mouseDoubleClickInterval()),
                      "get_double_click_time",
                      [&context] { return context.platformFFI().ffiBind().getDoubleClickTime(); });
}
// The width each column starts with, as a share of the whole window and not of the pane: 115
// pixels in a window 1000 wide.
constexpr double kColumnShare = 0.115;
constexpr int kRowIconSize = 18;

// The pictures of the rows, drawn once per colour.
const QPixmap &rowPicture(const QString &file)
{
    // Shared by all panes and keyed by file name, so each picture is rendered once, at twice the
    // drawn size to stay sharp on dense screens. A later insert may move the entries: use the
    // returned reference at once, do not keep it.
    static QHash<QString, QPixmap> cache;
    auto it = cache.find(file);
    if (it == cache.end())
        it = cache.insert(file, QIcon(assetPath(file)).pixmap(kRowIconSize * 2, kRowIconSize * 2));
    return *it;
}

const QPixmap &drivePicture(const QColor &colour)
{
    static QHash<QRgb, QPixmap> cache;
    // The key includes the alpha, so a theme with another text colour gets a picture of its own
    // beside the earlier one.
    auto it = cache.find(colour.rgba());
    if (it == cache.end()) {
        const QPixmap drive = QPixmap::fromImage(iconHardDrive().scaled(
            kRowIconSize * 2, kRowIconSize * 2, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        it = cache.insert(colour.rgba(), ColorFilter{colour}.apply(drive));
    }
    return *it;
}

} // namespace

// The rows of a pane. Only the rows on screen are painted (uniform 30-pixel rows); clicks go to
// the pane, which keeps the selection in its controller, so Qt's own selection is off.
class FileListView : public QTreeView
{
public:
    explicit FileListView(FileManagerView *pane)
        : QTreeView(pane)
        , m_pane(pane)
    {}

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        // The base class is not called, so Qt neither moves a current row nor starts a drag. A
        // press below the last row takes the focus and leaves the selection as it was.
        setFocus(Qt::MouseFocusReason);
        const QModelIndex index = indexAt(event->position().toPoint());
        if (!index.isValid())
            return;
        if (event->button() == Qt::LeftButton)
            m_pane->onRowClicked(index.row(), QGuiApplication::keyboardModifiers());
        else if (event->button() == Qt::RightButton)
            m_pane->showRowMenu(index.row(), event->globalPosition().toPoint());
    }
    // The pane tells double clicks apart itself: the second press is a click like the first.
    void mouseDoubleClickEvent(QMouseEvent *event) override
    {
        // Qt sends the second press of a quick pair as this event instead of a press. Were it
        // dropped, the pane would see one click and could not open the row.
        const QModelIndex index = indexAt(event->position().toPoint());
        if (index.isValid() && event->button() == Qt::LeftButton)
            m_pane->onRowClicked(index.row(), QGuiApplication::keyboardModifiers());
    }
    // Moves and releases are swallowed: the base class would otherwise drag-select, or report
    // clicks and activations that the pane has already dealt with on the press.
    void mouseMoveEvent(QMouseEvent *) override {}
    void mouseReleaseEvent(QMouseEvent *) override {}
    // Typing goes to the pane under the pointer.
    void enterEvent(QEnterEvent *event) override
    {
        QTreeView::enterEvent(event);
        setFocus(Qt::MouseFocusReason);
    }

private:
    FileManagerView *m_pane;
};

namespace {

// The rows' tooltips (a long name in full) come sooner than the program's other tooltips.
constexpr int kToolTipDelayMs = 500;

// Paints one cell of a row: the selection's accent, the context-menu frame, the icon and texts.
class FileRowDelegate : public QStyledItemDelegate
{
public:
    explicit FileRowDelegate(FileManagerView *pane)
        : QStyledItemDelegate(pane)
        , m_pane(pane)
    {}

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        // The height is what counts here, since the header sets the widths. jumpToEntry multiplies
        // rows by the same constant, so both must agree or jumps land beside the row.
        return QSize(40, FileManagerView::kRowHeight);
    }

    void paint(QPainter *p, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        const Theme &theme = MyTheme::of(m_pane);
        const QString path = index.data(FileListModel::PathRole).toString();
        const bool selected = m_pane->isSelectedPath(path);
        const QRect r = option.rect;
        const QColor accent = QColor::fromRgba(kPaneAccent);
        p->fillRect(r, selected ? accent : theme.cardColor);
        // The frame surrounds the whole row but is painted cell by cell: every cell draws its top
        // and bottom edge, the first one adds the left edge and the size cell the right one.
        if (m_pane->contextMenuTarget() == path) {
            p->setPen(accent);
            p->drawLine(r.topLeft(), r.topRight());
            p->drawLine(r.bottomLeft(), r.bottomRight());
            if (index.column() == 0)
                p->drawLine(r.topLeft(), r.bottomLeft());
            if (index.column() == FileListModel::SizeColumn)
                p->drawLine(r.topRight(), r.bottomRight());
        }
        QColor ink = theme.palette.color(QPalette::Text);
        if (selected)
            ink = Qt::white;
        QRect text = r.adjusted(6, 0, -4, 0);
        QFont font = option.font;
        if (index.column() == FileListModel::NameColumn) {
            const int type = index.data(FileListModel::EntryTypeRole).toInt();
            const QRect iconBox(text.left(), r.center().y() - kRowIconSize / 2 + 1, kRowIconSize,
                                kRowIconSize);
            // Type 3 is a drive, tinted with the theme's text colour; lower types get the folder
            // picture and higher ones the file picture.
            if (type == 3) {
                QColor tint = theme.palette.color(QPalette::WindowText);
                tint.setAlphaF(0.7);
                p->drawPixmap(iconBox, drivePicture(tint));
            } else {
                p->drawPixmap(iconBox, rowPicture(type < 3 ? QStringLiteral("folder.svg")
                                                           : QStringLiteral("file.svg")));
            }
            text.setLeft(iconBox.right() + 8);
        } else {
            font.setPixelSize(index.column() == FileListModel::ModifiedColumn ? 12 : 10);
            // On the accent the side columns use faded white, because the theme's hint colour is
            // meant for the card behind unselected rows.
            if (selected)
                ink.setAlphaF(0.7);
            else
                ink = theme.hintColor.isValid() ? theme.hintColor : ink;
        }
        QString shown = index.data(Qt::DisplayRole).toString();
        // Done on the painted copy only; the model's name, which sorting and searching use, keeps
        // its ordinary spaces.
        if (index.column() == FileListModel::NameColumn)
            shown.replace(QLatin1Char(' '), QChar(0x00A0));
        p->setFont(font);
        p->setPen(ink);
        const QFontMetrics metrics(font);
        p->drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                    metrics.elidedText(shown, Qt::ElideRight, text.width()));
    }

private:
    FileManagerView *m_pane;
};

// Falls back to the name for any section other than the two tested, so a click on the header
// always yields a valid order.
SortBy sortByOfColumn(int section)
{
    if (section == FileListModel::ModifiedColumn)
        return SortBy::modified;
    if (section == FileListModel::SizeColumn)
        return SortBy::size;
    return SortBy::name;
}

} // namespace

// The context and the controller are kept by reference and must outlive the pane. The model is
// made before the list, which takes it in buildFileList.
FileManagerView::FileManagerView(WindowContext &context, FileController &controller, FFI &ffi,
                                 QWidget *parent)
    : QWidget(parent)
    , m_context(context)
    , m_controller(controller)
    , m_ffi(&ffi)
{
    setObjectName(isLocal() ? QStringLiteral("localPane") : QStringLiteral("remotePane"));
    // The first click counts as a single one, whatever the double-click time.
    m_lastClickTime = Clock::current().now().toMSecsSinceEpoch() - doubleClickTime(context) - 1000;
    m_model = new FileListModel(context, controller, this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(headTools());
    column->addWidget(buildFileList(), 1);

    connect(&selectedItems(), &SelectedItems::changed, this, &FileManagerView::onSelectionChanged);
    connect(&controller, &FileController::sortChanged, this, &FileManagerView::updateSortIndicator);
    // The crumbs of the new folder have to exist before the strip can scroll to its end, so the
    // order of these calls matters.
    connect(&controller, &FileController::directoryChanged, this, [this] {
        rebuildCrumbs();
        updateLocationBar();
        breadCrumbScrollToEnd();
    });
    // The signals report later changes only; these two calls bring the pane in line with a
    // selection and sort order the controller may already have.
    onSelectionChanged();
    updateSortIndicator();
}

FileManagerView::~FileManagerView() = default;

bool FileManagerView::isLocal() const
{
    return m_controller.isLocal();
}

SelectedItems &FileManagerView::selectedItems() const
{
    return m_controller.selectedItems();
}

QTreeView *FileManagerView::listView() const
{
    return m_list;
}

const QList<Entry> &FileManagerView::entries() const
{
    return m_controller.directory().entries;
}

QList<Entry> FileManagerView::visibleEntries() const
{
    QList<Entry> out;
    out.reserve(m_model->rowCount());
    // Reads the model and not the directory, so the result has the order on screen and leaves out
    // what the search hides. Every row below rowCount has an entry, hence no check before the
    // dereference.
    for (int row = 0; row < m_model->rowCount(); ++row)
        out.append(*m_model->entryAt(row));
    return out;
}

QWidget *FileManagerView::buildFileList()
{
    m_list = new FileListView(this);
    m_list->setObjectName(QStringLiteral("fileList"));
    m_list->setModel(m_model);
    m_list->setItemDelegate(new FileRowDelegate(this));
    m_list->setRootIsDecorated(false);
    m_list->setItemsExpandable(false);
    m_list->setUniformRowHeights(true);
    // The selection is kept by entry in the controller and painted by the delegate; a second one
    // held by Qt by row would drift from it.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setFocusPolicy(Qt::StrongFocus);
    // The rows draw no focus of their own: the ring goes round the whole list.
    FocusRing::attach(m_list, 4);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setAllColumnsShowFocus(false);
    m_list->setMouseTracking(true);
    m_list->setTextElideMode(Qt::ElideRight);
    // Below the last row the pane's card shows through.
    m_list->viewport()->setAutoFillBackground(false);
    // The pointer moves over the viewport, which times the rows' tooltips.
    tooltips::setWait(m_list->viewport(), kToolTipDelayMs);
    QHeaderView *header = m_list->header();
    header->setFixedHeight(kHeaderHeight);
    header->setStretchLastSection(true);
    header->setSectionsMovable(false);
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setHighlightSections(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setSectionResizeMode(QHeaderView::Interactive);
    connect(header, &QHeaderView::sectionClicked, this, &FileManagerView::onSectionClicked);
    // Only the user's drags count. The pane's own resizing is masked by the flag, and the last
    // section is skipped because it stretches by itself whenever a neighbour changes.
    connect(header, &QHeaderView::sectionResized, this, [this](int section, int oldSize, int size) {
        if (m_applyingWidths || section > 1)
            return;
        onDrag(section, size - oldSize);
    });
    new ListSearchActionListener(
        m_list, m_typeAhead, [this](const QString &buffer) { typeAheadNext(buffer); },
        [this](const QString &buffer) { typeAheadSearch(buffer); });
    return m_list;
}

void FileManagerView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The window's width is the measure, so moving the border between panes leaves the columns as
    // they are, while resizing the window scales them.
    if (QWidget *top = window())
        handleColumnProportions(top->width());
}

void FileManagerView::handleColumnProportions(double windowWidth)
{
    // The first call sets the starting widths; later ones scale them, which keeps the proportions
    // the user dragged. From 1000 to 1200 pixels the factor is 1.2: a column of 115 becomes 138
    // and the minimum of about 38.3 becomes 46.
    if (!m_prevWindowWidth) {
        m_prevWindowWidth = windowWidth;
        for (double &w : m_widths)
            w = kColumnShare * windowWidth;
        m_minColumnWidth = kColumnShare * windowWidth / 3;
    } else if (*m_prevWindowWidth != windowWidth && *m_prevWindowWidth > 0) {
        const double factor = windowWidth / *m_prevWindowWidth;
        m_prevWindowWidth = windowWidth;
        m_minColumnWidth *= factor;
        for (double &w : m_widths)
            w *= factor;
    }
    applyColumnWidths();
}

// Moves the border between column left and its right neighbour by dx; what one gains the other
// loses, so their sum stays. With both at 115 and a minimum of 38.3, a drag of 50 gives 165 and
// 65, while one of 80 would leave 35 and is refused whole.
void FileManagerView::onDrag(int left, double dx)
{
    if (left < 0 || left > 1)
        return;
    double &l = m_widths[left];
    double &r = m_widths[left + 1];
    if (l + dx > m_minColumnWidth && r - dx > m_minColumnWidth) {
        l = std::max(l + dx, m_minColumnWidth);
        r = std::max(r - dx, m_minColumnWidth);
    }
    // The header shows what the pane keeps, also when the drag was refused.
    applyColumnWidths();
}

void FileManagerView::applyColumnWidths()
{
    if (!m_list)
        return;
    // resizeSection emits sectionResized before it returns. Without the flag that signal would
    // come back through onDrag as a user's drag and change the widths again.
    m_applyingWidths = true;
    QHeaderView *header = m_list->header();
    // Rounded down so that the header's limit never lies above the pane's own: 38.3 becomes 38.
    // The lower bound of 1 covers the time before the first resize.
    header->setMinimumSectionSize(std::max(1, int(std::floor(m_minColumnWidth))));
    header->resizeSection(FileListModel::NameColumn, int(std::lround(m_widths[0])));
    header->resizeSection(FileListModel::ModifiedColumn, int(std::lround(m_widths[1])));
    m_applyingWidths = false;
}

void FileManagerView::onSectionClicked(int section)
{
    const SortBy by = sortByOfColumn(section);
    // Unset columns start ascending; the current one flips.
    const bool ascending = m_controller.sortBy() == by ? !m_controller.sortAscending() : true;
    m_controller.changeSortStyle(by, ascending);
    // The header flips its own arrow when clicked, so it is set again from the controller, which
    // decides the direction.
    updateSortIndicator();
}

void FileManagerView::updateSortIndicator()
{
    if (!m_list)
        return;
    // Stays -1 when the order is by type, which has no column here; Qt then shows no arrow at all.
    int section = -1;
    switch (m_controller.sortBy()) {
    case SortBy::name:
        section = FileListModel::NameColumn;
        break;
    case SortBy::modified:
        section = FileListModel::ModifiedColumn;
        break;
    case SortBy::size:
        section = FileListModel::SizeColumn;
        break;
    case SortBy::type:
        break;
    }
    m_list->header()->setSortIndicator(section, m_controller.sortAscending() ? Qt::AscendingOrder
                                                                             : Qt::DescendingOrder);
}

void FileManagerView::onSelectionChanged()
{
    // Rebuilt whole, so entries that left the selection drop out too. The rows are only repainted:
    // the model's data has not changed.
    m_selectedPaths.clear();
    for (const Entry &e : selectedItems().items())
        m_selectedPaths.insert(e.path);
    if (m_list)
        m_list->viewport()->update();
    updateActions();
}

// True when this click completes a pair: the same entry, sooner than the double-click time. At 500
// ms, clicks at 0 and 300 are a pair, while clicks at 0 and 500 are not. Every call records its
// time, so ask once per click.
bool FileManagerView::checkDoubleClick(const Entry &entry)
{
    const qint64 now = Clock::current().now().toMSecsSinceEpoch();
    const qint64 elapsed = now - m_lastClickTime;
    m_lastClickTime = now;
    if (m_lastClickedEntry == entry && elapsed < doubleClickTime(m_context)) {
        // The pair is used up: the next click on this row (after going back up, or a third
        // click) starts a new pair instead of opening it again.
        m_lastClickedEntry.reset();
        return true;
    }
    m_lastClickedEntry = entry;
    return false;
}

void FileManagerView::onRowClicked(int row, Qt::KeyboardModifiers modifiers)
{
    const std::optional<Entry> entry = m_model->entryAt(row);
    if (!entry)
        return;
    if (checkDoubleClick(*entry)) {
        reactive::spawn(m_controller.openDirectory(entry->path), "open directory");
        // The first click of the pair has selected the row already; that selection belongs to the
        // folder being left. Modifier keys play no part in a double click.
        selectedItems().clear();
        return;
    }
    onSelectedChanged(*entry, modifiers);
}

void FileManagerView::onSelectedChanged(const Entry &entry, Qt::KeyboardModifiers modifiers)
{
    SelectedItems &selection = selectedItems();
    // Control is tested first, so it wins when Shift is held as well.
    if (modifiers & Qt::ControlModifier) {
        if (selection.items().contains(entry))
            selection.remove(entry);
        else
            selection.add(entry);
    } else if (modifiers & Qt::ShiftModifier) {
        const QList<Entry> visible = visibleEntries();
        // Rows by path, looked up once each: a range over a large folder stays linear.
        QHash<QString, qsizetype> rowOfPath;
        rowOfPath.reserve(visible.size());
        for (qsizetype i = 0; i < visible.size(); ++i)
            rowOfPath.insert(visible.at(i).path, i);
        const auto rowOf = [&](const Entry &e) -> qsizetype {
            const auto it = rowOfPath.constFind(e.path);
            // An entry that is hidden, or whose details have changed since it was selected, has no
            // row and gives -1.
            return it != rowOfPath.constEnd() && visible.at(*it) == e ? *it : -1;
        };
        // The range runs from the topmost to the bottommost of the selected rows and the clicked
        // one. With rows 3 and 7 selected, a click on 9 gives 3 to 9 and a click on 5 gives 3 to
        // 7, so Shift never shortens it. Selected entries without a row are left out of the range
        // and so lose their selection.
        qsizetype from = rowOf(entry);
        qsizetype to = from;
        for (const Entry &e : selection.items()) {
            const qsizetype at = rowOf(e);
            if (at >= 0) {
                from = std::min(from, at);
                to = std::max(to, at);
            }
        }
        from = std::max<qsizetype>(from, 0);
        to = std::min<qsizetype>(to, visible.size() - 1);
        // One change for the whole range: every change redraws the pane and its buttons.
        selection.replaceWith(to >= from ? visible.mid(from, to - from + 1) : QList<Entry>());
    } else {
        selection.clear();
        selection.add(entry);
    }
    if (m_list)
        m_list->viewport()->update();
}

void FileManagerView::jumpToEntry(const Entry &entry)
{
    // Cleared before the search for the row, so a jump to an entry that is not shown ends with
    // nothing selected.
    selectedItems().clear();
    // Only a row the pane shows is jumped to: an entry the search hides is never selected.
    int row = -1;
    for (int r = 0; r < m_model->rowCount() && row < 0; ++r)
        if (m_model->entryAt(r) == entry)
            row = r;
    if (row < 0)
        return;
    if (m_list) {
        QScrollBar *bar = m_list->verticalScrollBar();
        // The list scrolls by pixel, so the row number times the row height is the position that
        // puts the row at the top: row 10 at 30 pixels is 300. Near the end the clamp stops at the
        // last full view.
        bar->setValue(std::clamp(int(row * kRowHeight), bar->minimum(), bar->maximum()));
    }
    selectedItems().add(entry);
    qCDebug(lcFiles).noquote() << "focused on " + peerTextForLog(entry.name);
}

// Only the name is lowered, so the buffer has to arrive in lower case to match. A start at or past
// the last row finds nothing, which lets typeAheadNext pass the row after the last one.
std::optional<Entry> FileManagerView::typeAheadMatch(const QString &buffer, int from) const
{
    // The rows shown, in their order: the search's filter applies.
    for (int row = from; row < m_model->rowCount(); ++row) {
        std::optional<Entry> e = m_model->entryAt(row);
        if (e && e->name.toLower().startsWith(buffer))
            return e;
    }
    return std::nullopt;
}

void FileManagerView::typeAheadSearch(const QString &buffer)
{
    qCDebug(lcFiles).noquote() << "searching for " + peerTextForLog(buffer);
    // Happens even when nothing matches: the selection shows the result of the latest typing, not
    // of an earlier one.
    selectedItems().clear();
    if (const std::optional<Entry> found = typeAheadMatch(buffer, 0))
        jumpToEntry(*found);
}

void FileManagerView::typeAheadNext(const QString &buffer)
{
    qCDebug(lcFiles).noquote() << "searching next for " + peerTextForLog(buffer);
    int start = 0;
    const QList<Entry> &selected = selectedItems().items();
    if (!selected.isEmpty()) {
        int at = -1;
        for (int r = 0; r < m_model->rowCount() && at < 0; ++r)
            if (m_model->entryAt(r) == selected.first())
                at = r;
        if (at < 0)
            return;
        // The search starts below the first selected entry. With row 4 selected it tries row 5 to
        // the end, then starts over from row 0 and can come back to row 4 if that is the only
        // match.
        start = at + 1;
    }
    std::optional<Entry> found = typeAheadMatch(buffer, start);
    if (!found) {
        qCDebug(lcFiles).noquote() << "restart search from head";
        found = typeAheadMatch(buffer, 0);
    }
    if (!found) {
        selectedItems().clear();
        return;
    }
    jumpToEntry(*found);
}

void FileManagerView::showRowMenu(int row, const QPoint &globalPos)
{
    const std::optional<Entry> entry = m_model->entryAt(row);
    // Drives cannot be renamed, and the menu holds nothing but the rename, so there is none for
    // them. The same goes for a peer older than the version tested below.
    if (!entry || entry->isDrive() || !m_ffi)
        return;
    const QString version = m_ffi->ffiModel->pi().version;
    if (versionCmp(m_context, version, QStringLiteral("1.3.0")) < 0)
        return;
    // Marks the row for the delegate, which frames it until the menu closes. It is kept by path,
    // so the frame stays with the entry if the rows are sorted anew.
    m_contextTarget = entry->path;
    m_list->viewport()->update();
    QPointer<FileManagerView> self(this);
    PopupMenuItem rename;
    rename.height = 20;
    const QString text = translate(m_context, QStringLiteral("Rename"));
    rename.child = [text](PopupMenuScope &, QWidget *parent) -> QWidget * {
        return new QLabel(text, parent);
    };
    // Copied, because the menu can stay open while the folder is reloaded and the row number comes
    // to mean another entry.
    const Entry target = *entry;
    rename.onTap = [self, target] {
        if (self)
            reactive::spawn(self->m_controller.renameAction(target, self->isLocal()),
                            "rename entry");
    };
    QWidget *top = window();
    // The menu is placed in the window's coordinates, and an empty rectangle there makes the
    // pointer's position its anchor.
    const QPoint at = top->mapFromGlobal(globalPos);
    const reactive::Future<void> closed = showMenu(this, {rename}, QRectF(at, QSizeF(0, 0)));
    // The menu can outlive the pane, hence the guarded pointer.
    closed.onFinished([self](const reactive::Future<void> &) {
        if (!self)
            return;
        self->m_contextTarget.reset();
        if (self->m_list)
            self->m_list->viewport()->update();
    });
}

bool FileManagerView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_locationField &&
        (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        onLocationFocusChanged(event->type() == QEvent::FocusIn);
        // The pane only takes note of the change; the field still needs the event for its cursor.
        return false;
    }
    if (event->type() == QEvent::FocusIn && m_crumbScroll &&
        watched->objectName() == QLatin1String("crumb")) {
        // The crumb of a new folder that takes over the keys is not laid out yet: the strip
        // scrolls to its end instead.
        if (!m_placingCrumbFocus) {
            // The focus came from the user, so a slide still under way is stopped before it can
            // carry the focused crumb out of view.
            m_crumbsKeepFocused = true;
            if (m_crumbScrollAnimation)
                m_crumbScrollAnimation->stop();
            m_crumbScroll->ensureWidgetVisible(static_cast<QWidget *>(watched), 0, 0);
        }
        return false;
    }
    if (event->type() == QEvent::Wheel && m_crumbScroll && watched == m_crumbScroll->viewport()) {
        // A wheel turn over the crumbs scrolls them sideways at once.
        const auto *wheel = static_cast<QWheelEvent *>(event);
        QScrollBar *bar = m_crumbScroll->horizontalScrollBar();
        // The user's scroll wins over keeping the current folder, or the focused crumb, in view.
        m_crumbsKeepEnd = false;
        m_crumbsKeepFocused = false;
        if (m_crumbScrollAnimation)
            m_crumbScrollAnimation->stop();
        // One usual wheel notch of 120 moves the strip 60 pixels; the scroll bar limits the value
        // to its range. The event ends here, or the scroll area would handle the same turn a
        // second time.
        bar->setValue(bar->value() + wheel->angleDelta().y() / 2);
        return true;
    }
    // A press on the bare parts of the bar counts as a click on the bar. Crumbs and the text field
    // are left out, since they handle their own presses.
    if (event->type() == QEvent::MouseButtonPress && watched != m_locationField &&
        watched->objectName() != QLatin1String("crumb")) {
        const QString name = watched->objectName();
        if (name == QLatin1String("locationBar") || name == QLatin1String("breadRow") ||
            name == QLatin1String("crumbStrip") ||
            (m_crumbScroll && watched == m_crumbScroll->viewport())) {
            onLocationBarClicked();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace lv
