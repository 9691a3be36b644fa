/*
 * Shows the signed-in user's address books and device groups as two tabs of searchable peer lists.
 * In each tab a PeerListModel holds the full list, a PeerFilterModel narrows it by the search
 * text, and a list view draws the result. Signals and callbacks of the book and group models
 * refill the lists through showCurrentBook and showGroups, while a report of online states alone
 * only recolours the dots through showOnlineState. Both lists take their dots from the shared
 * m_onlineSources. Code that rebuilds the book chooser must hold m_fillingChooser, or the rebuild
 * would count as a choice by the user.
 */
#include "desktop/home/account_peer_views.h"

#include "context/native_model.h"
#include "context/window_context.h"
#include "generated_bridge.h"
#include "models/accounts/ab_model.h"
#include "models/accounts/group_model.h"
#include "models/accounts/user_model.h"
#include "models/common/common.h"
#include "models/common/formatter/id_formatter.h"
#include "models/peers/peer_list_model.h"
#include "models/session/ffi.h"
#include "reactive/registry.h"
#include "reactive/tasks.h"
#include "ui/theme.h"
#include "ui/widgets/language_follower.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QVBoxLayout>

namespace lv {

namespace {

// These names are the keys of the view's entries in the models' callback lists: the constructor
// registers under them and the destructor removes by them, so both must use the same text.
const QString kBookViewCallback = QStringLiteral("address book view");
const QString kGroupViewCallback = QStringLiteral("group view");
const QString kCurrentAbOption = QStringLiteral("current-ab-name");
// The window's own peer lists, under their handler names: they hear the online reports for the
// peers they hold.
const char *const kWindowPeerLists[] = {"recent peer", "fav peer", "discovered peer"};
constexpr int kPeerRowHeight = 46;
// Six rows of 46 pixels give a fixed height of 276; a longer list scrolls inside the view.
constexpr int kPeerListHeight = 6 * kPeerRowHeight;

// One peer a row: an online dot, the alias (or the ID) and below it the ID, host and user. Texts
// from the server are drawn as plain text.
class PeerRowDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        return QSize(option.rect.width(), kPeerRowHeight);
    }

    // Draws the whole row itself without calling the base class, so anything the row should show
    // has to be added here. The painter is shared with the other rows, hence the save and restore
    // around the changes to pen, brush and font.
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRect row = option.rect.adjusted(2, 2, -2, -2);
        if (option.state & (QStyle::State_Selected | QStyle::State_MouseOver)) {
            QColor fill = option.palette.highlight().color();
            // A row that is both selected and under the mouse gets the stronger selection fill.
            fill.setAlphaF(option.state & QStyle::State_Selected ? 0.22 : 0.10);
            painter->setPen(Qt::NoPen);
            painter->setBrush(fill);
            painter->drawRoundedRect(row, 6, 6);
        }
        const bool online = index.data(PeerListModel::OnlineRole).toBool();
        painter->setPen(Qt::NoPen);
        painter->setBrush(online ? QColor(0x3c, 0xb3, 0x71) : QColor(0xa0, 0xa6, 0xad));
        // With a radius of 4.5 around x = 12 the dot ends at 16.5, clear of the text that starts
        // 26 pixels into the row.
        painter->drawEllipse(QPointF(row.left() + 12, row.center().y() + 1), 4.5, 4.5);

        const QString id = index.data(PeerListModel::IdRole).toString();
        const QString alias = index.data(PeerListModel::AliasRole).toString();
        // The formatted ID leads the second line even when it is also the title. Empty host and
        // user names are left out, so no separator stands without a text beside it.
        QStringList details{formatID(id)};
        for (const int role : {int(PeerListModel::HostnameRole), int(PeerListModel::UsernameRole)})
            if (const QString text = index.data(role).toString(); !text.isEmpty())
                details.append(text);

        // For a cell of 300 by 46 pixels, row is 296 by 42 and this rectangle 262 by 34, which
        // leaves 17 pixels for each of the two lines. Both are elided to the 262 pixels rather
        // than wrapped.
        const QRect text = row.adjusted(26, 4, -8, -4);
        QFont title = option.font;
        title.setBold(true);
        painter->setFont(title);
        painter->setPen(option.palette.text().color());
        const QFontMetrics titleMetrics(title);
        painter->drawText(QRect(text.left(), text.top(), text.width(), text.height() / 2),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          titleMetrics.elidedText(alias.isEmpty() ? formatID(id) : alias,
                                                  Qt::ElideRight, text.width()));
        QFont small = option.font;
        small.setPointSizeF(small.pointSizeF() * 0.9);
        painter->setFont(small);
        QColor hint = option.palette.text().color();
        hint.setAlphaF(0.6);
        painter->setPen(hint);
        const QFontMetrics smallMetrics(small);
        painter->drawText(QRect(text.left(), text.center().y(), text.width(), text.height() / 2),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          smallMetrics.elidedText(details.join(QStringLiteral(" · ")),
                                                  Qt::ElideRight, text.width()));
        painter->restore();
    }
};

QListView *peerListView(QAbstractItemModel *model, const QString &name, QWidget *parent)
{
    auto *view = new QListView(parent);
    view->setObjectName(name);
    view->setModel(model);
    // Every row has the same height: the view need not measure thousands of them.
    view->setUniformItemSizes(true);
    // A view does not take ownership of its delegate; the parent given here is what deletes it
    // with the view.
    view->setItemDelegate(new PeerRowDelegate(view));
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setFrameShape(QFrame::NoFrame);
    view->setMouseTracking(true);
    view->setFixedHeight(kPeerListHeight);
    view->setAttribute(Qt::WA_MacShowFocusRect, false);
    return view;
}

QLineEdit *peerSearchField(const QString &name, QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    field->setObjectName(name);
    field->setClearButtonEnabled(true);
    field->setMinimumHeight(32);
    return field;
}

// The label shows messages that can come from the server, so it is fixed to plain text and markup
// in them is not interpreted. It starts hidden; showBookStatus and showGroups show it when there
// is something to say.
QLabel *peerStatusLabel(const QString &name, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->hide();
    return label;
}

// Keeps at most one entry per name: entries with that name go first, then the new callback is
// appended. An empty callback only removes, which is how the destructor uses it.
void replaceCallback(QList<QPair<QString, std::function<void()>>> &callbacks, const QString &name,
                     std::function<void()> callback)
{
    callbacks.removeIf([&name](const auto &entry) { return entry.first == name; });
    if (callback)
        callbacks.append({name, std::move(callback)});
}

} // namespace

// Builds the widgets first, then subscribes to the models, and fills everything at the end, since
// the handlers write to the widgets. The book and group models are checked for null before each
// use, and a missing one leaves its list empty.
AccountPeerViews::AccountPeerViews(WindowContext &context, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("accountPeerViews"));
    FFI &global = context.globalFFI();
    m_books = global.abModel();
    m_groups = global.groupModel();

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *card = new QFrame(this);
    MyTheme::markCard(card);
    outer->addWidget(card);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(18, 14, 18, 14);
    column->setSpacing(8);

    m_tabs = new QTabBar(card);
    m_tabs->setObjectName(QStringLiteral("peerTabs"));
    // The tabs are added without a text; retranslate supplies it now and after a language change.
    m_tabs->addTab(QString());
    m_tabs->addTab(QString());
    m_tabs->setExpanding(false);
    m_tabs->setDrawBase(false);
    column->addWidget(m_tabs);

    m_pages = new QStackedWidget(card);
    column->addWidget(m_pages);
    // The tab's index is used directly as the page's index, so the pages have to be added in the
    // order of the tabs: books at 0, groups at 1.
    QObject::connect(m_tabs, &QTabBar::currentChanged, m_pages, &QStackedWidget::setCurrentIndex);
    // A build without address books or without device groups has no tab for them.
    bridge::LumivaneImpl &core = context.platformFFI().ffiBind();
    // A trait the core cannot give is off: the tab is shown.
    m_bookTabShown = !coreReadOr(false, "is_disable_ab", [&core] { return core.isDisableAb(); });
    m_groupTabShown = !coreReadOr(false, "is_disable_group_panel",
                                  [&core] { return core.isDisableGroupPanel(); });

    // The address books.
    auto *bookPage = new QWidget(m_pages);
    auto *bookColumn = new QVBoxLayout(bookPage);
    bookColumn->setContentsMargins(0, 0, 0, 0);
    auto *bookRow = new QHBoxLayout;
    m_bookChooser = new QComboBox(bookPage);
    m_bookChooser->setObjectName(QStringLiteral("bookChooser"));
    m_bookChooser->setMinimumHeight(32);
    m_bookSearch = peerSearchField(QStringLiteral("bookSearch"), bookPage);
    bookRow->addWidget(m_bookChooser);
    bookRow->addWidget(m_bookSearch, 1);
    bookColumn->addLayout(bookRow);
    m_bookStatus = peerStatusLabel(QStringLiteral("bookStatus"), bookPage);
    bookColumn->addWidget(m_bookStatus);
    m_bookPeers = new PeerListModel(this);
    m_bookFilter = new PeerFilterModel(*m_bookPeers, this);
    m_bookList = peerListView(m_bookFilter, QStringLiteral("addressBookList"), bookPage);
    bookColumn->addWidget(m_bookList);
    m_pages->addWidget(bookPage);

    // The device groups' peers.
    auto *groupPage = new QWidget(m_pages);
    auto *groupColumn = new QVBoxLayout(groupPage);
    groupColumn->setContentsMargins(0, 0, 0, 0);
    m_groupSearch = peerSearchField(QStringLiteral("groupSearch"), groupPage);
    groupColumn->addWidget(m_groupSearch);
    m_groupStatus = peerStatusLabel(QStringLiteral("groupStatus"), groupPage);
    groupColumn->addWidget(m_groupStatus);
    m_groupPeers = new PeerListModel(this);
    m_groupFilter = new PeerFilterModel(*m_groupPeers, this);
    m_groupList = peerListView(m_groupFilter, QStringLiteral("groupPeerList"), groupPage);
    groupColumn->addWidget(m_groupList);
    m_pages->addWidget(groupPage);

    QObject::connect(m_bookSearch, &QLineEdit::textChanged, m_bookFilter,
                     &PeerFilterModel::setSearchText);
    QObject::connect(m_groupSearch, &QLineEdit::textChanged, m_groupFilter,
                     &PeerFilterModel::setSearchText);
    QObject::connect(m_bookChooser, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Clearing the box and selecting an item from code emit this signal too. The flag tells
        // those apart from a choice by the user, and a negative index means that nothing is
        // chosen.
        if (m_fillingChooser || index < 0 || !m_books)
            return;
        // The item's data holds the book's real name; its visible text may be a translated label
        // and would not identify the book.
        const QString name = m_bookChooser->itemData(index).toString();
        // The chosen book is the one shown after a restart too.
        reactive::spawn(reactive::awaitCall(m_context.platformFFI().ffiBind().setLocalVellumOption(
                            kCurrentAbOption, name)),
                        "remember the address book");
        reactive::spawn(m_books->setCurrentName(name), "choose address book");
    });

    // The core reports online states to the peer lists, not to the books and groups these lists
    // show: a row's dot follows what the lists last heard of its ID.
    for (const char *name : kWindowPeerLists) {
        // A list that is not registered at this moment is passed over and does not become a
        // source.
        if (const auto list = context.registry().tryFind<Peers>(QLatin1String(name))) {
            m_onlineSources.append(list.get());
            QObject::connect(list.get(), &Peers::changed, this, &AccountPeerViews::showOnlineState);
        }
    }

    // The callbacks in peerUpdateCallbacks are plain functions that Qt does not disconnect when
    // the view is destroyed, so they check this pointer before they touch it.
    QPointer<AccountPeerViews> self(this);
    if (m_books) {
        m_onlineSources.append(m_books->peersModel);
        QObject::connect(m_books->peersModel, &Peers::changed, this, [this] {
            // A report of online states leaves the peers as they are, so the dots are enough; any
            // other update refills the list.
            if (m_books && m_books->peersModel->lastUpdate() == UpdateEvent::online)
                showOnlineState();
            else
                showCurrentBook();
        });
        // A new current book moves both the chooser's selection and the loading and error
        // subscriptions, which belong to a single book.
        m_books->currentName.subscribe(this, [this] {
            fillBookChooser();
            followCurrentBook();
        });
        m_books->addressBooks.subscribe(this, [this] {
            fillBookChooser();
            followCurrentBook();
        });
        replaceCallback(m_books->peerUpdateCallbacks, kBookViewCallback, [self] {
            if (self)
                self->showCurrentBook();
        });
    }
    if (m_groups) {
        m_onlineSources.append(m_groups->peersModel);
        QObject::connect(m_groups->peersModel, &Peers::changed, this, [this] {
            if (m_groups && m_groups->peersModel->lastUpdate() == UpdateEvent::online)
                showOnlineState();
            else
                showGroups();
        });
        m_groups->groupLoadError.subscribe(this, [this] { showGroups(); });
        m_groups->groupLoading.subscribe(this, [this] { showGroups(); });
        replaceCallback(m_groups->peerUpdateCallbacks, kGroupViewCallback, [self] {
            if (self)
                self->showGroups();
        });
    }
    global.userModel->accountName.subscribe(this, [this] { followUser(); });
    QObject::connect(&ThemeController::of(context), &ThemeController::changed, this,
                     &AccountPeerViews::applyTheme);

    // A tab that is switched off is hidden, not removed, so the other one keeps its index and
    // still matches its page.
    m_tabs->setTabVisible(addressBookTab, m_bookTabShown);
    m_tabs->setTabVisible(groupTab, m_groupTabShown);
    // The signal that switches pages is already connected, so the stack follows to the groups
    // page. If that tab is off as well, followUser hides the whole widget.
    if (!m_bookTabShown)
        m_tabs->setCurrentIndex(groupTab);

    onLanguageChange(this, [this] { retranslate(); });
    retranslate();
    followCurrentBook();
    applyTheme();
    followUser();
}

// The models' callback lists do not belong to this view, so its entries are taken out by name
// before it goes.
AccountPeerViews::~AccountPeerViews()
{
    if (m_books)
        replaceCallback(m_books->peerUpdateCallbacks, kBookViewCallback, {});
    if (m_groups)
        replaceCallback(m_groups->peerUpdateCallbacks, kGroupViewCallback, {});
}

// The card is visible only while a user is signed in and at least one of the two tabs is offered.
void AccountPeerViews::followUser()
{
    setVisible(m_context.globalFFI().userModel->isLogin() && (m_bookTabShown || m_groupTabShown));
}

// The brand's home page speaks its own language; its texts still pass through the core's
// translation like the page's other labels.
QString AccountPeerViews::text(const char *key) const
{
    return translate(m_context, QString::fromUtf8(key));
}

void AccountPeerViews::retranslate()
{
    m_tabs->setTabText(0, text("Адресная книга"));
    m_tabs->setTabText(1, text("Группы"));
    for (QLineEdit *search : {m_bookSearch, m_groupSearch})
        search->setPlaceholderText(text("Поиск по ID, имени или устройству"));
    // The label of the user's own book and the status messages are translated texts as well, so
    // they are built again with the rest.
    fillBookChooser();
    showBookStatus();
    showGroups();
}

void AccountPeerViews::fillBookChooser()
{
    if (!m_books)
        return;
    // An empty combo box selects the first item added to it and emits the change. With books A and
    // B and B current, adding A would otherwise be taken as a choice and stored as the current
    // book.
    m_fillingChooser = true;
    m_bookChooser->clear();
    int current = -1;
    for (const std::shared_ptr<BaseAb> &book : m_books->addressBooks.value()) {
        const QString name = book->name();
        // The user's own book is labelled by the program; a shared one by the name its owner
        // gave it, even when that is the name the program gives its own.
        const QString shown = book->isPersonal() ? text("Моя адресная книга") : name;
        m_bookChooser->addItem(shown, name);
        if (name == m_books->currentName.value())
            current = m_bookChooser->count() - 1;
    }
    // When no book bears the current name, the index stays -1 and the box shows no selection.
    m_bookChooser->setCurrentIndex(current);
    // With a single book there is nothing to choose, so the box is hidden.
    m_bookChooser->setVisible(m_bookChooser->count() > 1);
    m_fillingChooser = false;
}

// Moves the status subscriptions to the current book. Those of the previous book are dropped
// first; otherwise they would pile up with each switch, and a book no longer shown would keep
// triggering updates.
void AccountPeerViews::followCurrentBook()
{
    for (const QMetaObject::Connection &connection : std::as_const(m_bookConnections))
        QObject::disconnect(connection);
    m_bookConnections.clear();
    if (!m_books)
        return;
    const std::shared_ptr<BaseAb> book = m_books->current();
    m_bookConnections << book->abLoading.subscribe(this, [this] { showBookStatus(); })
                      << book->pullError.subscribe(this, [this] { showBookStatus(); });
    showCurrentBook();
}

void AccountPeerViews::showCurrentBook()
{
    if (!m_books)
        return;
    // The order matters: the online IDs are applied to the peers just set, and showBookStatus
    // counts the rows of the refilled model.
    m_bookPeers->setPeers(m_books->currentAbPeers().value());
    m_bookPeers->setOnlineIds(onlineIds());
    showBookStatus();
}

// Picks one message by priority: a pull error, shown even above a filled list, then loading, then
// the note about an empty book. A book that reloads while it still has three peers shows none. The
// rows are counted in the full model, not in the filter, so a search without a match does not
// claim that the book is empty.
void AccountPeerViews::showBookStatus()
{
    if (!m_books)
        return;
    const std::shared_ptr<BaseAb> book = m_books->current();
    QString text;
    // The local variable hides the method of the same name, which is why the translations below
    // are called through this.
    if (!book->pullError.value().isEmpty())
        text = book->pullError.value();
    else if (book->abLoading.value() && m_bookPeers->rowCount() == 0)
        text = this->text("Загрузка…");
    else if (m_bookPeers->rowCount() == 0)
        text = this->text("В адресной книге пока нет устройств.");
    m_bookStatus->setText(text);
    m_bookStatus->setVisible(!text.isEmpty());
}

// Refills the group list and its message together, with the same priority as for books: the load
// error first, then, only for an empty list, either loading or no devices. As with the books, the
// search text has no influence on the message.
void AccountPeerViews::showGroups()
{
    if (!m_groups)
        return;
    m_groupPeers->setPeers(m_groups->peers.value());
    m_groupPeers->setOnlineIds(onlineIds());
    QString text = m_groups->groupLoadError.value();
    if (text.isEmpty() && m_groupPeers->rowCount() == 0)
        text =
            this->text(m_groups->groupLoading.value() ? "Загрузка…" : "Нет доступных устройств.");
    m_groupStatus->setText(text);
    m_groupStatus->setVisible(!text.isEmpty());
}

QSet<QString> AccountPeerViews::onlineIds() const
{
    QList<const Peers *> lists;
    // The sources are held weakly: a list destroyed in the meantime is passed on as a null
    // pointer.
    for (const QPointer<Peers> &list : m_onlineSources)
        lists.append(list.data());
    // The namespace is needed: inside the class the bare name would find this method instead of
    // the free function that takes the lists.
    return lv::onlineIds(lists);
}

// Gives both models the same set without setting their peers again, so the hidden tab is up to
// date when the user switches to it.
void AccountPeerViews::showOnlineState()
{
    const QSet<QString> online = onlineIds();
    m_bookPeers->setOnlineIds(online);
    m_groupPeers->setOnlineIds(online);
}

// PeerRowDelegate takes its colours from the view's palette: Text for both lines and Highlight for
// the selection and hover fill. Setting these roles is therefore enough to restyle the rows.
void AccountPeerViews::applyTheme()
{
    const Theme &theme = ThemeController::of(m_context).theme();
    for (QListView *view : {m_bookList, m_groupList}) {
        QPalette palette = view->palette();
        palette.setColor(QPalette::Base, theme.cardColor);
        // A theme may leave the title colour unset; the palette's present text colour is then
        // kept.
        palette.setColor(QPalette::Text, theme.titleLarge.color.isValid()
                                             ? theme.titleLarge.color
                                             : palette.color(QPalette::Text));
        palette.setColor(QPalette::Highlight, theme.primary);
        view->setPalette(palette);
    }
    for (QLabel *label : {m_bookStatus, m_groupStatus}) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, theme.hintColor);
        label->setPalette(palette);
    }
}

} // namespace lv
