#pragma once

// The web view on the system's web engine, in a module the program opens on the first view a
// page asks for (see web_engine_module.h).

namespace lv::platform {

// Makes WebView::create() build views on the web engine. Call once the application object
// exists.
void installWebEngineView();

} // namespace lv::platform
