#include "platform/web_view.h"

namespace lv::platform {

namespace {

WebView::Factory &factory()
{
    static WebView::Factory current;
    return current;
}

} // namespace

WebView *WebView::create(NavigationFilter filter, QWidget *parent)
{
    if (!factory())
        return nullptr;
    return factory()(std::move(filter), parent);
}

WebView::Factory WebView::setFactory(Factory next)
{
    Factory previous = std::move(factory());
    factory() = std::move(next);
    return previous;
}

} // namespace lv::platform
