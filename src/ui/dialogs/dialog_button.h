#pragma once

#include "ui/theme.h"

#include <QIcon>
#include <QPushButton>
#include <QString>

#include <functional>
#include <optional>

namespace lv {

class WindowContext;

struct DialogButtonOptions
{
    // Shown before the label when not null.
    QIcon icon{};
    bool isOutline = false;
    // Style sheet rules merged over the filled button's own (e.g. another background colour).
    QString buttonStyle{};
    // The label's text style; the theme's button text when absent.
    std::optional<ThemeTextStyle> style{};
};

// The standard dialog button: the translated text (following the window's language) on a filled
// button, or on an outlined one.
// Without onPressed the button is disabled. Enter activates it while it has the focus (inside a
// dialog, once Tab has handed the focus around).
QPushButton *dialogButton(WindowContext &context, const QString &text,
                          std::function<void()> onPressed, DialogButtonOptions options = {});

} // namespace lv
