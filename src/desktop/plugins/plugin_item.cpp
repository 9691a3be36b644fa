/*
 * Turns the plug-ins' UI descriptions into controls. A LocationItem holds a PluginItem for each
 * plug-in at its location, and a PluginItem holds the controls of the described items; both
 * replace their whole content when their model signals a change. User input leaves through
 * PluginItem::send as an event, and a changed option comes back through its OptionModel, which
 * rebuilds the controls. The presence of a menu scope selects popup menu entries over plain
 * widgets. For the display menu, a LocationItem is wrapped in a single menu item that creates it
 * on demand.
 */
#include "desktop/plugins/plugin_item.h"

#include "context/window_context.h"
#include "desktop/menus/popup_menu_item_widget.h"
#include "desktop/toolbar/toolbar_menu_buttons.h"
#include "models/common/common.h"
#include "models/plugins/plugin_ui.h"
#include "models/plugins/plugins.h"
#include "models/session/ffi.h"
#include "ui/theme.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace lv {

namespace {

// The plain-form checkbox row: a tap anywhere on it toggles, as a toggle of the box does.
class PluginCheckboxRow : public QWidget
{
public:
    PluginCheckboxRow(bool checked, const QString &label, std::function<void()> onToggle,
                      QWidget *parent)
        : QWidget(parent)
        , m_onToggle(std::move(onToggle))
    {
        setObjectName(QStringLiteral("PluginCheckboxRow"));
        setCursor(Qt::PointingHandCursor);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(10, 0, 0, 0);
        row->setSpacing(0);
        auto *box = new QCheckBox(this);
        box->setChecked(checked);
        // The box shows the option; a click reports the wish and the option's event redraws it.
        box->setAttribute(Qt::WA_TransparentForMouseEvents);
        // With the focus, the space key could toggle the box directly, without m_onToggle being
        // called.
        box->setFocusPolicy(Qt::NoFocus);
        row->addWidget(box);
        row->addSpacing(5);
        auto *text = new QLabel(label, this);
        text->setTextFormat(Qt::PlainText);
        row->addWidget(text, 1);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Releasing outside the row cancels the click. The callback may rebuild the item that owns
        // this row; as the old content is only deleted later, the row still exists when the event
        // is accepted below.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
            m_onToggle)
            m_onToggle();
        event->accept();
    }
    // Accepting the press makes this row the receiver of the matching release, where the toggle
    // happens.
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }

private:
    std::function<void()> m_onToggle;
};

// Installs the layout on the widget, so it is called once per widget: for an item in its
// constructor, and for each new content widget.
QVBoxLayout *pluginColumn(QWidget *widget)
{
    auto *column = new QVBoxLayout(widget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    return column;
}

// Renews an item's content: the old content goes (a control may be rebuilt from its own click,
// so it is deleted once that has returned) and, while the item still has its model, fill lays
// out the new one in its column.
void renewContent(QWidget *item, QWidget *&content, bool hasModel,
                  const std::function<void(QVBoxLayout *column)> &fill)
{
    if (content) {
        // Deletion waits for the event loop and the old content stays in the layout until then.
        // Hidden, it takes no room beside the new content.
        content->hide();
        content->deleteLater();
        content = nullptr;
    }
    if (!hasModel)
        return;
    // content refers to the item's own m_content, which must be set before fill runs, because the
    // fill functions use it as the parent of their controls.
    content = new QWidget(item);
    fill(pluginColumn(content));
    item->layout()->addWidget(content);
    // Tells the layout around the item that its preferred size may have changed.
    item->updateGeometry();
}

// The labels of the plug-ins' menu entries are theirs, shown as given.
MenuLabel pluginLabel(const QString &text)
{
    // The text is captured by value, so the label does not depend on the model's item staying
    // alive.
    return [text](WindowContext &) {
        return text;
    };
}

} // namespace

// ---- PluginItem ----

PluginItem::PluginItem(WindowContext &context, QString pluginId, QString peerId, FFI *ffi,
                       QString location, PluginModel &model, PopupMenuScope *menuScope,
                       QWidget *parent)
    : QWidget(parent)
    , m_context(context)
    , m_pluginId(std::move(pluginId))
    , m_peerId(std::move(peerId))
    , m_ffi(ffi)
    , m_location(std::move(location))
    , m_model(&model)
    , m_menuScope(menuScope)
{
    setObjectName(QStringLiteral("PluginItem"));
    // The column must exist before the first rebuild, which adds the content to the item's layout.
    pluginColumn(this);
    connect(&model, &PluginModel::changed, this, &PluginItem::rebuild);
    rebuild();
}

void PluginItem::rebuild()
{
    // m_model reads null once the model is destroyed; a rebuild then only removes the old
    // controls.
    renewContent(this, m_content, m_model != nullptr, [this](QVBoxLayout *column) {
        PluginUi &ui = Plugins::of(m_context).ui();
        for (int i = 0; i < m_model->items().size(); ++i) {
            const UiType &item = m_model->items().at(i);
            if (item.kind == UiType::Kind::Checkbox) {
                // The checkbox follows its option; its model lives as long as the window.
                OptionModel *option = ui.getOptionModel(m_location, m_pluginId, m_peerId, item.key);
                // With m_content as the context, the connection goes when that content is deleted,
                // so rebuilds do not pile up connections. It is made even if buildItem finds no
                // value for the option and returns no control, so the checkbox can appear when the
                // option changes.
                connect(option, &OptionModel::changed, m_content, [this] { rebuild(); });
            }
            // An item without a control keeps its place empty.
            if (QWidget *control = buildItem(i))
                column->addWidget(control);
        }
    });
}

QWidget *PluginItem::buildItem(int index)
{
    const UiType item = m_model->items().at(index);
    const bool menuForm = m_menuScope != nullptr;
    if (menuForm && !m_ffi)
        return nullptr;
    // The callbacks below may be held by a menu entry or button that is still around when this
    // item is gone, so they check a guarded pointer instead of capturing this.
    const QPointer<PluginItem> self(this);
    if (item.kind == UiType::Kind::Button) {
        // A button has no state to report, so its event carries the key alone; checkboxes pass the
        // wished state.
        const auto press = [self, key = item.key] {
            if (self)
                self->send(key, std::nullopt);
        };
        if (menuForm) {
            const PopupMenuItem entry =
                toolbarMenuButton(m_context, m_ffi, pluginLabel(item.text), press);
            auto *widget = new PopupMenuItemWidget(entry, *m_menuScope, m_content);
            widget->setObjectName(QStringLiteral("PluginMenuButton"));
            return widget;
        }
        auto *button = new QPushButton(plainButtonText(item.text), m_content);
        button->setObjectName(QStringLiteral("PluginButton"));
        button->setCursor(Qt::PointingHandCursor);
        connect(button, &QPushButton::clicked, button, press);
        return button;
    }

    // Every kind other than a button is handled as a checkbox from here on. While its option has
    // no value, no control is made, rather than one that looks unchecked.
    const std::optional<QString> value =
        Plugins::of(m_context).ui().getOption(m_location, m_pluginId, m_peerId, item.key);
    if (!value)
        return nullptr;
    const bool checked = ConfigItem::isTrue(value);
    if (menuForm) {
        const PopupMenuItem entry =
            ckbMenuButton(m_context, m_ffi, pluginLabel(item.text), checked,
                          [self, key = item.key](std::optional<bool> state) {
                              // A call without a state is ignored, since there would be no wish to
                              // send.
                              if (self && state)
                                  self->send(key, *state);
                          });
        auto *widget = new PopupMenuItemWidget(entry, *m_menuScope, m_content);
        widget->setObjectName(QStringLiteral("PluginMenuCheckbox"));
        return widget;
    }
    return new PluginCheckboxRow(
        checked, translate(m_context, item.text),
        [self, key = item.key, checked] {
            // The wish is the opposite of the state this row was built with: a row drawn checked
            // sends false. A second click before the rebuild sends false again, not true.
            if (self)
                self->send(key, !checked);
        },
        m_content);
}

// The location, key and state go into the event itself, while the peer ID is only used to address
// it.
void PluginItem::send(const QString &key, std::optional<bool> state)
{
    PluginUi &ui = Plugins::of(m_context).ui();
    ui.sendEvent(m_pluginId, m_peerId, ui.makeEvent(m_pluginId, m_location, key, state));
}

// ---- LocationItem ----

LocationItem::LocationItem(WindowContext &context, QString peerId, FFI *ffi, QString location,
                           LocationModel &model, PopupMenuScope *menuScope, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
    , m_peerId(std::move(peerId))
    , m_ffi(ffi)
    , m_location(std::move(location))
    , m_model(&model)
    , m_menuScope(menuScope)
{
    setObjectName(QStringLiteral("LocationItem"));
    pluginColumn(this);
    connect(&model, &LocationModel::changed, this, &LocationItem::rebuild);
    rebuild();
}

void LocationItem::rebuild()
{
    renewContent(this, m_content, m_model != nullptr, [this](QVBoxLayout *column) {
        // The menu scope is handed down, so all plug-ins at a location share one form. A change
        // inside one plug-in's model is handled by its own PluginItem and does not pass through
        // here.
        for (const auto &[id, plugin] : m_model->plugins())
            column->addWidget(new PluginItem(m_context, id, m_peerId, m_ffi, m_location, *plugin,
                                             m_menuScope, m_content));
    });
}

void LocationItem::paintEvent(QPaintEvent *)
{
    // In plain form the item stays transparent and the background of its parent shows.
    if (!m_menuScope)
        return;
    QPainter p(this);
    const Theme &theme = MyTheme::of(this);
    p.fillRect(rect(), theme.popupMenuBackground.isValid() ? theme.popupMenuBackground
                                                           : palette().color(QPalette::Base));
}

QList<PopupMenuItem> pluginDisplayMenuItems(WindowContext &context, const QString &peerId, FFI *ffi)
{
    const QString location = QLatin1String(kLocationClientRemoteToolbarDisplay);
    LocationModel *model = Plugins::of(context).ui().locationModel(location);
    if (!model)
        return {};
    PopupMenuItem item;
    item.padding = QMargins();
    item.height = 0;
    // The child function is stored in the menu item and may run after any of these objects is
    // gone, so it holds guarded pointers. Window and model are required; a session that has gone
    // is passed on as null, and the PluginItems then make no controls.
    const QPointer<WindowContext> window(&context);
    const QPointer<FFI> session(ffi);
    const QPointer<LocationModel> locationModel(model);
    item.child = [window, peerId, session, location, locationModel](PopupMenuScope &scope,
                                                                    QWidget *parent) -> QWidget * {
        if (!window || !locationModel)
            return nullptr;
        return new LocationItem(*window, peerId, session, location, *locationModel, &scope, parent);
    };
    return {item};
}

} // namespace lv
