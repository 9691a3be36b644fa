#pragma once

// The web view on the system's web engine. Only the program links it (see web_view.h).

namespace lv::platform {

// Makes WebView::create() build views on the web engine. Call before the application object
// exists: the engine shares its graphics contexts, which must be set up first.
void prepareWebEngine();
// Call once the application object exists.
void installWebEngineView();

} // namespace lv::platform
