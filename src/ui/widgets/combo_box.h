#pragma once

#include "reactive/rx.h"

#include <QColor>
#include <QStringList>
#include <QWidget>

#include <optional>

class QComboBox;

namespace lv {

// Text colour of a disabled control: the large title colour at 60 %; none while enabled (or when
// that style has no colour of its own).
std::optional<QColor> disabledTextColor(const QWidget *context, bool enabled);

// A drop-down choice: shows values, reports the key at the chosen value's position. Choosing the
// value already selected reports nothing; a disabled box does not open.
class ComboBox : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kHeight = 42;
    static constexpr int kRadius = 8;
    static constexpr QRgb kDisabledBorder = 0x1F12161C;

    ComboBox(QStringList keys, QStringList values, const QString &initialKey, bool enabled = true,
             QWidget *parent = nullptr);

    const reactive::Rx<QString> &selectedValue() const { return m_selected; }
    QComboBox *dropDown() const { return m_box; }
    QColor borderColor() const;
    QColor textColor() const;

    // What picking the value at index does (the drop-down's activation).
    void choose(int index);

signals:
    // Another value was chosen; with the key at its position.
    void keyChosen(const QString &key);

protected:
    // The colours follow the window the box is in: read again when it gets a parent and on every
    // theme switch (which changes the palette and the style).
    bool event(QEvent *event) override;

private:
    void applyLook();

    QStringList m_keys;
    QStringList m_values;
    bool m_enabled;
    reactive::Rx<QString> m_selected;
    QComboBox *m_box = nullptr;
};

} // namespace lv
