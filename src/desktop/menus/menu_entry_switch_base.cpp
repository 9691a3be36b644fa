#include "desktop/menus/menu_entry_switch_base.h"

#include "desktop/menus/menu_entry_row.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>

#include <cmath>

namespace lv {

MenuEntrySwitchBase::MenuEntrySwitchBase(SwitchType switchType, QString text, QMargins padding,
                                         bool dismissOnClicked,
                                         std::function<void()> dismissCallback, EnabledFlag enabled)
    : MenuEntryBase(dismissOnClicked, std::move(dismissCallback), std::move(enabled))
    , switchType(switchType)
    , text(std::move(text))
    , padding(padding)
{}

void MenuEntrySwitchBase::tryPop(PopupMenuScope &scope)
{
    if (dismissOnClicked && scope.canPop()) {
        scope.pop();
        if (dismissCallback)
            dismissCallback();
    }
}

void MenuEntrySwitchBase::activate(PopupMenuScope &scope, bool value)
{
    if (!isEnabled())
        return;
    tryPop(scope);
    reactive::spawn(setOption(value), "menu switch write");
}

QList<PopupMenuItem> MenuEntrySwitchBase::build(const MenuConfig &config)
{
    PopupMenuItem item;
    item.height = int(std::lround(config.itemHeight));
    item.padding = QMargins();
    const std::optional<double> boxWidth = config.boxWidth;
    QPointer<MenuEntrySwitchBase> self(this);
    item.child = [self, boxWidth](PopupMenuScope &scope, QWidget *parent) -> QWidget * {
        auto *row = new MenuEntryRow(kRowHeight, self ? self->padding : QMargins(), parent);
        if (boxWidth)
            row->setFixedWidth(int(std::lround(*boxWidth)));
        if (!self)
            return row;
        if (!self->textStyle)
            self->textStyle = enabledStyle(row);

        auto *label = new QLabel(self->text, row);
        label->setTextFormat(Qt::PlainText);
        label->setFont(self->textStyle->font(row->font()));
        if (self->textStyle->color.isValid()) {
            QPalette pal = label->palette();
            pal.setColor(QPalette::WindowText, self->textStyle->color);
            label->setPalette(pal);
        }
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto *box = new QCheckBox(row);
        box->setObjectName(QStringLiteral("menuEntrySwitchBox"));
        box->setFocusPolicy(Qt::NoFocus);
        // Scaled down to sit in the 20-pixel row.
        box->setStyleSheet(QStringLiteral("QCheckBox::indicator { width: 13px; height: 13px; }"));
        row->row()->addWidget(label, 0, Qt::AlignLeading | Qt::AlignVCenter);
        row->row()->addStretch(1);
        row->row()->addSpacing(8);
        row->row()->addWidget(box, 0, Qt::AlignVCenter);

        PopupMenuScope *scopePtr = &scope;
        auto redraw = [self, row, box, scopePtr] {
            if (!self)
                return;
            const bool on = self->isEnabled();
            {
                const QSignalBlocker block(box);
                box->setChecked(self->curOption().value());
            }
            box->setEnabled(on);
            // The press action exists only while the entry is enabled.
            row->setPressable(on);
        };
        QObject::connect(row, &MenuEntryRow::pressed, self.data(), [entry = self.data(), scopePtr] {
            entry->activate(*scopePtr, !entry->curOption().value());
        });
        QObject::connect(box, &QCheckBox::clicked, row, [self, scopePtr, box](bool checked) {
            if (!self)
                return;
            // The box shows the owner's value, not the click, until the owner answers.
            const QSignalBlocker block(box);
            box->setChecked(self->curOption().value());
            self->activate(*scopePtr, checked);
        });
        redraw();
        self->curOption().subscribe(row, redraw);
        if (self->enabled)
            self->enabled->subscribe(row, redraw);
        return row;
    };
    return {item};
}

} // namespace lv
