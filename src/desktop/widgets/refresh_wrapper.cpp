#include "desktop/widgets/refresh_wrapper.h"

#include "context/window_context.h"
#include "ui/theme.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLoggingCategory>
#include <QStyle>
#include <QVBoxLayout>

namespace lv {

namespace {
Q_LOGGING_CATEGORY(lcRefresh, "lumivane.refresh")
} // namespace

RefreshWrapper::RefreshWrapper(WindowContext *context, Builder builder, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
    , m_builder(std::move(builder))
{
    setObjectName(QStringLiteral("RefreshWrapper"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    build();
}

RefreshWrapper::~RefreshWrapper() = default;

RefreshWrapper *RefreshWrapper::of(const QWidget *widget)
{
    for (auto *w = const_cast<QWidget *>(widget); w; w = w->parentWidget()) {
        if (auto *wrapper = qobject_cast<RefreshWrapper *>(w))
            return wrapper;
    }
    qCDebug(lcRefresh) << "RefreshWrapperState not exists in this context, perhaps "
                          "RefreshWrapper is not exists?";
    return nullptr;
}

void RefreshWrapper::rebuild()
{
    QString windowId = QStringLiteral("main");
    if (m_context && !m_context->isMainWindow())
        windowId = QString::number(m_context->currentWindowId.value_or(m_context->windowId()));
    qCDebug(lcRefresh).noquote()
        << QStringLiteral("=====Global State Rebuild (win-%1)=====").arg(windowId);
    ++m_rebuilds;
    // The tree is kept: throwing it away would close the window's tabs, lose what the user typed
    // and restart its sessions. Styles first, so that the theme listeners' own colours, set
    // next, win over the sheet's.
    const QList<QWidget *> widgets = findChildren<QWidget *>();
    for (QWidget *widget : widgets) {
        QStyle *style = widget->style();
        style->unpolish(widget);
        style->polish(widget);
    }
    if (m_context)
        ThemeController::of(*m_context).refresh();
    // The texts follow the language: every widget passes the event on to its children (child
    // windows among them) and repaints. It goes to the whole window, not only to this tree: the
    // window's overlays (dialogs, toasts, popup menus) sit beside the wrapper.
    QEvent languageChange(QEvent::LanguageChange);
    QCoreApplication::sendEvent(window(), &languageChange);
    update();
}

void RefreshWrapper::build()
{
    if (!m_builder)
        return;
    m_child = m_builder(this);
    if (m_child) {
        layout()->addWidget(m_child);
        m_child->show();
    }
}

void reloadCurrentWindow(WindowContext &context)
{
    QWidget *window = context.window();
    RefreshWrapper *wrapper = nullptr;
    if (window) {
        wrapper = qobject_cast<RefreshWrapper *>(window);
        if (!wrapper)
            wrapper = window->findChild<RefreshWrapper *>();
    }
    if (!wrapper) {
        qCDebug(lcRefresh) << "reload current window failed, global BuildContext does not exist";
        return;
    }
    wrapper->rebuild();
}

} // namespace lv
