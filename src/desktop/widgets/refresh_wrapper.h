#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

namespace lv {

class WindowContext;

// The root of a window's widget tree, built once from the builder. rebuild() redraws the whole
// tree in place: the widgets stay, and with them everything they hold (open tabs, typed text,
// running sessions, the window's method handler); what depends on the theme or the language is
// refreshed on them.
class RefreshWrapper : public QWidget
{
    Q_OBJECT
public:
    using Builder = std::function<QWidget *(QWidget *parent)>;

    RefreshWrapper(WindowContext *context, Builder builder, QWidget *parent = nullptr);
    ~RefreshWrapper() override;

    // The nearest wrapper at or above widget; nullptr (and a debug line) when there is none.
    static RefreshWrapper *of(const QWidget *widget);

    // Styles every widget again, tells the window's theme listeners to refresh, hands every
    // widget of the window (its overlays and child windows too) a language change, on which
    // they translate their texts again, and repaints.
    void rebuild();
    QWidget *child() const { return m_child; }
    int rebuildCount() const { return m_rebuilds; }

private:
    void build();

    QPointer<WindowContext> m_context;
    Builder m_builder;
    QPointer<QWidget> m_child;
    int m_rebuilds = 0;
};

// Redraws the current window's whole widget tree (the wrapper under its top-level widget).
void reloadCurrentWindow(WindowContext &context);

} // namespace lv
