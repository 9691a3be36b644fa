/*
 * Builds the menu row of a boolean option and routes its presses to a write. The row's own press
 * and the box's click both end in activate, which closes the menu if asked to and then starts
 * setOption without waiting for it. curOption is the shared state: the box copies it in redraw and
 * is never the source of the value. Derived classes supply curOption and setOption, and redraw
 * runs again when the option or the enabled flag changes.
 */
#include "desktop/menus/menu_entry_switch_base.h"

#include "desktop/menus/menu_entry_row.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>

#include <cmath>

namespace lv {

namespace {

// The entry's check box, scaled down to sit in the 20-pixel row and drawn in the window's theme:
// an outline in the menu's text colour when off, the menu's common colour with a white mark when
// on. (The
// platform's box keeps the application's light colours and would vanish on a dark menu.)
class MenuCheckBox : public QCheckBox
{
public:
    MenuCheckBox(QColor accent, QWidget *parent)
        : QCheckBox(parent)
        , m_accent(accent)
    {
        setFixedSize(kSide, kSide);
    }

protected:
    // The whole square takes the click, matching the custom drawing and not the area the platform
    // style would use.
    bool hitButton(const QPoint &pos) const override { return rect().contains(pos); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // For the 14-pixel side this gives a square from 1 to 13, which leaves room for smoothed
        // edges.
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        if (isChecked()) {
            p.setPen(Qt::NoPen);
            p.setBrush(isEnabled() ? m_accent : QColor(Qt::gray));
            p.drawRoundedRect(box, 2, 2);
            p.setPen(QPen(Qt::white, 1.6));
            // The mark's points are absolute and fit a side of 14 only; a change of kSide needs
            // new points.
            p.drawPolyline(QPolygonF{QPointF(3.5, 7), QPointF(5.8, 9.3), QPointF(10, 4.3)});
            return;
        }
        const QColor ink = isEnabled() ? MenuEntryBase::enabledStyle(this).color : Qt::gray;
        p.setPen(QPen(ink, 1.4));
        p.setBrush(Qt::NoBrush);
        // The further half pixel puts the outline at 1.5 to 12.5. Its 1.4-wide pen then reaches
        // from 0.8 to 13.2 and is not cut off by the widget's edge.
        p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
    }

private:
    static constexpr int kSide = 14;
    QColor m_accent;
};

} // namespace

MenuEntrySwitchBase::MenuEntrySwitchBase(SwitchType switchType, QString text, QMargins padding,
                                         bool dismissOnClicked,
                                         std::function<void()> dismissCallback, EnabledFlag enabled)
    : MenuEntryBase(dismissOnClicked, std::move(dismissCallback), std::move(enabled))
    , switchType(switchType)
    , text(std::move(text))
    , padding(padding)
{}

// dismissCallback runs only after a real close: a scope that cannot pop leaves it uncalled.
void MenuEntrySwitchBase::tryPop(PopupMenuScope &scope)
{
    if (dismissOnClicked && scope.canPop()) {
        scope.pop();
        if (dismissCallback)
            dismissCallback();
    }
}

// The menu closes before the write starts, so a slow owner does not hold it open. A disabled entry
// neither closes the menu nor writes.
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
    const QColor accent = config.commonColor;
    QPointer<MenuEntrySwitchBase> self(this);
    item.child = [self, boxWidth, accent](PopupMenuScope &scope, QWidget *parent) -> QWidget * {
        auto *row = new MenuEntryRow(kRowHeight, self ? self->padding : QMargins(), parent);
        if (boxWidth)
            row->setFixedWidth(int(std::lround(*boxWidth)));
        if (!self)
            return row;
        // A style set by the caller before the first show is kept; otherwise the one made here is
        // reused for later menus too.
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
        // Presses on the text reach the row below the label, which then writes the opposite value.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto *box = new MenuCheckBox(accent, row);
        box->setObjectName(QStringLiteral("menuEntrySwitchBox"));
        // Clicking the box does not move the keyboard focus to it.
        box->setFocusPolicy(Qt::NoFocus);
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
                // Copying the option into the box is not a user's change, so the box's toggled
                // signal is held back.
                const QSignalBlocker block(box);
                box->setChecked(self->curOption().value());
            }
            box->setEnabled(on);
            // The press action exists only while the entry is enabled.
            row->setPressable(on);
        };
        // The new value comes from the option, not from the box: with the option false, a press on
        // the row writes true.
        QObject::connect(row, &MenuEntryRow::pressed, self.data(), [entry = self.data(), scopePtr] {
            entry->activate(*scopePtr, !entry->curOption().value());
        });
        QObject::connect(box, &QCheckBox::clicked, row, [self, scopePtr, box](bool checked) {
            if (!self)
                return;
            // The box shows the owner's value, not the click, until the owner answers.
            const QSignalBlocker block(box);
            // Qt has toggled the box before clicked arrives. With the option false, a click
            // delivers checked as true; the box goes back to false here, true is sent to the
            // owner, and redraw ticks the box once the option changes.
            box->setChecked(self->curOption().value());
            self->activate(*scopePtr, checked);
        });
        redraw();
        self->curOption().subscribe(row, redraw);
        // A missing flag means enabled for good, so there is nothing to follow.
        if (self->enabled)
            self->enabled->subscribe(row, redraw);
        return row;
    };
    return {item};
}

} // namespace lv
