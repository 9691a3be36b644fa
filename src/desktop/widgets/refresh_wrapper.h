#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

namespace lv {

class WindowContext;

// The root of a window's widget tree. rebuild() throws the whole tree away and builds it again
// from the builder; what the window keeps (models, shared values, the session) lives outside the
// widgets, so nothing of it is lost.
class RefreshWrapper : public QWidget
{
    Q_OBJECT
public:
    using Builder = std::function<QWidget *(QWidget *parent)>;

    RefreshWrapper(WindowContext *context, Builder builder, QWidget *parent = nullptr);
    ~RefreshWrapper() override;

    // The nearest wrapper at or above widget; nullptr (and a debug line) when there is none.
    static RefreshWrapper *of(const QWidget *widget);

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

// Rebuilds the current window's whole widget tree (the wrapper under its top-level widget).
void reloadCurrentWindow(WindowContext &context);

} // namespace lv
