/*
 * Pairs two parallel lists: the values are shown, and the key at the same index is reported. A
 * pick in the inner QComboBox arrives through activated in choose, which stores the value in
 * m_selected and then emits keyChosen. The colours live in a style sheet that applyLook builds at
 * construction and again when event sees the parent, the palette or the style change.
 */
#include "ui/widgets/combo_box.h"

#include "ui/theme.h"

#include <QComboBox>
#include <QVBoxLayout>

namespace lv {

std::optional<QColor> disabledTextColor(const QWidget *context, bool enabled)
{
    if (enabled)
        return std::nullopt;
    QColor colour = MyTheme::of(context).titleLarge.color;
    if (!colour.isValid())
        return std::nullopt;
    // Scales the alpha the colour already has: an opaque colour goes to 0.6, one at 0.5 to 0.3.
    colour.setAlphaF(colour.alphaF() * 0.6);
    return colour;
}

ComboBox::ComboBox(QStringList keys, QStringList values, const QString &initialKey, bool enabled,
                   QWidget *parent)
    : QWidget(parent)
    , m_keys(std::move(keys))
    , m_values(std::move(values))
    , m_enabled(enabled)
{
    // An unknown key selects the first value. With no values at all, value() gives an empty string
    // and the index set below is -1, no selection.
    const qsizetype at = m_keys.indexOf(initialKey);
    m_selected.set(m_values.value(at < 0 ? 0 : at));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 5);
    m_box = new QComboBox(this);
    m_box->setFixedHeight(kHeight);
    for (const QString &value : m_values)
        m_box->addItem(value);
    m_box->setCurrentIndex(int(m_values.indexOf(m_selected.value())));
    m_box->setEnabled(m_enabled);
    QFont font = m_box->font();
    font.setPixelSize(15);
    m_box->setFont(font);
    layout->addWidget(m_box);
    // activated fires for the user's picks but not for setCurrentIndex, so the call to it in
    // choose does not come back here.
    connect(m_box, &QComboBox::activated, this, &ComboBox::choose);
    applyLook();
}

QColor ComboBox::borderColor() const
{
    return m_enabled ? MyTheme::color(this).comboBoxBorder : QColor::fromRgba(kDisabledBorder);
}

QColor ComboBox::textColor() const
{
    if (!m_enabled)
        return disabledTextColor(this, false).value_or(palette().color(QPalette::WindowText));
    const QColor title = MyTheme::of(this).titleLarge.color;
    return title.isValid() ? title : palette().color(QPalette::WindowText);
}

void ComboBox::choose(int index)
{
    if (!m_enabled || index < 0 || index >= m_values.size())
        return;
    const QString value = m_values[index];
    if (value == m_selected.value())
        return;
    // Stored before the signal goes out, so a slot that reads selectedValue() finds the new value.
    m_selected.set(value);
    // After a pick the drop-down already stands at index; a direct call of choose has to move it.
    if (m_box->currentIndex() != index)
        m_box->setCurrentIndex(index);
    // If there are fewer keys than values, a position past the last key reports an empty key.
    emit keyChosen(m_keys.value(index));
}

bool ComboBox::event(QEvent *event)
{
    const bool handled = QWidget::event(event);
    switch (event->type()) {
    case QEvent::ParentChange:
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
        applyLook();
        break;
    default:
        break;
    }
    return handled;
}

void ComboBox::applyLook()
{
    // HexArgb carries the alpha into the sheet: the disabled border becomes #1f12161c, while the
    // default form would drop the 1f and draw it opaque.
    const QString sheet =
        QStringLiteral("QComboBox { border: 1px solid %1; border-radius: %2px; padding-left: 15px;"
                       " color: %3; background: transparent; }"
                       "QComboBox::drop-down { border: none; width: 35px; }")
            .arg(borderColor().name(QColor::HexArgb))
            .arg(kRadius)
            .arg(textColor().name(QColor::HexArgb));
    // A new sheet makes Qt parse it and polish the box again. One theme switch can bring several
    // of the events above, and the later ones then find the sheet unchanged.
    if (m_box->styleSheet() != sheet)
        m_box->setStyleSheet(sheet);
}

} // namespace lv
