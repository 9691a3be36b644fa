/*
 * Turns a content builder and an action into a popup item that is rebuilt when its enabled flag
 * changes. The item made by build does its work later, when a menu is shown: it creates a
 * MenuEntryRow, fills it through childBuilder and subscribes the same redraw to the flag. A press
 * on the row leads back to press, which closes the menu and then runs the action. The
 * menuEntryText functions supply label builders that bake the given style into the label.
 */
#include "desktop/menus/menu_entry_button.h"

#include "desktop/menus/menu_entry_row.h"
#include "ui/widgets/language_follower.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>

#include <cmath>

namespace lv {

MenuEntryButton::MenuEntryButton(ChildBuilder childBuilder, std::function<void()> proc,
                                 QMargins padding, bool dismissOnClicked,
                                 std::function<void()> dismissCallback, EnabledFlag enabled)
    : MenuEntryBase(dismissOnClicked, std::move(dismissCallback), std::move(enabled))
    , childBuilder(std::move(childBuilder))
    , proc(std::move(proc))
    , padding(padding)
{}

// With dismissOnClicked the order is pop, dismissCallback, proc. When the scope cannot pop,
// dismissCallback is skipped too, but proc still runs.
void MenuEntryButton::press(PopupMenuScope &scope)
{
    if (enabled && !enabled->value())
        return;
    if (dismissOnClicked && scope.canPop()) {
        scope.pop();
        if (dismissCallback)
            dismissCallback();
    }
    if (proc)
        proc();
}

QList<PopupMenuItem> MenuEntryButton::build(const MenuConfig &config)
{
    // A missing flag becomes a constant true one, so that redraw and the subscription below can
    // use enabled without a null check.
    if (!enabled)
        enabled = std::make_shared<reactive::Rx<bool>>(true);

    PopupMenuItem item;
    item.height = int(std::lround(config.itemHeight));
    item.padding = QMargins();
    const std::optional<double> boxWidth = config.boxWidth;
    QPointer<MenuEntryButton> self(this);
    item.child = [self, boxWidth](PopupMenuScope &scope, QWidget *parent) -> QWidget * {
        // The builder runs long after build returned, so the entry may be gone; the menu then gets
        // an empty row that is not pressable.
        auto *row = new MenuEntryRow(kRowHeight, self ? self->padding : QMargins(), parent);
        if (boxWidth)
            row->setFixedWidth(int(std::lround(*boxWidth)));
        if (!self)
            return row;
        PopupMenuScope *scopePtr = &scope;
        // The style is fixed in the content when it is built, so a change of the flag replaces the
        // content instead of recolouring it.
        auto redraw = [self, row, scopePtr] {
            if (!self)
                return;
            const bool on = self->enabled->value();
            row->clearContent();
            const ThemeTextStyle style = on ? enabledStyle(row) : disabledStyle(row);
            if (self->childBuilder) {
                if (QWidget *content = self->childBuilder(style, row))
                    row->row()->addWidget(content, 0, Qt::AlignLeading | Qt::AlignVCenter);
            }
            row->row()->addStretch(1);
            // The press action exists only while the entry is enabled.
            row->setPressable(on);
        };
        // The entry is the connection's receiver, so Qt drops the connection with it and the raw
        // pointer is not used afterwards. The scope has no such guard and must outlive the row's
        // presses.
        QObject::connect(row, &MenuEntryRow::pressed, self.data(),
                         [entry = self.data(), scopePtr] { entry->press(*scopePtr); });
        redraw();
        self->enabled->subscribe(row, redraw);
        return row;
    };
    return {item};
}

MenuEntryButton::ChildBuilder menuEntryText(const QString &text)
{
    return [text](const ThemeTextStyle &style, QWidget *parent) -> QWidget * {
        auto *label = new QLabel(text, parent);
        // Markup characters in the text, such as those of a tag, appear literally.
        label->setTextFormat(Qt::PlainText);
        label->setFont(style.font(parent->font()));
        if (style.color.isValid()) {
            QPalette pal = label->palette();
            pal.setColor(QPalette::WindowText, style.color);
            label->setPalette(pal);
        }
        // The row takes the presses; the label only shows the text.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        return label;
    };
}

MenuEntryButton::ChildBuilder menuEntryText(WindowContext &context, const QString &key)
{
    const QPointer<WindowContext> window(&context);
    const MenuEntryButton::ChildBuilder label = menuEntryText(QString());
    return [window, key, label](const ThemeTextStyle &style, QWidget *parent) -> QWidget * {
        // The cast holds because the text builder above returns a QLabel on each call.
        auto *shown = static_cast<QLabel *>(label(style, parent));
        if (window)
            setTranslatedText(shown, *window, key);
        return shown;
    };
}

} // namespace lv
